// test-labels: gui
// What the ThreadSanitizer suppressions (cmake/tsan-suppressions.txt) leave checked, in a ThreadSanitizer build with
// the suite's settings: a libpulse main loop handed to another thread in no order the checker sees is reported, as
// is a buffer handed to Qt while another thread of ours still writes it; X connections of ours opened on several
// threads at once, XAUTHORITY unset, are not a race (libXau's static buffer); a Qt program ends, with nothing to
// report, after more releases than the checker's clocks hold. The probes run in tests/support's race_probe, whose
// reports the suite's child check reads.
#include "tests/support/ChildProcess.h"
#include "tests/support/SanitizerSlowdown.h"
#include "tests/support/Shell.h"
#include "tests/support/TestFailures.h"
#include "tests/support/XServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using testsupport::ChildProcess;

const std::string kProbe = std::string(NIMBRA_BINARY_DIR) + "/tests/support/race_probe";

TEST(ThreadChecker, HandOversToTheLibrariesInNoOrderAreReported) {
#if !defined(NIMBRA_TEST_THREAD_SANITIZER)
    GTEST_SKIP() << "a ThreadSanitizer build's check";
#endif
    testsupport::TempDir dir;
    struct Case {
        const char* probe;
        const char* frame; // a frame of the report's stack
    };
    for (const Case& c : {Case{"mainloop", "pa_mutex_lock"}, Case{"toolkit", "kit::toolkitReads"}}) {
        SCOPED_TRACE(c.probe);
        const std::vector<std::string> faults = testsupport::failuresOf([&] {
            ChildProcess probe;
            ASSERT_TRUE(probe.start({kProbe, c.probe}, dir / "probe.txt"));
            probe.wait();
        });
        ASSERT_EQ(faults.size(), 1u) << testsupport::joinedFailures(faults);
        EXPECT_NE(faults[0].find("WARNING: ThreadSanitizer: data race"), std::string::npos) << faults[0];
        EXPECT_NE(faults[0].find(c.frame), std::string::npos) << faults[0];
    }
}

TEST(ThreadChecker, OurXConnectionsOpenedTogetherAreNotARace) {
    std::string error;
    auto server = testsupport::XServer::start({.width = 640, .height = 480}, error);
    ASSERT_TRUE(server) << error;
    testsupport::TempDir dir;
    ChildProcess probe;
    ASSERT_TRUE(probe.start({"env", "-u", "XAUTHORITY", "DISPLAY=" + server->display(), kProbe, "xconnect"},
                            dir / "probe.txt"));
    EXPECT_EQ(probe.wait(), 0) << testsupport::readFile(dir / "probe.txt");
}

// Qt's X connection keeps no lock held for the checker (a lock whose unlock it missed): held, it would be reported as
// a lock-order inversion with the connection's other lock when the long icon is sent, and at the connection's close
// as a destroy of a locked mutex, whose report never returns once the checker has reset its clocks.
TEST(ThreadChecker, AQtProgramEndsAfterTheCheckerResetItsClocks) {
#if !defined(NIMBRA_TEST_THREAD_SANITIZER)
    GTEST_SKIP() << "a ThreadSanitizer build's check";
#endif
    std::string error;
    auto server = testsupport::XServer::start({.width = 640, .height = 480}, error);
    ASSERT_TRUE(server) << error;
    testsupport::TempDir dir;
    ChildProcess probe;
    // A bound that only catches the hang: the probe takes seconds in a ThreadSanitizer build.
    const std::string bound = std::to_string(testsupport::hangBound(std::chrono::seconds(60)).count());
    ASSERT_TRUE(
        probe.start({"env", "DISPLAY=" + server->display(), "QT_QPA_PLATFORM=xcb", "timeout", bound, kProbe, "qtend"},
                    dir / "probe.txt"));
    EXPECT_EQ(probe.wait(), 0) << testsupport::readFile(dir / "probe.txt");
}

} // namespace

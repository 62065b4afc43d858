// test-labels: e2e
// The suite's check of the programs its tests start (tests/support/ChildEnd.h, ChildReports.cpp), shown at work: a
// child that ends otherwise than cleanly fails the test that started it, naming the program and how it ended, while
// the end by a signal the test sent is clean; in an AddressSanitizer build the test receiver's planted fault (a heap
// block overflowed as it ends, TEST_RECEIVER_PLANTED_FAULT=exit-overflow) fails the test that started it with the
// report printed. What no fixture checked (a child left running, a report of a program run through a shell) fails
// the test program at its end: this program runs itself to show it.
#include "tests/support/ChildProcess.h"
#include "tests/support/SanitizerSlowdown.h"
#include "tests/support/Shell.h"
#include "tests/support/TestFailures.h"
#include "tests/support/TestKeys.h"
#include "tests/support/TestReceiverProcess.h"
#include "tests/support/XServer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

namespace {

using testsupport::ChildProcess;

using testsupport::failuresOf;
using testsupport::joinedFailures;

TEST(ChildChecks, AChildsEndFailsItsTestUnlessItIsClean) {
    testsupport::TempDir dir;
    struct Case {
        const char* name;
        std::string script; // sh -c
        std::function<void(ChildProcess&)> end;
        std::string fault; // a word of the failure, or empty for a clean end
    };
    const auto wait = [](ChildProcess& child) { child.wait(); };
    const Case cases[] = {
        {"exit status", "echo about to fail; exit 3", wait, "exited with status 3"},
        {"its own crash", "kill -SEGV $$", wait, "killed by signal 11"},
        {"the status the test names", "exit 3",
         [](ChildProcess& child) {
             child.expectExit(3);
             child.wait();
         },
         ""},
        {"a signal the test sent", "exec sleep 600",
         [](ChildProcess& child) {
             child.signal(SIGKILL);
             child.wait();
         },
         ""},
        {"its input closing, at destruction", "exec cat", [](ChildProcess&) {}, ""},
        {"the signal it ends with, at destruction", "exec sleep 600",
         [](ChildProcess& child) { child.endWith(SIGTERM); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> faults = failuresOf([&] {
            ChildProcess child;
            ASSERT_TRUE(child.start({"sh", "-c", c.script}, dir / "output.txt"));
            c.end(child);
        });
        if (c.fault.empty()) {
            EXPECT_TRUE(faults.empty()) << joinedFailures(faults);
        } else {
            ASSERT_EQ(faults.size(), 1u) << joinedFailures(faults);
            EXPECT_NE(faults[0].find(c.fault), std::string::npos) << faults[0];
            EXPECT_NE(faults[0].find(c.script), std::string::npos) << "names the program: " << faults[0];
        }
    }
    // The output's last lines come with the failure.
    const std::vector<std::string> faults = failuresOf([&] {
        ChildProcess child;
        ASSERT_TRUE(child.start({"sh", "-c", "echo about to fail; exit 3"}, dir / "output.txt"));
        child.wait();
    });
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_NE(faults[0].find("about to fail"), std::string::npos) << faults[0];
}

TEST(ChildChecks, AProgramStartedBySpawnIsCheckedWhenItIsSeenToEndOrIsStopped) {
    testsupport::TempDir dir;
    std::vector<std::string> faults = failuresOf([&] {
        pid_t crashed = testsupport::detail::spawnProgram({"sh", "-c", "exit 4"}, -1, dir / "crashed.txt");
        ASSERT_TRUE(testsupport::eventually([&] { return !testsupport::detail::programRunning(crashed); },
                                            std::chrono::seconds(20)));
    });
    ASSERT_EQ(faults.size(), 1u) << joinedFailures(faults);
    EXPECT_NE(faults[0].find("exited with status 4"), std::string::npos) << faults[0];
    // A server or a tool ends on SIGTERM, by its handler or by the signal itself.
    faults = failuresOf([&] {
        const pid_t sleeper = testsupport::detail::spawnProgram({"sleep", "600"}, -1, dir / "sleeper.txt");
        testsupport::detail::stopProgram(sleeper);
    });
    EXPECT_TRUE(faults.empty()) << joinedFailures(faults);
}

TEST(ChildChecks, APlantedOverflowInTheReceiverFailsTheTestThatStartedItWithTheReport) {
#if !defined(NIMBRA_TEST_ADDRESS_SANITIZER)
    GTEST_SKIP() << "the receiver's planted fault is built into AddressSanitizer builds only";
#endif
    setenv("TEST_RECEIVER_PLANTED_FAULT", "exit-overflow", 1);
    const std::vector<std::string> faults = failuresOf([] {
        testsupport::TestReceiverProcess receiver;
        ASSERT_TRUE(receiver.start()) << receiver.output();
        receiver.stop();
    });
    unsetenv("TEST_RECEIVER_PLANTED_FAULT");
    ASSERT_EQ(faults.size(), 1u) << joinedFailures(faults);
    EXPECT_NE(faults[0].find("test_receiver"), std::string::npos) << faults[0];
    EXPECT_NE(faults[0].find("AddressSanitizer: heap-buffer-overflow"), std::string::npos) << faults[0];
    EXPECT_NE(faults[0].find("plantedFaultAtExit"), std::string::npos) << "the report's stack: " << faults[0];
}

// Run only by the next test, in a process of its own: leaves what no fixture checks.
TEST(ChildChecks, DISABLED_LeavesAChildRunningAndAReportUnread) {
    // The pipe's write end closes as the child runs sleep: until then the child is a copy of this program, which
    // the end's check would name instead.
    int execed[2];
    ASSERT_EQ(pipe2(execed, O_CLOEXEC), 0);
    const pid_t sleeper = fork();
    if (sleeper == 0) {
        execlp("sleep", "sleep", "600", static_cast<char*>(nullptr));
        _exit(127);
    }
    ::close(execed[1]);
    char byte = 0;
    while (::read(execed[0], &byte, 1) < 0 && errno == EINTR) {
    }
    ::close(execed[0]);
    ASSERT_GT(sleeper, 0);
#if defined(NIMBRA_TEST_ADDRESS_SANITIZER)
    // The receiver through a shell, which no fixture reaps: it ends at once, its input being empty.
    testsupport::TempDir out;
    testsupport::run(
        "TEST_RECEIVER_PLANTED_FAULT=exit-overflow " + testsupport::quote(testsupport::TestReceiverProcess::program()) +
        " --out " + testsupport::quote(out.path()) + " --keys " +
        testsupport::quote(testsupport::TestKeys::shared().path("keys.json")) + " </dev/null >/dev/null 2>&1");
#endif
}

TEST(ChildChecks, WhatNoFixtureCheckedFailsTheTestProgramAtItsEnd) {
    char self[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof(self) - 1), 0);
    testsupport::TempDir dir;
    ChildProcess program;
    program.expectExit(1);
    ASSERT_TRUE(program.start({self, "--gtest_also_run_disabled_tests",
                               "--gtest_filter=ChildChecks.DISABLED_LeavesAChildRunningAndAReportUnread"},
                              dir / "output.txt"));
    EXPECT_EQ(program.wait(), 1);
    const std::string output = testsupport::readFile(dir / "output.txt");
    EXPECT_NE(output.find("still running at its end, its end unchecked: sleep 600"), std::string::npos) << output;
#if defined(NIMBRA_TEST_ADDRESS_SANITIZER)
    EXPECT_NE(output.find("wrote a sanitizer report that no fixture read"), std::string::npos) << output;
    EXPECT_NE(output.find("heap-buffer-overflow"), std::string::npos) << output;
#endif
}

} // namespace

#pragma once

#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/Value.h"
#include "tests/core/NoticeRecorder.h"
#include "tests/support/FacadeFixture.h"
#include "tests/support/PulseServer.h"
#include "tests/support/Shell.h"
#include "tests/support/TestReceiverProcess.h"
#include "tests/support/XServer.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace testsupport {

// The whole sending road on a private desktop: an Xvfb screen, a PulseAudio with the speakers and the loopback
// device, the test receiver in another process, and the facade that projects to it.
class DesktopRoadFixture : public FacadeFixture {
protected:
    static constexpr const char* kLoopback = "BlackHole2ch_UID";

    // Starts the screen (the default display from then on), the sound server and the receiver. Call it under
    // ASSERT_NO_FATAL_FAILURE.
    void startDesktop(const XServer::Options& screen) {
        std::string error;
        x = XServer::start(screen, error);
        ASSERT_TRUE(x) << error;
        x->makeDefault();
        pulse = PulseServer::start({.sinks = {"Speakers", kLoopback}}, error);
        ASSERT_TRUE(pulse) << error;
        pulse->makeDefault();
        ASSERT_TRUE(receiver.start({})) << receiver.output();
    }
    // The facade, started as the user "Alice".
    void startProjector() {
        ASSERT_NO_FATAL_FAILURE(startFacade());
        facade->setDisplayName("Alice");
    }
    void TearDown() override {
        stopFacade();
        // The units close on the main queue half a second after their last source.
        platform::dispatch::runMainLoopFor(std::chrono::milliseconds(700));
        unsetenv("DISPLAY");
        unsetenv("PULSE_SERVER");
    }

    // Runs the main queue until the notice comes; its payload.
    static std::optional<platform::Dictionary> waitNotice(coretest::NoticeRecorder& notices, const char* name) {
        using coretest::NoticeRecorder;
        std::optional<platform::Dictionary> payload;
        platform::dispatch::runMainLoopUntil(
            [&] {
                NoticeRecorder::Notice found;
                if (notices.waitFor([&](const NoticeRecorder::Notice& n) { return n.name == name; }, &found,
                                    std::chrono::milliseconds(0))) {
                    payload = found.payload;
                }
                return payload.has_value();
            },
            std::chrono::seconds(30));
        return payload;
    }

    // Runs the main queue until the receiver has logged an event that begins with the prefix, from the index-th
    // event on; the event, or nothing after 30 s.
    std::optional<std::string> waitEvent(const std::string& prefix, size_t from = 0) {
        std::optional<std::string> found;
        platform::dispatch::runMainLoopUntil(
            [&] {
                found = receiver.waitEvent(prefix, std::chrono::milliseconds(0), from);
                return found.has_value();
            },
            std::chrono::seconds(30));
        return found;
    }

    std::unique_ptr<XServer> x;
    std::unique_ptr<PulseServer> pulse;
    TestReceiverProcess receiver;
    TempDir dir;
};

} // namespace testsupport

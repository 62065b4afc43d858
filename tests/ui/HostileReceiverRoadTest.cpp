// test-labels: e2e gui slow
// test-lock: projection-road
// test-serial: it times the main queue while a receiver holds a send, which other tests beside it would slow
// A receiver that stops reading (SIGSTOP) while the screen is projected to it, against the whole core, the real
// windows' code and the test receiver in another process, on Xvfb. The chooser's Select, a source that fails (its
// window goes), the Disconnect and installing an update each leave the main queue answering: no beat of a 10 ms
// heartbeat waits 100 ms or more (scaled in a sanitizer build). And each ends within its bound: the switch and the
// fallback within kCreateBound (they make a capture source and an encoder, and never wait for the held sender), the
// Disconnect within the data channel's send time-out and acknowledgement wait (the session's close waits for the sender
// to leave the stream it is about to delete), the install within the opener's settle time.
//
// The program runs in a network of its own whose TCP buffers hold a few kilobytes, so the stopped receiver holds
// the sender's next send at once; the core's log line "(PUSH) VIDEO QUEUE SIZE" tells that the source's queue has
// filled behind it, that is, that its sender is held.

#include "tests/support/SmallBufferNetwork.h"

namespace {
const bool kSmallBuffers = testsupport::enterSmallBufferNetwork();
}

#include "tests/ui/CoreBesideReceiver.h"
#include "tests/ui/XvfbInput.h"

#include "app/core/MediaStreamSource.h"
#include "app/core/QV.h"
#include "app/core/QVDeviceDictionaryKeys.h"
#include "app/core/QVNotificationNames.h"
#include "app/core/QV_DeviceManager.h"
#include "app/core/QV_StreamManagerDelegate.h"
#include "app/core/StreamRegistry.h"
#include "app/media/AVDataSource.h"
#include "app/media/Source.h"
#include "app/ui/kit/MainQueueBinding.h"
#include "app/ui/kit/Modal.h"
#include "app/ui/kit/Texts.h"
#include "app/ui/main/FacadeCore.h"
#include "app/ui/main/QVDeviceList.h"
#include "app/ui/windows/ContentSharingFacadeCore.h"
#include "app/ui/windows/QVContentSharingViewController.h"
#include "app/ui/windows/QVContentSharingWindowController.h"
#include "source/Utils/CentralStore.h"
#include "source/Utils/Clock.h"
#include "source/Utils/LogRateLimit.h"
#include "source/session/CentralStoreKeys.h"
#include "source/transport/DataChannel.h"
#include "source/transport/VideoChannel.h"
#include "tests/core/CoreTestHome.h"
#include "tests/core/NoticeRecorder.h"
#include "tests/support/LogRecords.h"
#include "tests/support/MainQueueHeartbeat.h"
#include "tests/support/PulseServer.h"
#include "tests/support/SanitizerSlowdown.h"
#include "tests/support/ScreenTools.h"
#include "tests/support/TestReceiverProcess.h"
#include "tests/support/TestWindowProcess.h"

#include <QTimer>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

NIMBRA_XVFB_APPLICATION()

namespace {

namespace Keys = QVDeviceDictionaryKeys;
namespace Names = QVNotificationNames;
using Controller = QVContentSharingViewController;
using coretest::NoticeRecorder;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Bounds that only catch a hang, scaled when the build has a sanitizer.
using testsupport::hangBound;
constexpr auto kHeartbeatLimit = hangBound(100ms);
// Making a capture source and its encoder, on a loaded machine.
constexpr auto kCreateBound = hangBound(5s);
// The waits themselves are the program's own and stay as they are; only the slack after them scales.
constexpr auto kDisconnectBound = std::chrono::milliseconds(PLX::DataChannel::kSendTimeoutMs) +
                                  std::chrono::milliseconds(PLX::VideoChannel::kAckTimeoutMs) + hangBound(5s);
constexpr auto kInstallBound = QVDeviceList::kOpenSettle + hangBound(3s);
constexpr const char* kQueueFull = "(PUSH) VIDEO QUEUE SIZE";

testsupport::XServer& server() {
    return uitest::ApplicationEnvironment::server();
}

std::chrono::milliseconds since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

class HostileRoad : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testsupport::smallBufferNetworkEntered()) << "run inside scripts/netns";
        // The queue-full line is written once a minute: a minute has passed for it since the last test's.
        PLX::advanceUptimeMs(PLX::LogRateLimit::kDefaultIntervalMs);
        ASSERT_NO_FATAL_FAILURE(uitest::startCoreBesideReceiver(pulse, receiver, facade));
    }
    void TearDown() override {
        receiver.sendSignal(SIGCONT);
        chooserWindow.reset();
        animator.reset();
        QV::stop();
        QTest::qWait(700);
        PLX::CentralStore::getInstance()->removeKeyValue(PLX::kKeyDeviceFinderBroadcastOpen);
        unsetenv("PULSE_SERVER");
    }

    // Connects, projects the whole screen (changing 60 times a second) and waits for the receiver's first picture.
    std::string project() {
        facade->postNotificationSearchEnter("127.0.0.1:" + std::to_string(receiver.port()));
        const std::optional<platform::Dictionary> opened = waitNotice(Names::kClientStreamOpened);
        EXPECT_TRUE(opened) << testing::PrintToString(receiver.events());
        if (!opened) {
            return {};
        }
        const std::string uid = *opened->getString(Names::kKeyUID);
        streamId = static_cast<uint32_t>(*opened->getUInt(Names::kKeyStreamId));
        animator =
            std::make_unique<testsupport::ScreenAnimator>(server(), 60, testsupport::ScreenRect{0, 0, 1280, 800});
        facade->play(uid, 1);
        EXPECT_TRUE(waitEvent("video-config ")) << testing::PrintToString(receiver.events());
        return uid;
    }

    // Stops the receiver and waits until the source's queue has filled: its sender is held in a send.
    void stall() {
        const size_t before = queueFullLines();
        receiver.sendSignal(SIGSTOP);
        ASSERT_TRUE(uitest::waitUntil([&] { return queueFullLines() > before; }, 30000)) << "the sender was never held";
    }

    size_t queueFullLines() {
        size_t count = 0;
        for (const std::string& line : testsupport::logLines(coretest::CoreTestHome::documents(), QV::kLogName,
                                                             testsupport::TestKeys::shared().material().logKey())) {
            count += line.find(kQueueFull) != std::string::npos ? 1 : 0;
        }
        return count;
    }

    std::optional<platform::Dictionary> waitNotice(
        const std::string& name, const std::function<bool(const platform::Dictionary&)>& matches =
                                     [](const platform::Dictionary&) { return true; }) {
        std::optional<platform::Dictionary> payload;
        uitest::waitUntil(
            [&] {
                NoticeRecorder::Notice found;
                if (notices.waitFor(
                        [&](const NoticeRecorder::Notice& n) { return n.name == name && matches(n.payload); }, &found,
                        0ms)) {
                    payload = found.payload;
                }
                return payload.has_value();
            },
            60000);
        return payload;
    }

    std::optional<std::string> waitEvent(const std::string& prefix, size_t from = 0) {
        std::optional<std::string> found;
        uitest::waitUntil(
            [&] {
                found = receiver.waitEvent(prefix, 0ms, from);
                return found.has_value();
            },
            30000);
        return found;
    }

    // A window of another application to share.
    std::unique_ptr<testsupport::TestWindowProcess> showWindow() {
        std::string error;
        auto shown = testsupport::TestWindowProcess::start(
            {.name = "Hostile Road", .width = 400, .height = 300, .x = 200, .y = 150}, error);
        EXPECT_TRUE(shown) << error;
        return shown;
    }

    // The action's duration within its bound, and no beat of the heartbeat held 100 ms or more meanwhile by the
    // program itself (the time the kernel kept the main thread or the X server from a processor left out); both are
    // recorded as properties of the test.
    void expectTimely(const char* action, std::chrono::milliseconds took, std::chrono::milliseconds bound,
                      const testsupport::MainQueueHeartbeat& heartbeat) {
        EXPECT_LT(heartbeat.longestAnswer(), kHeartbeatLimit) << action;
        EXPECT_LT(took, bound) << action;
        RecordProperty(std::string(action) + "_ms", static_cast<int>(took.count()));
        RecordProperty("longest_main_queue_answer_ms", static_cast<int>(heartbeat.longestAnswer().count()));
        RecordProperty("longest_main_queue_wait_ms", static_cast<int>(heartbeat.longestWait().count()));
    }

    // The media source now feeding the projection stream.
    std::shared_ptr<media::Source> projectionSource() {
        return MediaStreamSource::mediaSource(StreamRegistry::SharedInstance()->source(streamId));
    }

    kit::MainQueueBinding binding;
    NoticeRecorder notices{{Names::kClientStreamOpened, Names::kDeviceStateChanged, Names::kSwitchContentToDefault,
                            Names::kSwitchContentToDefaultFailed, Names::kSwitchProjectionContent}};
    std::unique_ptr<testsupport::PulseServer> pulse;
    testsupport::TestReceiverProcess receiver;
    std::unique_ptr<testsupport::ScreenAnimator> animator;
    std::unique_ptr<QVContentSharingWindowController> chooserWindow;
    QV* facade = nullptr;
    uint32_t streamId = 0;
};

TEST_F(HostileRoad, TheChoosersSelectAnswersWhileTheReceiverHoldsTheSender) {
    const std::string uid = project();
    ASSERT_FALSE(uid.empty());
    auto shared = showWindow();
    ASSERT_TRUE(shared);

    chooserWindow = std::make_unique<QVContentSharingWindowController>();
    auto owned = std::make_unique<Controller>(std::make_shared<ContentSharingFacadeCore>());
    Controller& chooser = *owned;
    chooserWindow->setContentViewController(std::move(owned));
    chooser.setUid(uid);
    uitest::showActive(*chooserWindow->window());
    ASSERT_TRUE(uitest::waitUntil([&] { return chooser.displayCount().has_value(); }));
    chooser.btnAction(chooser.btnAppWindow());
    std::optional<size_t> position;
    ASSERT_TRUE(uitest::waitUntil([&] {
        for (size_t i = 0; i < chooser.appList().size(); ++i) {
            if (chooser.appList()[i]->box()->toolTip().contains("Hostile Road")) {
                position = i;
            }
        }
        return position.has_value();
    })) <<
        [&] {
            std::string titles;
            for (size_t i = 0; i < chooser.appList().size(); ++i) {
                titles += "[" + chooser.appList()[i]->box()->toolTip().toStdString() + "] ";
            }
            return titles;
        }();
    chooser.btnWindowClick(chooser.windowClickRecognizer(*position, false));
    ASSERT_EQ(chooser.appWindowId(), shared->window());

    ASSERT_NO_FATAL_FAILURE(stall());
    testsupport::MainQueueHeartbeat heartbeat({server().pid()});
    Clock::time_point start;
    QTimer::singleShot(0, [&] {
        start = Clock::now();
        chooser.btnAction(chooser.btnSelect());
    });
    // A run that the answer never ends is ended here, so that the test goes on and fails.
    QTimer::singleShot(60000, [] { kit::Modal::stop(-1); });
    const int response = kit::Modal::run(chooserWindow->window());
    const auto took = since(start);
    EXPECT_NE(response, -1) << "the core never answered";
    expectTimely("switch", took, kCreateBound, heartbeat);

    // The stream shows the window now, and the choice is saved.
    const std::shared_ptr<media::Source> source = projectionSource();
    ASSERT_TRUE(source);
    ASSERT_TRUE(source->parent());
    EXPECT_EQ(source->parent()->videoType(), QV_StreamManagerDelegate::kVideoSourceWindow);
    QV_DeviceManager* devices = QV_DeviceManager::SharedInstance();
    auto lock = devices->lockContentSharingSettings();
    const platform::Dictionary saved = devices->getContentSharingSettings()[uid];
    EXPECT_EQ(saved.find(Keys::kKeyContentSharingWindowId)->numberAsUInt(), shared->window());
}

TEST_F(HostileRoad, ASourceThatFailsFallsBackWhileTheReceiverHoldsTheSender) {
    const std::string uid = project();
    ASSERT_FALSE(uid.empty());
    auto shared = showWindow();
    ASSERT_TRUE(shared);
    std::optional<int> switched;
    QV_StreamManagerDelegate::SharedInstance()->switchStreamContentAsync(
        uid, ePLXContentTypeWindow, static_cast<int32_t>(shared->window()), 400, 300, true,
        [&](int result) { switched = result; });
    ASSERT_TRUE(uitest::waitUntil([&] { return switched.has_value(); }));
    ASSERT_EQ(*switched, 0);

    ASSERT_NO_FATAL_FAILURE(stall());
    notices.take();
    testsupport::MainQueueHeartbeat heartbeat({server().pid()});
    const Clock::time_point start = Clock::now();
    // The window goes: its capture fails on the main thread, and the stream falls back to the entire screen.
    shared.reset();
    const std::optional<platform::Dictionary> fallback = waitNotice(Names::kSwitchContentToDefault);
    const auto took = since(start);
    ASSERT_TRUE(fallback);
    EXPECT_EQ(*fallback->getString(Names::kKeyUID), uid);
    // Noticing the window's end, then making the display's source.
    expectTimely("fallback", took, kCreateBound + hangBound(5s), heartbeat);
    const std::shared_ptr<media::Source> source = projectionSource();
    ASSERT_TRUE(source);
    ASSERT_TRUE(source->parent());
    EXPECT_EQ(source->parent()->videoType(), QV_StreamManagerDelegate::kVideoSourceDisplay);
}

TEST_F(HostileRoad, TheDisconnectEndsWithinTheSendTimeOutWhileTheMainQueueAnswers) {
    const std::string uid = project();
    ASSERT_FALSE(uid.empty());
    ASSERT_NO_FATAL_FAILURE(stall());
    notices.take();
    FacadeCore core;
    testsupport::MainQueueHeartbeat heartbeat({server().pid()});
    const Clock::time_point start = Clock::now();
    // As the control panel's Disconnect does it.
    core.setThumbnailsPaused(true, uid);
    core.stopCaptureTimer(uid);
    core.disconnect(uid);
    const std::optional<platform::Dictionary> standby =
        waitNotice(Names::kDeviceStateChanged, [&](const platform::Dictionary& payload) {
            const std::string* changed = payload.getString(Names::kKeyUID);
            return changed != nullptr && *changed == uid && payload.getInt(Names::kKeyState) == 2;
        });
    const auto took = since(start);
    ASSERT_TRUE(standby);
    expectTimely("disconnect", took, kDisconnectBound, heartbeat);
    EXPECT_FALSE(StreamRegistry::SharedInstance()->source(streamId)) << "the source was released";
}

TEST_F(HostileRoad, InstallingAnUpdateAnswersWhileTheReceiverHoldsTheSenderAndTheInstallerStaysOpen) {
    const std::string uid = project();
    ASSERT_FALSE(uid.empty());
    // A generic opener that keeps the installer in the foreground, first in PATH. It lets go of the test's output,
    // which it inherits: a test ended before it kills the opener (a crash, a sanitizer's halt) would otherwise leave
    // CTest waiting for that output to close until its time-out.
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir / "bin");
    testsupport::writeFile(dir / "bin/xdg-open", "#!/bin/sh\necho $$ >" + testsupport::quote(dir / "opener-pid") +
                                                     "\nexec sleep 600 </dev/null >/dev/null 2>&1\n");
    ::chmod((dir / "bin/xdg-open").c_str(), 0755);
    const std::string path = std::getenv("PATH");
    setenv("PATH", (dir / "bin:" + path).c_str(), 1);
    testsupport::writeFile(dir / "NIMBRA App-v9.0.0.deb", "package");
    QVDeviceList model(std::make_shared<FacadeCore>());
    model.setOtaDmgUrl(dir / "NIMBRA App-v9.0.0.deb");

    ASSERT_NO_FATAL_FAILURE(stall());
    testsupport::MainQueueHeartbeat heartbeat({server().pid()});
    const Clock::time_point start = Clock::now();
    std::optional<bool> opened;
    model.installOTAUpdate([&](bool answer) { opened = answer; });
    ASSERT_TRUE(uitest::waitUntil([&] { return opened.has_value(); }, 60000));
    const auto took = since(start);
    setenv("PATH", path.c_str(), 1);
    EXPECT_TRUE(*opened);
    expectTimely("install", took, kInstallBound, heartbeat);
    ::kill(std::stoi(testsupport::readFile(dir / "opener-pid")), SIGTERM);
}

} // namespace

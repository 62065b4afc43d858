// test-labels: e2e gui
// The receiver's own picture in the remote-view window, as a person opens it from the main window on Xvfb: the test
// receiver (another process) streams a 1280 x 720 clip exactly as ffmpeg's x264 writes it (3-byte start codes in
// front of most units). What the window shows on screen is one of the clip's frames as ffmpeg itself decodes them,
// and so is the snapshot the save button writes, a PNG that pngcheck passes. Closing the window and opening it
// again shows the picture again; so does opening it after the receiver restarted and the sender connected anew,
// whether the window stayed open meanwhile or not.

#include "tests/ui/RemoteViewDesk.h"
#include "tests/ui/RemoteViewScreenshot.h"
#include "tests/ui/XvfbInput.h"

#include "tests/media/H264TestSupport.h"

#include <QImage>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

NIMBRA_XVFB_APPLICATION()

namespace {

using testsupport::quote;
using uitest::waitUntil;
using namespace std::chrono_literals;

// How far a picture on screen may lie from ffmpeg's decoding of its frame, as a mean over its colours (0 to 255):
// both scale the picture down to the window, each with its own filter.
constexpr double kTolerance = 8;

class RemoteViewClipRoad : public uitest::RemoteViewDesk {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(uitest::RemoteViewDesk::SetUp());
        clip = dir / "clip.h264";
        // The clip as a receiver's encoder writes it, start codes untouched.
        h264test::sh("ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=10 -t 10 -c:v libx264 -g 10 -f h264 " +
                     quote(clip));
    }

    // The picture area of the window as the X server shows it.
    QImage pictureOnScreen() {
        QWidget* view = remoteView()->renderView();
        const QRect area(view->mapTo(window(), QPoint(0, 0)), view->size());
        return uitest::screenshot(*window()).copy(area);
    }

    // Waits until the window shows a frame of the clip on screen; which one, and how closely.
    uitest::FrameMatch waitForClipOnScreen() {
        QWidget* view = remoteView()->renderView();
        if (frames.empty() || frames.front().size() != view->size()) {
            frames = uitest::decodedFrames(clip, view->size());
        }
        EXPECT_GE(frames.size(), 100u);
        uitest::FrameMatch match;
        waitUntil([&] {
            match = uitest::bestMatch(pictureOnScreen(), frames);
            return match.difference < kTolerance;
        });
        return match;
    }

    // Starts a receiver that streams the clip, under the MAC (the UID senders know it by) and name given.
    void startReceiver(testsupport::TestReceiverProcess& receiver) {
        ASSERT_TRUE(
            receiver.start({"--remote-view", "--rv-file", clip, "--name", "Board Room", "--mac", "02:00:00:00:00:48"}))
            << receiver.output();
    }

    // Closes the window as the window manager's close button does, and waits until the stream is closed.
    void closeWindow(const testsupport::TestReceiverProcess& receiver) {
        const size_t closedBefore = receiver.countEvents("stream-closed ");
        ASSERT_EQ(testsupport::run("wmctrl -i -c " + std::to_string(window()->winId())).exitCode, 0);
        ASSERT_TRUE(waitUntil([&] { return !window()->isVisible(); }));
        ASSERT_TRUE(waitUntil([&] { return receiver.countEvents("stream-closed ") > closedBefore; }))
            << testing::PrintToString(receiver.events());
    }

    void restartRoad(bool closeMeanwhile);

    std::string clip;
    std::vector<QImage> frames;
};

TEST_F(RemoteViewClipRoad, TheWindowShowsTheClipAndTheSnapshotIsAPngOfIt) {
    testsupport::TestReceiverProcess receiver;
    ASSERT_NO_FATAL_FAILURE(startReceiver(receiver));
    const std::string uid = connect(receiver);
    ASSERT_FALSE(uid.empty()) << testing::PrintToString(receiver.events());
    ASSERT_NO_FATAL_FAILURE(showRemoteView(uid));
    ASSERT_TRUE(waitFrames(3)) << testing::PrintToString(receiver.events());

    const uitest::FrameMatch shown = waitForClipOnScreen();
    EXPECT_LT(shown.difference, kTolerance) << "closest frame " << shown.frame;
    // Kept beside the test program for whoever wants to see the window.
    uitest::screenshot(*window()).save("remote-view-clip.png");
    // Not a picture any frame would pass for: against a black picture the difference is large.
    QImage black(frames.front().size(), QImage::Format_RGB32);
    black.fill(Qt::black);
    EXPECT_GT(uitest::meanDifference(black, frames[static_cast<size_t>(std::max(shown.frame, 0))]), 8 * kTolerance);

    // The save button writes the last picture, whole, as a PNG into Downloads.
    QWidget* save = remoteView()->btnDownload();
    const QPoint at = save->mapTo(window(), save->rect().center());
    uitest::xdotool(*window(),
                    "mousemove --window %w " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1");
    ASSERT_TRUE(waitUntil([&] { return !remoteView()->messageSaved()->isHidden(); }));
    std::vector<std::string> saved;
    for (const auto& entry : std::filesystem::directory_iterator(downloads)) {
        saved.push_back(entry.path());
    }
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(std::filesystem::path(saved[0]).filename().string().rfind("Board Room_", 0), 0u) << saved[0];
    const testsupport::CommandResult check = testsupport::run("pngcheck " + quote(saved[0]));
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_EQ(testsupport::run("identify -format '%w %h' " + quote(saved[0])).output, "1280 720");
    const QImage snapshot = QImage(QString::fromStdString(saved[0]))
                                .scaled(frames.front().size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const uitest::FrameMatch snapped = uitest::bestMatch(snapshot, frames);
    EXPECT_LT(snapped.difference, kTolerance) << "closest frame " << snapped.frame;
}

TEST_F(RemoteViewClipRoad, TheWindowOpenedASecondTimeShowsThePictureAgain) {
    testsupport::TestReceiverProcess receiver;
    ASSERT_NO_FATAL_FAILURE(startReceiver(receiver));
    const std::string uid = connect(receiver);
    ASSERT_FALSE(uid.empty()) << testing::PrintToString(receiver.events());
    ASSERT_NO_FATAL_FAILURE(showRemoteView(uid));
    ASSERT_TRUE(waitFrames(3)) << testing::PrintToString(receiver.events());
    ASSERT_NO_FATAL_FAILURE(closeWindow(receiver));

    ASSERT_NO_FATAL_FAILURE(showRemoteView(uid));
    ASSERT_TRUE(waitUntil([&] { return receiver.countEvents("stream-started ") == 2; }))
        << testing::PrintToString(receiver.events());
    ASSERT_TRUE(waitFrames(3));
    const uitest::FrameMatch shown = waitForClipOnScreen();
    EXPECT_LT(shown.difference, kTolerance) << "closest frame " << shown.frame;
}

// The road of a receiver that restarts: it shows the picture, dies without a word, and comes back under the same
// UID on another port; once the session has ended the window is closed (or left open), then the user connects
// again and opens the remote view.
void RemoteViewClipRoad::restartRoad(bool closeMeanwhile) {
    testsupport::TestReceiverProcess first;
    ASSERT_NO_FATAL_FAILURE(startReceiver(first));
    const std::string uid = connect(first);
    ASSERT_FALSE(uid.empty()) << testing::PrintToString(first.events());
    ASSERT_NO_FATAL_FAILURE(showRemoteView(uid));
    ASSERT_TRUE(waitFrames(3)) << testing::PrintToString(first.events());

    coretest::NoticeRecorder states({QVNotificationNames::kDeviceStateChanged});
    first.sendSignal(SIGKILL);
    ASSERT_TRUE(waitUntil([&] {
        return states.waitFor(
            [&](const coretest::NoticeRecorder::Notice& n) {
                const std::string* noticeUid = n.payload.getString(QVNotificationNames::kKeyUID);
                const std::optional<int64_t> state = n.payload.getInt(QVNotificationNames::kKeyState);
                return noticeUid != nullptr && *noticeUid == uid &&
                       (state == PLX::ePLXDeviceStateStandby || state == PLX::ePLXDeviceStateOffline);
            },
            nullptr, 0ms);
    }));
    if (closeMeanwhile) {
        ASSERT_EQ(testsupport::run("wmctrl -i -c " + std::to_string(window()->winId())).exitCode, 0);
        ASSERT_TRUE(waitUntil([&] { return !window()->isVisible(); }));
    }

    testsupport::TestReceiverProcess second;
    ASSERT_NO_FATAL_FAILURE(startReceiver(second));
    ASSERT_EQ(connect(second), uid) << testing::PrintToString(second.events());
    const uint64_t before = framesShown();
    ASSERT_NO_FATAL_FAILURE(showRemoteView(uid));
    ASSERT_TRUE(waitUntil([&] { return second.countEvents("stream-started ") == 1; }))
        << testing::PrintToString(second.events());
    ASSERT_TRUE(waitUntil([&] { return framesShown() >= before + 3; }));
    const uitest::FrameMatch shown = waitForClipOnScreen();
    EXPECT_LT(shown.difference, kTolerance) << "closest frame " << shown.frame;
}

TEST_F(RemoteViewClipRoad, AfterTheReceiverRestartsTheWindowLeftOpenShowsItsPictureAgain) {
    restartRoad(false);
}

TEST_F(RemoteViewClipRoad, AfterTheReceiverRestartsTheWindowClosedMeanwhileShowsItsPictureAgain) {
    restartRoad(true);
}

} // namespace

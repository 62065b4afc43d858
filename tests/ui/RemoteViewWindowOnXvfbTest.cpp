// test-labels: gui
// The remote-view window on a real X server: a stream ffmpeg made (SMPTE bars, 4:3) decoded by the remote-view
// decoder and shown fitted with black bars, save and copy clicked with xdotool (the file in Downloads and the PNG on
// the clipboard checked by file, xclip and pngcheck), and the window manager's close answered within the bound while
// the receiver says nothing.

#include "tests/ui/RemoteViewScreenshot.h"
#include "tests/ui/ShowHideLog.h"
#include "tests/ui/UiTestApp.h"
#include "tests/ui/XvfbInput.h"

#include "app/media/ClipboardWriter.h"
#include "app/media/VideoH264Render3.h"
#include "app/ui/kit/MainQueueBinding.h"
#include "app/ui/kit/Texts.h"
#include "app/ui/windows/QtClipboardWriter.h"
#include "app/ui/windows/RemoteViewWindowController.h"
#include "platform/dispatch/Queue.h"
#include "tests/media/H264TestSupport.h"
#include "tests/support/Shell.h"

#include <QElapsedTimer>

#include <dirent.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

NIMBRA_XVFB_APPLICATION()

namespace {

using uitest::ApplicationEnvironment;
using uitest::waitUntil;
using uitest::xdotool;

void post(const char* name, const std::string& uid, uint32_t streamId) {
    platform::NotificationCenter::defaultCenter().post(
        name, platform::Dictionary{{"UID", uid}, {"STREAM_ID", uint64_t{streamId}}});
}

// A core that plays a receiver: it answers the open, decodes a clip into the window's listener when started, takes
// snapshots from its decoder, and answers a close only while the receiver runs.
class ReceiverCore : public QVRemoteViewViewController::Core {
public:
    static constexpr uint32_t kStreamId = 5;

    explicit ReceiverCore(std::vector<std::vector<uint8_t>> units) : mUnits(std::move(units)) {}
    ~ReceiverCore() override {
        for (std::thread& worker : mWorkers) {
            worker.join();
        }
    }

    void openRemoteViewStream(const std::string& uid, const std::string&) override {
        spawn([uid] { post("RemoteViewStreamOpened", uid, kStreamId); });
    }
    void closeRemoteViewStream(const std::string& uid) override {
        if (running) {
            post("RemoteViewStreamClosed", uid, kStreamId);
        }
    }
    void startRemoteViewStream(const std::string& uid,
                               std::shared_ptr<media::VideoDecodedDataListener> listener) override {
        spawn([this, uid, listener] {
            const std::vector<uint8_t>& first = mUnits.front();
            const auto size = static_cast<int32_t>(first.size());
            const media::NaluLocation sps = media::VideoH264Render3::GetNaluSize(first.data(), size, 0, "sps");
            const media::NaluLocation pps = media::VideoH264Render3::GetNaluSize(first.data(), size, 0, "pps");
            decoder.open(listener, first.data() + *sps.startIndex, *sps.dataSize, first.data() + *pps.startIndex,
                         *pps.dataSize);
            uint64_t time = 0;
            for (const std::vector<uint8_t>& unit : mUnits) {
                decoder.decode(unit.data(), static_cast<int32_t>(unit.size()), time += 100, 0);
            }
            post("RemoteViewStreamStarted", uid, kStreamId);
        });
    }
    void stopRemoteViewStream(const std::string&) override {}
    int32_t snapshotRemoteViewContent(const std::string&, uint32_t, const std::string& prefix) override {
        return decoder.snapshot(prefix);
    }
    int32_t snapshotRemoteViewContentToScrapbook(const std::string&, uint32_t) override {
        return decoder.snapshotToScrapbook();
    }
    void postNotificationRemoteViewContentSaved(const std::string& uid, uint32_t sid) override {
        post("RemoteViewContentSaved", uid, sid);
    }
    void postNotificationRemoteViewContentCopied(const std::string& uid, uint32_t sid) override {
        post("RemoteViewContentCopied", uid, sid);
    }
    // The receiver names itself as a path that leaves the folder.
    std::string getDeviceNameByUID(const std::string&) override { return "../x"; }
    void log(int level, const std::string& message) override { record(std::to_string(level) + " " + message); }
    void logApi(const std::string&) override {}
    void logError(const std::string& message) override { record("E " + message); }
    void logOp(int, const std::string&) override {}

    bool logged(const std::string& line) {
        std::lock_guard lock(mMutex);
        return std::find(mLines.begin(), mLines.end(), line) != mLines.end();
    }

    std::atomic<bool> running{true};
    media::VideoH264Render3 decoder;

private:
    void spawn(std::function<void()> work) {
        std::lock_guard lock(mMutex);
        mWorkers.emplace_back(std::move(work));
    }
    void record(std::string line) {
        std::lock_guard lock(mMutex);
        mLines.push_back(std::move(line));
    }

    std::vector<std::vector<uint8_t>> mUnits;
    std::mutex mMutex;
    std::vector<std::string> mLines;
    std::vector<std::thread> mWorkers;
};

// Runs a command on the test's X server off the GUI thread, so the window can answer it meanwhile.
testsupport::CommandResult runBeside(const std::string& command) {
    testsupport::CommandResult result;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        result = ApplicationEnvironment::server().run(command);
        done = true;
    });
    waitUntil([&] { return done.load(); });
    worker.join();
    return result;
}

std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] != '.') {
                names.emplace_back(entry->d_name);
            }
        }
        closedir(dir);
    }
    return names;
}

TEST(RemoteViewWindowOnXvfbTest, TheWindowShowsTheBarsSavesAndCopiesThemAndClosesWithinItsBound) {
    kit::MainQueueBinding binding;
    kit::installWindowTexts();
    media::ClipboardWriter::install(std::make_shared<QtClipboardWriter>());
    testsupport::TempDir home;
    const std::string downloads = home / "Downloads";
    setenv("NIMBRA_DOWNLOAD_DIR", downloads.c_str(), 1);
    auto core = std::make_shared<ReceiverCore>(h264test::barsClip(home));

    RemoteViewWindowController windowController(core);
    QWidget* window = windowController.window();
    QVRemoteViewViewController* controller = windowController.remoteViewViewController();
    ASSERT_NE(controller, nullptr);
    controller->removeObservers();
    controller->addObservers();
    windowController.showWindow();
    ASSERT_TRUE(uitest::waitExposed(*window));
    ASSERT_EQ(window->size(), QVRemoteViewViewController::kInitialSize);
    post("RemoteViewOpenStream", "RX", 0);
    // The newest picture (the third) reaches the window; an older one may be passed over for it.
    ASSERT_TRUE(waitUntil([&] {
        const auto last = core->decoder.lastSampleBuffer();
        return last != nullptr && last->presentationTime.value == 300 &&
               controller->renderView()->displayLayer()->shownCount() > 0;
    })) << controller->renderView()->frameCount()
        << " " << core->logged("7 CALL startRemoteViewStream() RVUID=RX, RVSID=5");

    ASSERT_NO_FATAL_FAILURE(uitest::expectFittedBars(*window));

    // Save: a PNG in Downloads, whatever the receiver's name says.
    uitest::ShowHideLog savedNotice(controller->messageSaved());
    uitest::ShowHideLog copiedNotice(controller->messageCopied());
    const QPoint download = controller->btnDownload()->mapTo(window, controller->btnDownload()->rect().center());
    xdotool(*window,
            "mousemove --window %w " + std::to_string(download.x()) + " " + std::to_string(download.y()) + " click 1");
    ASSERT_EQ(savedNotice.waitFor("show"), 0) << savedNotice.text();
    const std::vector<std::string> saved = filesIn(downloads);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].rfind("_._x_", 0), 0u) << saved[0];
    EXPECT_EQ(saved[0].substr(saved[0].size() - 4), ".png");
    EXPECT_TRUE(filesIn(home.path()).size() == 2u); // bars.h264 and Downloads: nothing landed beside the folder
    EXPECT_NE(h264test::sh("file -b " + testsupport::quote(downloads + "/" + saved[0])).find("PNG image"),
              std::string::npos);

    // Copy: a PNG on the clipboard, as another program reads it.
    const QPoint copy = controller->btnCopy()->mapTo(window, controller->btnCopy()->rect().center());
    xdotool(*window, "mousemove --window %w " + std::to_string(copy.x()) + " " + std::to_string(copy.y()) + " click 1");
    ASSERT_EQ(copiedNotice.waitFor("show"), 0) << copiedNotice.text();
    const std::string pasted = home / "pasted.png";
    const testsupport::CommandResult read =
        runBeside("xclip -selection clipboard -t image/png -o > " + testsupport::quote(pasted));
    ASSERT_EQ(read.exitCode, 0) << read.output;
    EXPECT_EQ(testsupport::run("pngcheck " + testsupport::quote(pasted)).exitCode, 0);
    EXPECT_EQ(QImage(QString::fromStdString(pasted)).size(), QSize(320, 240));

    // The receiver stops answering; the window manager's close still ends within the bound.
    core->running = false;
    QElapsedTimer timer;
    timer.start();
    const testsupport::CommandResult closed = runBeside("wmctrl -i -c " + std::to_string(window->winId()));
    ASSERT_EQ(closed.exitCode, 0) << closed.output;
    ASSERT_TRUE(waitUntil([&] { return !window->isVisible(); }));
    EXPECT_LT(timer.elapsed(), QVRemoteViewViewController::kCloseWaitMs + 10000);
    EXPECT_TRUE(core->logged("4 CLOSE REMOTE VIEW WINDOWS: THE STREAM DID NOT CLOSE IN TIME."));
    EXPECT_TRUE(core->logged("7 CLOSE REMOTE VIEW WINDOWS END."));
    core->decoder.close();
    media::ClipboardWriter::install(nullptr);
}

} // namespace

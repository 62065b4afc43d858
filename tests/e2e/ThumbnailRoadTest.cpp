// test-labels: e2e gui slow
// test-lock: projection-road
// Thumbnails on the whole road: the core connects to the test receiver from a private Xvfb of 2880 x 1800 whose
// root window is red. The receiver gets a red 144 x 90 PNG while connected and a red 849 x 531 one while the
// screen is projected; once the projection names a window that is not on screen, the black 800 x 450 picture.
// The pictures are read from outside with pngcheck and ImageMagick. A receiver that then stops reading (SIGSTOP)
// leaves the main queue beating.
#include "app/core/QV.h"
#include "app/core/QVNotificationNames.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/NotificationCenter.h"
#include "source/session/Device.h"
#include "source/transport/ImageRecord.h"
#include "tests/core/CoreTestHome.h"
#include "tests/core/NoticeRecorder.h"
#include "tests/support/DesktopRoadFixture.h"
#include "tests/support/TestReceiverProcess.h"
#include "tests/support/TestWindowProcess.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace Names = QVNotificationNames;
using coretest::NoticeRecorder;
using namespace std::chrono_literals;
using testsupport::quote;

struct Thumbnail {
    int width = 0;
    int height = 0;
    double red = 0;
    double green = 0;
    double blue = 0;
};

class ThumbnailRoad : public testsupport::DesktopRoadFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(startDesktop({.width = 2880, .height = 1800}));
        ASSERT_EQ(testsupport::run("xsetroot -solid red").exitCode, 0);
        ASSERT_NO_FATAL_FAILURE(startProjector());
    }

    // Runs the main queue until the receiver has written an image beyond the first `seen`; that picture read from
    // outside (its record header taken off).
    std::optional<Thumbnail> nextThumbnail(size_t seen) {
        std::optional<std::string> line;
        platform::dispatch::runMainLoopUntil(
            [&] {
                size_t count = 0;
                for (const std::string& event : receiver.events()) {
                    if (event.rfind("image ", 0) == 0 && ++count > seen) {
                        line = event;
                        return true;
                    }
                }
                return false;
            },
            30s);
        if (!line) {
            return std::nullopt;
        }
        std::istringstream words(*line);
        std::string word;
        std::string client;
        std::string number;
        words >> word >> client >> number;
        const std::string record = testsupport::readFile(receiver.path("image-" + client + "-" + number + ".bin"));
        EXPECT_GT(record.size(), static_cast<size_t>(PLX::kImageRecordHeaderSize));
        const std::string png = dir / ("thumbnail-" + number + ".png");
        std::ofstream(png, std::ios::binary) << record.substr(PLX::kImageRecordHeaderSize);
        EXPECT_EQ(testsupport::run("pngcheck -q " + quote(png)).exitCode, 0);
        const auto described =
            testsupport::run("identify -format '%w %h %[fx:mean.r] %[fx:mean.g] %[fx:mean.b]' " + quote(png));
        EXPECT_EQ(described.exitCode, 0) << described.output;
        Thumbnail thumbnail;
        std::istringstream values(described.output);
        values >> thumbnail.width >> thumbnail.height >> thumbnail.red >> thumbnail.green >> thumbnail.blue;
        return thumbnail;
    }

    size_t images() { return receiver.countEvents("image "); }
};

TEST_F(ThumbnailRoad, TheReceiverGetsThePicturesAtTheirSizes) {
    NoticeRecorder notices({Names::kClientStreamOpened, Names::kClientStreamStarted});
    facade->postNotificationSearchEnter("127.0.0.1:" + std::to_string(receiver.port()));
    const std::optional<platform::Dictionary> opened = waitNotice(notices, Names::kClientStreamOpened);
    ASSERT_TRUE(opened) << testing::PrintToString(receiver.events());
    const std::string uid = *opened->getString(Names::kKeyUID);

    // Connected: the main display fit into 160 x 90.
    const std::optional<Thumbnail> connected = nextThumbnail(0);
    ASSERT_TRUE(connected) << testing::PrintToString(receiver.events());
    EXPECT_EQ(connected->width, 144);
    EXPECT_EQ(connected->height, 90);
    EXPECT_GT(connected->red, 0.95);
    EXPECT_LT(connected->green, 0.05);
    EXPECT_LT(connected->blue, 0.05);

    // Projecting: fit into 944 x 531.
    facade->play(uid, 1);
    ASSERT_TRUE(waitNotice(notices, Names::kClientStreamStarted));
    std::optional<Thumbnail> projecting;
    for (int tries = 0; tries < 3 && (!projecting || projecting->width != 849); ++tries) {
        // A picture taken just before the state changed may still arrive at the small size.
        projecting = nextThumbnail(images());
    }
    ASSERT_TRUE(projecting);
    EXPECT_EQ(projecting->width, 849);
    EXPECT_EQ(projecting->height, 531);
    EXPECT_GT(projecting->red, 0.95);
    EXPECT_LT(projecting->green, 0.05);

    // The projection names a window that is not on screen: the black picture.
    std::string error;
    testsupport::TestWindowProcess::Options options;
    options.unmapped = true;
    options.fill = "00ff00";
    const auto window = testsupport::TestWindowProcess::start(options, error);
    ASSERT_TRUE(window) << error;
    platform::NotificationCenter::defaultCenter().post(
        Names::kSwitchProjectionContent,
        {{Names::kKeyUID, uid}, {Names::kKeyDisplayId, window->window()}, {Names::kKeyType, int32_t{2}}});
    std::optional<Thumbnail> black;
    for (int tries = 0; tries < 3 && (!black || black->width != 800); ++tries) {
        black = nextThumbnail(images());
    }
    ASSERT_TRUE(black);
    EXPECT_EQ(black->width, 800);
    EXPECT_EQ(black->height, 450);
    EXPECT_LT(black->red + black->green + black->blue, 0.01);

    // The receiver stops reading: the main queue keeps its beat while the thumbnail sends to it wait.
    receiver.sendSignal(SIGSTOP);
    std::atomic<int> beats{0};
    std::function<void()> beat = [&] {
        ++beats;
        platform::dispatch::Queue::main().after(20ms, beat);
    };
    platform::dispatch::Queue::main().async(beat);
    platform::dispatch::runMainLoopFor(9s);
    receiver.sendSignal(SIGCONT);
    // A free main queue beats about 450 times; one that waited for a send would stand still for seconds at a time.
    EXPECT_GT(beats.load(), 100);
    beat = [] {};
    platform::dispatch::runMainLoopFor(100ms);
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new coretest::CoreTestHome);
    return RUN_ALL_TESTS();
}

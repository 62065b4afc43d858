// The remote-view picture: the frame count on an injected clock, the 16:9 fit of the picture area, the display
// layer's one-picture slot and its bars, and a stream that ffmpeg made (SMPTE bars) decoded by the remote-view
// decoder into the view.

#include "tests/ui/UiTestApp.h"

#include "app/media/VideoH264Render3.h"
#include "app/ui/kit/MainQueueBinding.h"
#include "app/ui/windows/QVRemoteViewContentView.h"
#include "app/ui/windows/QVRemoteViewRenderView.h"
#include "platform/codec/PixelBuffer.h"
#include "tests/media/H264TestSupport.h"
#include "tests/support/Shell.h"

#include <cstdlib>
#include <memory>
#include <vector>

NIMBRA_OFFSCREEN_APPLICATION()

namespace {

using platform::codec::PixelBuffer;
using platform::codec::PixelFormat;
using uitest::waitUntil;

std::shared_ptr<const media::VideoSampleBuffer> solid(int width, int height, QRgb color) {
    std::shared_ptr<PixelBuffer> picture = PixelBuffer::create(PixelFormat::BGRA32, width, height);
    for (int y = 0; y < height; ++y) {
        auto* row =
            reinterpret_cast<uint32_t*>(picture->baseAddress(0) + static_cast<size_t>(y) * picture->bytesPerRow(0));
        for (int x = 0; x < width; ++x) {
            row[x] = color;
        }
    }
    auto sample = std::make_shared<media::VideoSampleBuffer>();
    sample->picture = picture;
    return sample;
}

bool near(QRgb a, QRgb b, int slack = 24) {
    return std::abs(qRed(a) - qRed(b)) <= slack && std::abs(qGreen(a) - qGreen(b)) <= slack &&
           std::abs(qBlue(a) - qBlue(b)) <= slack;
}

struct View {
    kit::MainQueueBinding binding;
    std::unique_ptr<QVRemoteViewRenderView> view = std::make_unique<QVRemoteViewRenderView>();
    View(int width = 640, int height = 360) {
        view->resize(width, height);
        view->awakeFromNib();
    }
};

TEST(QVRemoteViewRenderViewTest, FramesAreCountedOnTheClockAndTheCountRestartsAfterAMinute) {
    struct Step {
        int64_t now;
        uint64_t count;
        double rate;
        int64_t begin;
    };
    const std::vector<Step> steps{
        {100, 1, 0, 100},        // the first frame starts the count
        {100, 2, 0, 100},        // within the first second the rate reads 0
        {101, 3, 3.0, 100},      //
        {104, 4, 1.0, 100},      //
        {161, 1, 5.0 / 61, 161}, // more than 60 s: the rate since the start, then a new count from now
        {161, 2, 0, 161},        //
        {150, 3, 0, 161},        // a clock set back reads 0
    };
    View v;
    int64_t now = 0;
    v.view->setClock([&now] { return now; });
    v.view->hide();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.now);
        now = step.now;
        v.view->onVideoDecodedData(solid(16, 9, 0xff336699));
        EXPECT_EQ(v.view->frameCount(), step.count);
        EXPECT_DOUBLE_EQ(v.view->frameRate(), step.rate);
        EXPECT_EQ(v.view->frameBeginTime(), step.begin);
        // Every frame shows the view, however it was left.
        EXPECT_FALSE(v.view->isHidden());
        v.view->hide();
    }
    // Outside diagnostic mode the rate is never written.
    QTest::qWait(50);
    EXPECT_FALSE(v.view->showFpsFlag());
    EXPECT_TRUE(v.view->fpsLabel()->isHidden());
    EXPECT_TRUE(v.view->fpsLabel()->text().isEmpty());

    v.view->setShowFpsFlag(true);
    now = 170;
    v.view->onVideoDecodedData(solid(16, 9, 0xff336699));
    ASSERT_TRUE(waitUntil([&] { return v.view->fpsLabel()->text() == "0.4 FPS"; }))
        << v.view->fpsLabel()->text().toStdString();
    EXPECT_FALSE(v.view->fpsLabel()->isHidden());
}

TEST(QVRemoteViewRenderViewTest, ThePictureAreaKeeps16To9AsLargeAsFitsAndCentred) {
    struct Case {
        QSize area;
        QRect picture;
    };
    const std::vector<Case> cases{
        {{1000, 450}, {100, 0, 800, 450}}, // wider than 16:9: full height, centred across
        {{800, 600}, {0, 75, 800, 450}},   // narrower: full width, centred up and down
        {{1600, 900}, {0, 0, 1600, 900}},  // exactly 16:9 fills it
    };
    kit::MainQueueBinding binding;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.area.width() << "x" << c.area.height());
        QVRemoteViewContentView content;
        content.resize(c.area);
        content.awakeFromNib();
        EXPECT_EQ(content.renderView()->geometry(), c.picture);
        EXPECT_EQ(content.renderView()->displayLayer()->bounds(), c.picture.size());
        // The picture is refitted only when a live resize ends.
        content.resize(c.area * 2);
        EXPECT_EQ(content.renderView()->geometry(), c.picture);
        content.viewDidEndLiveResize();
        EXPECT_EQ(content.renderView()->geometry().size(), c.picture.size() * 2);
    }
}

TEST(QVRemoteViewRenderViewTest, TheLayerShowsTheNewestPictureFittedWithBlackBars) {
    View v(640, 360);
    // A 4:3 picture in a 16:9 view: 480 x 360 in the middle, black bars of 80 on both sides.
    v.view->onVideoDecodedData(solid(400, 300, 0xffff0000));
    ASSERT_TRUE(waitUntil([&] { return v.view->displayLayer()->shownCount() == 1; }));
    EXPECT_EQ(v.view->displayLayer()->image().size(), QSize(480, 360));
    QImage shot = uitest::grabImage(*v.view);
    EXPECT_TRUE(near(shot.pixel(320, 180), 0xffff0000));
    EXPECT_TRUE(near(shot.pixel(85, 180), 0xffff0000));
    EXPECT_TRUE(near(shot.pixel(75, 180), 0xff000000));
    EXPECT_TRUE(near(shot.pixel(565, 180), 0xff000000));

    // Pictures given faster than they are fitted never pile up: the layer ends on the newest.
    for (int i = 0; i < 200; ++i) {
        v.view->onVideoDecodedData(solid(1280, 720, i == 199 ? 0xff00ff00 : 0xff0000ff));
    }
    ASSERT_TRUE(waitUntil([&] { return near(v.view->displayLayer()->image().pixel(10, 10), 0xff00ff00, 0); }));
    EXPECT_EQ(v.view->displayLayer()->enqueuedCount(), 201u);
    EXPECT_LE(v.view->displayLayer()->shownCount(), 201u);

    // A reset drops the picture.
    v.view->resetDisplayLayer();
    EXPECT_TRUE(v.view->displayLayer()->image().isNull());
}

TEST(QVRemoteViewRenderViewTest, AStreamDecodedByTheRemoteViewDecoderShowsItsBars) {
    View v(640, 360);
    testsupport::TempDir dir;
    const std::vector<std::vector<uint8_t>> units = h264test::barsClip(dir);
    ASSERT_FALSE(units.empty());
    const std::vector<uint8_t>& first = units.front();
    const auto size = static_cast<int32_t>(first.size());
    const media::NaluLocation sps = media::VideoH264Render3::GetNaluSize(first.data(), size, 0, "sps");
    const media::NaluLocation pps = media::VideoH264Render3::GetNaluSize(first.data(), size, 0, "pps");
    ASSERT_TRUE(sps.dataSize && pps.dataSize);
    media::VideoH264Render3 decoder;
    ASSERT_EQ(decoder.open(v.view->dataListener(), first.data() + *sps.startIndex, *sps.dataSize,
                           first.data() + *pps.startIndex, *pps.dataSize),
              0);
    uint64_t time = 0;
    for (const std::vector<uint8_t>& unit : units) {
        ASSERT_EQ(decoder.decode(unit.data(), static_cast<int32_t>(unit.size()), time += 100, 0), 0);
    }
    // The newest picture reaches the view (an older one may have been passed over for it) and is drawn.
    ASSERT_TRUE(waitUntil([&] {
        const auto last = decoder.lastSampleBuffer();
        return last != nullptr && last->presentationTime.value == static_cast<int64_t>(time) &&
               v.view->displayLayer()->shownCount() > 0;
    }));
    EXPECT_GE(v.view->frameCount(), 1u);
    QTest::qWait(100);
    const QImage shot = uitest::grabImage(*v.view);
    // The top two thirds: seven bars of 75% grey, yellow, cyan, green, magenta, red and blue across 480 points.
    const std::vector<QRgb> bars{0xffc0c0c0, 0xffc0c000, 0xff00c0c0, 0xff00c000, 0xffc000c0, 0xffc00000, 0xff0000c0};
    for (size_t i = 0; i < bars.size(); ++i) {
        const int x = 80 + static_cast<int>((i * 2 + 1) * 480 / 14);
        SCOPED_TRACE(x);
        EXPECT_TRUE(near(shot.pixel(x, 100), bars[i], 40)) << std::hex << shot.pixel(x, 100);
    }
    EXPECT_TRUE(near(shot.pixel(40, 100), 0xff000000, 8));
    EXPECT_TRUE(near(shot.pixel(600, 100), 0xff000000, 8));
    decoder.close();
}

} // namespace

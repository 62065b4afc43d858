// test-labels: gui
// The source provider on a private Xvfb: the stream-size, split-size and bit-rate rules, units shared by the
// streams of one display and closed half a second after the last of them, and a window beside a display.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "app/media/AVDataSource.h"
#include "app/media/Source.h"
#include "app/media/SourceProvider.h"
#include "platform/dispatch/MainLoop.h"
#include "source/Utils/ErrorCode.h"
#include "tests/support/TestWindowProcess.h"
#include "tests/support/XServer.h"

using namespace media;
using testsupport::TestWindowProcess;
using testsupport::XServer;
using namespace std::chrono_literals;

namespace {

class SilentListener : public SourceListener {
public:
    void onSourceVideoData(Source*, const uint8_t*, int32_t, int32_t, int32_t, uint32_t, uint64_t) override {}
    void onSourceAudioData(Source*, const uint8_t*, int32_t, int32_t, uint32_t, uint64_t) override {}
    void onSourceError(Source*, int32_t) override {}
};

TEST(SourceProviderSizes, StreamSplitAndBitRateFollowTheMainDisplay) {
    struct Case {
        StreamSize pixels;
        StreamSize stream;
        StreamSize split;
        int32_t bitRate;
    };
    const Case cases[] = {
        {{1280, 800}, {1280, 800}, {1280, 800}, 10485760},    {{1440, 900}, {1440, 900}, {1440, 900}, 15728640},
        {{1920, 1080}, {1920, 1080}, {1920, 1080}, 15728640}, {{1920, 1200}, {1728, 1080}, {1280, 800}, 15728640},
        {{2560, 1600}, {1728, 1080}, {1280, 800}, 15728640},  {{3840, 2160}, {1920, 1080}, {1280, 720}, 15728640},
        {{3440, 1440}, {2580, 1080}, {1280, 534}, 73400320},  {{5120, 1440}, {3840, 1080}, {1280, 360}, 73400320},
        {{2560, 1080}, {2560, 1080}, {1280, 540}, 26214400},  {{0, 0}, {0, 0}, {0, 0}, 10485760},
    };
    for (const Case& c : cases) {
        const StreamSize stream = SourceProvider::streamSizeFor(c.pixels);
        EXPECT_EQ(stream, c.stream) << c.pixels.width << "x" << c.pixels.height;
        EXPECT_EQ(SourceProvider::splitStreamSizeFor(c.pixels), c.split) << c.pixels.width << "x" << c.pixels.height;
        EXPECT_EQ(SourceProvider::bitRateFor(stream), c.bitRate) << c.pixels.width << "x" << c.pixels.height;
    }
}

class SourceProviderScreens : public testing::TestWithParam<std::pair<int, int>> {};

TEST_P(SourceProviderScreens, TheSizesOfARealScreen) {
    std::string error;
    auto server = XServer::start({.width = GetParam().first, .height = GetParam().second}, error);
    ASSERT_TRUE(server) << error;
    server->makeDefault();
    SourceProvider& provider = SourceProvider::SharedInstance();
    const StreamSize pixels = provider.getScreenPixelSize();
    EXPECT_EQ(pixels, (StreamSize{double(GetParam().first), double(GetParam().second)}));
    EXPECT_EQ(provider.getStreamSize(), SourceProvider::streamSizeFor(pixels));
    EXPECT_EQ(provider.getSpiltStreamSize(), SourceProvider::splitStreamSizeFor(pixels));
    EXPECT_EQ(provider.getBitRate(), SourceProvider::bitRateFor(provider.getStreamSize()));
    unsetenv("DISPLAY");
}

INSTANTIATE_TEST_SUITE_P(Xvfb, SourceProviderScreens,
                         testing::Values(std::make_pair(1920, 1080), std::make_pair(2560, 1600),
                                         std::make_pair(2560, 1440)));

class SourceProviderTest : public testing::Test {
protected:
    void SetUp() override {
        std::string error;
        server = XServer::start({.width = 640, .height = 480}, error);
        ASSERT_TRUE(server) << error;
        server->makeDefault();
    }
    void TearDown() override { unsetenv("DISPLAY"); }

    std::unique_ptr<XServer> server;
    std::shared_ptr<SilentListener> listener = std::make_shared<SilentListener>();
    SourceProvider& provider = SourceProvider::SharedInstance();
};

TEST_F(SourceProviderTest, TwoDisplayStreamsShareOneUnitClosedHalfASecondAfterTheSecondRelease) {
    VideoSourceConfig display{.type = 1, .index = 0};
    std::shared_ptr<Source> first;
    std::shared_ptr<Source> second;
    EXPECT_EQ(provider.createSource(first, &display, nullptr, nullptr), PLX::eErrorCodeInvalid);
    ASSERT_EQ(provider.createSource(first, &display, nullptr, listener), PLX::eErrorCodeSuccess);
    ASSERT_EQ(provider.createSource(second, &display, nullptr, listener), PLX::eErrorCodeSuccess);
    EXPECT_EQ(second->sourceId(), first->sourceId() + 1);
    std::shared_ptr<AVDataSource> unit = first->parent();
    ASSERT_TRUE(unit);
    EXPECT_EQ(second->parent(), unit);
    ASSERT_EQ(first->start(), PLX::eErrorCodeSuccess);
    ASSERT_EQ(second->start(), PLX::eErrorCodeSuccess);

    provider.releaseSource(first, true);
    platform::dispatch::runMainLoopFor(800ms);
    EXPECT_EQ(unit->videoType(), 1) << "the second stream still uses the unit";
    EXPECT_EQ(first->state(), 0);

    provider.releaseSource(second, true);
    platform::dispatch::runMainLoopFor(300ms);
    EXPECT_EQ(unit->videoType(), 1) << "closed only half a second later";
    EXPECT_TRUE(platform::dispatch::runMainLoopUntil([&] { return unit->videoType() == 0; }, 5s));
    provider.releaseSource(second, true); // a second release only logs
}

TEST_F(SourceProviderTest, AWindowAndADisplayUseTwoUnits) {
    std::string error;
    auto window = TestWindowProcess::start({}, error);
    ASSERT_TRUE(window) << error;
    VideoSourceConfig display{.type = 1, .index = 0};
    VideoSourceConfig shared{.type = 2, .index = static_cast<int32_t>(window->window())};
    std::shared_ptr<Source> screen;
    std::shared_ptr<Source> windowSource;
    ASSERT_EQ(provider.createSource(screen, &display, nullptr, listener), PLX::eErrorCodeSuccess);
    ASSERT_EQ(provider.createSource(windowSource, &shared, nullptr, listener), PLX::eErrorCodeSuccess);
    EXPECT_NE(screen->parent(), windowSource->parent());
    EXPECT_EQ(windowSource->parent()->videoType(), 2);
    std::shared_ptr<AVDataSource> units[] = {screen->parent(), windowSource->parent()};
    provider.releaseAllSources();
    EXPECT_TRUE(platform::dispatch::runMainLoopUntil(
        [&] { return units[0]->videoType() == 0 && units[1]->videoType() == 0; }, 5s));
}

} // namespace

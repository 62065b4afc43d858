// Closing the main window releases every capture source through the facade; the units behind them close half a
// second later on the main thread, and the core's stop puts the user's sound devices back at once.
#include "app/core/QV.h"

#include "app/media/AVDataSource.h"
#include "app/media/Source.h"
#include "app/media/SourceProvider.h"
#include "platform/dispatch/MainLoop.h"
#include "source/Utils/ErrorCode.h"
#include "tests/core/CoreTestHome.h"
#include "tests/support/PulseServer.h"
#include "tests/support/SoundTools.h"
#include "tests/support/XServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace {

using namespace std::chrono_literals;

class SilentListener : public media::SourceListener {
public:
    void onSourceVideoData(media::Source*, const uint8_t*, int32_t, int32_t, int32_t, uint32_t, uint64_t) override {}
    void onSourceAudioData(media::Source*, const uint8_t*, int32_t, int32_t, uint32_t, uint64_t) override {}
    void onSourceError(media::Source*, int32_t) override {}
};

TEST(QVDisconnectAllTest, EverySourceIsReleasedAndItsUnitClosed) {
    std::string error;
    auto server = testsupport::XServer::start({.width = 640, .height = 480}, error);
    ASSERT_TRUE(server) << error;
    server->makeDefault();
    QV* facade = QV::start();
    ASSERT_TRUE(facade);

    media::SourceProvider& provider = media::SourceProvider::SharedInstance();
    auto listener = std::make_shared<SilentListener>();
    const media::VideoSourceConfig display{.type = 1, .index = 0};
    std::shared_ptr<media::Source> first;
    std::shared_ptr<media::Source> second;
    ASSERT_EQ(provider.createSource(first, &display, nullptr, listener), PLX::eErrorCodeSuccess);
    ASSERT_EQ(provider.createSource(second, &display, nullptr, listener), PLX::eErrorCodeSuccess);
    ASSERT_EQ(first->start(), PLX::eErrorCodeSuccess);
    std::shared_ptr<media::AVDataSource> unit = first->parent();
    ASSERT_TRUE(unit);

    facade->disconnectAll();
    EXPECT_EQ(first->state(), 0);
    EXPECT_EQ(second->state(), 0);
    EXPECT_TRUE(unit->isThereNoAnyDataSourceListener());
    EXPECT_TRUE(platform::dispatch::runMainLoopUntil([&] { return unit->videoType() == 0; }, 5s));

    // Nothing is left to release: a new stream gets a unit of its own.
    std::shared_ptr<media::Source> third;
    ASSERT_EQ(provider.createSource(third, &display, nullptr, listener), PLX::eErrorCodeSuccess);
    std::shared_ptr<media::AVDataSource> newUnit = third->parent();
    EXPECT_NE(newUnit, unit);
    facade->disconnectAll();
    EXPECT_TRUE(platform::dispatch::runMainLoopUntil([&] { return newUnit->videoType() == 0; }, 5s));
    QV::stop();
    unsetenv("DISPLAY");
}

// Quitting while projecting with sound: the main window's close releases the sources and the program ends at once,
// before the main queue would have run the capture's second half. The user's devices are back when the core has
// stopped.
TEST(QVDisconnectAllTest, QuittingWhileProjectingPutsTheUsersSoundDevicesBack) {
    std::string error;
    auto server = testsupport::XServer::start({.width = 640, .height = 480}, error);
    ASSERT_TRUE(server) << error;
    server->makeDefault();
    auto pulse = testsupport::PulseServer::start({.sinks = {"Headset", "BlackHole2ch_UID"},
                                                  .sources = {"UsbMicrophone"},
                                                  .defaultSink = "Headset",
                                                  .defaultSource = "UsbMicrophone"},
                                                 error);
    ASSERT_TRUE(pulse) << error;
    pulse->makeDefault();
    QV* facade = QV::start();
    ASSERT_TRUE(facade);

    const media::VideoSourceConfig display{.type = 1, .index = 0};
    const media::AudioSourceConfig loopback{.type = 3, .sampleRate = 44100, .numOfChannels = 1, .bitsPerSample = 16};
    std::shared_ptr<media::Source> source;
    ASSERT_EQ(media::SourceProvider::SharedInstance().createSource(source, &display, &loopback,
                                                                   std::make_shared<SilentListener>()),
              PLX::eErrorCodeSuccess);
    ASSERT_EQ(source->start(), PLX::eErrorCodeSuccess);
    source->unmute();
    EXPECT_TRUE(testsupport::defaultsAre(*pulse, "BlackHole2ch_UID", "BlackHole2ch_UID.monitor"));

    facade->disconnectAll();
    QV::stop();
    EXPECT_TRUE(testsupport::defaultsAre(*pulse, "Headset", "UsbMicrophone"))
        << testsupport::pactl(*pulse, "get-default-sink") << " " << testsupport::pactl(*pulse, "get-default-source");
    // The units' delayed closes, had the program gone on, change nothing more.
    platform::dispatch::runMainLoopFor(2s);
    EXPECT_TRUE(testsupport::defaultsAre(*pulse, "Headset", "UsbMicrophone"));
    unsetenv("DISPLAY");
    unsetenv("PULSE_SERVER");
}

} // namespace

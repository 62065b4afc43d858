#pragma once

// A media source and a source provider that only count what the core's bridges do to them, for tests that need no
// frames.

#include "app/core/StreamSource.h"

#include <atomic>
#include <memory>

namespace coretest {

class CountingSource : public StreamSource {
public:
    void setUserData(void*) override {}
    void setStreamId(uint32_t) override {}
    void stop() override { ++stops; }
    void mute() override {}
    void unmute() override {}
    void silentlyMute() override {}
    void silentlyUnmute() override {}
    void cleanQuene() override {}
    void focreKeyFrame() override {}
    void requestEncoderReset(bool) override {}
    int32_t videoWidth() const override { return 0; }
    int32_t videoHeight() const override { return 0; }

    std::atomic<int> stops{0};
};

class CountingProvider : public StreamSourceProvider {
public:
    explicit CountingProvider(Size streamSize = {1920, 1080}) : mStreamSize(streamSize) {}

    Size getStreamSize() override { return mStreamSize; }
    void releaseSource(std::shared_ptr<StreamSource>, bool keepAudio) override {
        ++releases;
        lastKeepAudio = keepAudio;
    }

    std::atomic<int> releases{0};
    std::atomic<bool> lastKeepAudio{false};

private:
    const Size mStreamSize;
};

} // namespace coretest

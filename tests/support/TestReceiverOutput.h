#pragma once

// Where test_receiver writes what it receives: the events file and one set of files per stream.

#include "source/server/ClientService.h"
#include "source/server/StreamService.h"
#include "source/server/StreamServiceManager.h"

#include <atomic>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

namespace testreceiver {

class Output {
public:
    explicit Output(const std::string& folder) : mFolder(folder) {
        mEvents.open(mFolder + "/events.log", std::ios::app);
    }

    template <typename... Values> void event(const Values&... values) {
        std::ostringstream line;
        bool first = true;
        ((line << (first ? "" : " ") << values, first = false), ...);
        std::lock_guard<std::mutex> lock(mMutex);
        mEvents << line.str() << std::endl;
    }

    std::string path(const std::string& name) const { return mFolder + "/" + name; }

private:
    std::string mFolder;
    std::mutex mMutex;
    std::ofstream mEvents;
};

// Where one stream's data goes: the frame and chunk files of the stream, appended across restarts.
class StreamRecorder : public PLX::StreamService::VideoDataListener, public PLX::StreamService::AudioDataListener {
public:
    StreamRecorder(Output& output, uint32_t clientId, uint32_t streamId) : mOutput(output) {
        const std::string stem = std::to_string(clientId) + "-" + std::to_string(streamId);
        mVideo.open(output.path("video-" + stem + ".h264"), std::ios::binary | std::ios::app);
        mFrames.open(output.path("video-" + stem + ".frames"), std::ios::app);
        mAudio.open(output.path("audio-" + stem + ".pcm"), std::ios::binary | std::ios::app);
        mChunks.open(output.path("audio-" + stem + ".chunks"), std::ios::app);
        mClientId = clientId;
        mStreamId = streamId;
    }

    void onStreamServiceVideoConfigChanged(PLX::StreamService*, uint32_t codec, uint32_t width, uint32_t height,
                                           uint32_t) override {
        mOutput.event("video-config", mClientId, mStreamId, codec, width, height);
    }
    void onStreamServiceVideoData(PLX::StreamService*, uint64_t timestamp, bool keyFrame, const uint8_t* data,
                                  int length) override {
        mVideo.write(reinterpret_cast<const char*>(data), length);
        mVideo.flush();
        mFrames << timestamp << ' ' << (keyFrame ? 1 : 0) << ' ' << length << std::endl;
    }
    void onStreamServiceVideoDataEnded(PLX::StreamService*) override {
        mOutput.event("video-ended", mClientId, mStreamId);
    }
    void onStreamServiceVideoDataTimeout(PLX::StreamService*) override {}
    void onStreamServiceVideoDataError(PLX::StreamService*, int code) override {
        mOutput.event("video-error", mClientId, mStreamId, code);
    }
    void onStreamServiceAudioData(PLX::StreamService*, uint64_t timestamp, const uint8_t* data, int length) override {
        mAudio.write(reinterpret_cast<const char*>(data), length);
        mAudio.flush();
        mChunks << timestamp << ' ' << length << std::endl;
    }
    void onStreamServiceAudioDataEnded(PLX::StreamService*) override {
        mOutput.event("audio-ended", mClientId, mStreamId);
    }
    void onStreamServiceAudioDataTimeout(PLX::StreamService*) override {}
    void onStreamServiceAudioDataError(PLX::StreamService*, int code) override {
        mOutput.event("audio-error", mClientId, mStreamId, code);
    }

private:
    Output& mOutput;
    uint32_t mClientId = 0;
    uint32_t mStreamId = 0;
    std::ofstream mVideo;
    std::ofstream mFrames;
    std::ofstream mAudio;
    std::ofstream mChunks;
};

// The manager with the sender's images written out before they go on to the moderator.
class RecordingManager : public PLX::StreamServiceManager {
public:
    explicit RecordingManager(Output& output) : mOutput(output) {}

protected:
    void relayImage(PLX::ClientService* client, uint8_t flags, uint64_t timestamp, const uint8_t* data,
                    int length) override {
        const int number = ++mImages;
        const uint32_t clientId = client->getClientId();
        std::ofstream file(mOutput.path("image-" + std::to_string(clientId) + "-" + std::to_string(number) + ".bin"),
                           std::ios::binary);
        file.write(reinterpret_cast<const char*>(data), length);
        file.close();
        mOutput.event("image", clientId, number, length);
        PLX::StreamServiceManager::relayImage(client, flags, timestamp, data, length);
    }

private:
    Output& mOutput;
    std::atomic<int> mImages{0};
};

} // namespace testreceiver

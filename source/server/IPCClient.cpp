#include "source/server/IPCClient.h"

#include "source/Utils/ErrorCode.h"
#include "source/server/IPCServer.h"

namespace PLX {

IPCClient::IPCClient() {
    mVideoParams.maximumPacketSize = IPCServer::kVideoMaximumPacketSize;
    mAudioParams.maximumPacketSize = IPCServer::kAudioMaximumPacketSize;
}

IPCClient::~IPCClient() {
    close();
}

int IPCClient::open() {
    {
        std::lock_guard<std::mutex> lock(mVideoMutex);
        if (!mVideoChannel) {
            mVideoChannel = std::make_unique<VideoChannel>();
        }
        const int result = mVideoChannel->open(this, kHost, kPort, kClientId, kStreamId, &mVideoParams);
        if (result != eErrorCodeSuccess) {
            return result;
        }
    }
    std::lock_guard<std::mutex> lock(mAudioMutex);
    if (!mAudioChannel) {
        mAudioChannel = std::make_unique<AudioChannel>();
    }
    return mAudioChannel->open(this, kHost, kPort, kClientId, kStreamId, &mAudioParams);
}

void IPCClient::close() {
    {
        std::lock_guard<std::mutex> lock(mVideoMutex);
        mVideoChannel.reset();
    }
    std::lock_guard<std::mutex> lock(mAudioMutex);
    mAudioChannel.reset();
}

int IPCClient::sendVideo(uint64_t timestamp, uint8_t flags, uint32_t width, uint32_t height, uint32_t codec,
                         const uint8_t* data, int length) {
    std::lock_guard<std::mutex> lock(mVideoMutex);
    if (!mVideoChannel) {
        return eErrorCodeNotInitialized;
    }
    const bool keyFrame = (flags & kDataPacketFlagKeyFrame) != 0;
    return mVideoChannel->sendVideoData(timestamp, keyFrame, width, height, codec, data, length, 0);
}

int IPCClient::sendAudio(uint64_t timestamp, const uint8_t* data, int length) {
    std::lock_guard<std::mutex> lock(mAudioMutex);
    if (!mAudioChannel) {
        return eErrorCodeNotInitialized;
    }
    return mAudioChannel->sendAudioData(timestamp, data, length);
}

} // namespace PLX

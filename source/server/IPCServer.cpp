#include "source/server/IPCServer.h"

#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"
#include "source/transport/ChannelHandshake.h"

namespace PLX {

namespace {

const void* self(const void* object) {
    return object;
}

// Unenciphered parameters: the link never leaves the machine.
DataChannelParams localParams(int maximumPacketSize) {
    DataChannelParams params;
    params.encryptionType = 0;
    params.maximumPacketSize = maximumPacketSize;
    return params;
}

} // namespace

IPCServer::IPCServer(uint16_t port)
    : TCPServer(port), mVideoParams(localParams(kVideoMaximumPacketSize)),
      mAudioParams(localParams(kAudioMaximumPacketSize)) {}

IPCServer::~IPCServer() {
    IPCServer::close();
}

int IPCServer::open(VideoListener* videoListener, AudioListener* audioListener) {
    {
        std::lock_guard<std::mutex> lock(mVideoListenerMutex);
        mVideoListener = videoListener;
    }
    {
        std::lock_guard<std::mutex> lock(mAudioListenerMutex);
        mAudioListener = audioListener;
    }
    {
        std::lock_guard<std::mutex> lock(mServiceMutex);
        mClosing = false;
    }
    // The link is local: nothing outside this machine may connect to it.
    return TCPServer::open(kAddress, this);
}

void IPCServer::close() {
    {
        // Channels that arrive from now on are left to the TCP server, which closes them.
        std::lock_guard<std::mutex> lock(mServiceMutex);
        mClosing = true;
    }
    releaseVideoService();
    releaseAudioService();
    TCPServer::close();
}

void IPCServer::releaseVideoService() {
    std::unique_ptr<VideoChannelService> service;
    {
        std::lock_guard<std::mutex> lock(mServiceMutex);
        service = std::move(mVideoService);
    }
}

void IPCServer::releaseAudioService() {
    std::unique_ptr<AudioChannelService> service;
    {
        std::lock_guard<std::mutex> lock(mServiceMutex);
        service = std::move(mAudioService);
    }
}

void IPCServer::onTCPServerChannelCreated(TCPServer*, std::unique_ptr<ChannelService>& channel) {
    const int type = channel->getType();
    if (type == eChannelTypeVideo) {
        releaseVideoService();
        std::unique_ptr<VideoChannelService> video(static_cast<VideoChannelService*>(channel.release()));
        video->start(this, &mVideoParams);
        std::lock_guard<std::mutex> lock(mServiceMutex);
        if (!mClosing) {
            mVideoService = std::move(video);
        } else {
            channel = std::move(video);
        }
    } else if (type == eChannelTypeAudio) {
        releaseAudioService();
        std::unique_ptr<AudioChannelService> audio(static_cast<AudioChannelService*>(channel.release()));
        audio->start(this, &mAudioParams);
        std::lock_guard<std::mutex> lock(mServiceMutex);
        if (!mClosing) {
            mAudioService = std::move(audio);
        } else {
            channel = std::move(audio);
        }
    } else {
        // Nothing here serves another kind: the TCP server closes it rather than leaving it open and unowned.
        logger().log(Logger::kLevelWarning, "IPCServer %p: CHANNEL TYPE %d NOT SERVED.", self(this), type);
    }
}

void IPCServer::onTCPServerError(TCPServer*, int) {}

template <typename Report> void IPCServer::toVideo(Report report) {
    std::lock_guard<std::mutex> lock(mVideoListenerMutex);
    if (mVideoListener != nullptr) {
        report(mVideoListener);
    }
}

template <typename Report> void IPCServer::toAudio(Report report) {
    std::lock_guard<std::mutex> lock(mAudioListenerMutex);
    if (mAudioListener != nullptr) {
        report(mAudioListener);
    }
}

void IPCServer::onVideoChannelServiceConfigChanged(VideoChannelService*, uint32_t codec, uint32_t width,
                                                   uint32_t height, uint32_t) {
    toVideo([&](VideoListener* listener) { listener->onIPCVideoConfigChanged(codec, width, height); });
}

void IPCServer::onVideoChannelServiceData(VideoChannelService*, uint64_t timestamp, bool keyFrame, const uint8_t* data,
                                          int length) {
    toVideo([&](VideoListener* listener) { listener->onIPCVideoData(timestamp, keyFrame, data, length); });
}

void IPCServer::onVideoChannelServiceDataEnded(VideoChannelService*) {
    toVideo([](VideoListener* listener) { listener->onIPCVideoDataEnded(); });
}

void IPCServer::onVideoChannelServiceReadTimeout(VideoChannelService*) {}

void IPCServer::onVideoChannelServiceError(VideoChannelService*, int error) {
    toVideo([error](VideoListener* listener) { listener->onIPCVideoError(error); });
}

void IPCServer::onVideoChannelServiceAckTimeout(VideoChannelService*, uint32_t serial) {
    toVideo([serial](VideoListener* listener) { listener->onIPCVideoAckTimeout(serial); });
}

void IPCServer::onVideoChannelServiceAckReady(VideoChannelService*, uint32_t serial) {
    toVideo([serial](VideoListener* listener) { listener->onIPCVideoAckReady(serial); });
}

void IPCServer::onAudioChannelServiceData(AudioChannelService*, uint64_t timestamp, const uint8_t* data, int length) {
    toAudio([&](AudioListener* listener) { listener->onIPCAudioData(timestamp, data, length); });
}

void IPCServer::onAudioChannelServiceDataEnded(AudioChannelService*) {
    toAudio([](AudioListener* listener) { listener->onIPCAudioDataEnded(); });
}

void IPCServer::onAudioChannelServiceReadTimeout(AudioChannelService*) {}

void IPCServer::onAudioChannelServiceError(AudioChannelService*, int error) {
    toAudio([error](AudioListener* listener) { listener->onIPCAudioError(error); });
}

} // namespace PLX

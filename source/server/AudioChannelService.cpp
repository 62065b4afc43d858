#include "source/server/AudioChannelService.h"

#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"
#include "source/transport/ChannelHandshake.h"

namespace PLX {

namespace {

const void* self(const void* object) {
    return object;
}

Logger& logger() {
    return Logger::getInstance();
}

} // namespace

AudioChannelService::AudioChannelService() : DataChannelService(eChannelTypeAudio) {}

AudioChannelService::~AudioChannelService() {
    AudioChannelService::close();
    logger().log(Logger::kLevelInfo, "AudioChannelService %p: RELEASED.", self(this));
}

int AudioChannelService::open(uint32_t clientId, uint32_t streamId, TCPClientService* service, TCPServer* server) {
    if (service == nullptr || server == nullptr) {
        return eErrorCodeInvalid;
    }
    const int result = DataChannelService::open(clientId, streamId, service, server);
    if (result != eErrorCodeSuccess) {
        logger().log(Logger::kLevelError, "AudioChannelService %p: OPEN FAILED. (%d)", self(this), result);
        return result;
    }
    mClosed = false;
    logger().log(Logger::kLevelInfo, "AudioChannelService %p: OPENED. (%p, %u)", self(this), getConnection(),
                 service->getId());
    return eErrorCodeSuccess;
}

int AudioChannelService::start(Listener* listener, const DataChannelParams* params) {
    if (listener == nullptr || params == nullptr) {
        return eErrorCodeInvalid;
    }
    if (mListener != nullptr) {
        return eErrorCodeBusy;
    }
    mListener = listener;
    mReceivedBytes = 0;
    const int result = DataChannelService::start(this, params);
    if (result != eErrorCodeSuccess) {
        logger().log(Logger::kLevelError, "AudioChannelService %p: START FAILED. (%d)", self(this), result);
        return result;
    }
    logger().log(Logger::kLevelInfo, "AudioChannelService %p: STARTED.", self(this));
    return eErrorCodeSuccess;
}

void AudioChannelService::preStop() {
    DataChannelService::preStop();
    logger().log(Logger::kLevelInfo, "AudioChannelService %p: PRE-STOPPED.", self(this));
}

void AudioChannelService::stop() {
    DataChannelService::stop();
    mListener = nullptr;
    logger().log(Logger::kLevelInfo, "AudioChannelService %p: STOPPED.", self(this));
}

void AudioChannelService::close() {
    DataChannelService::close();
    logger().log(Logger::kLevelInfo, "AudioChannelService %p: CLOSED.", self(this));
}

int AudioChannelService::sendAudio(uint64_t timestamp, const uint8_t* data, int length) {
    const int result = sendPacket(kDataPacketContentData, kDataPacketFlagKeyFrame, timestamp, data, length, 0);
    if (result != eErrorCodeSuccess) {
        logger().log(Logger::kLevelError, "AudioChannelService %p: send audio failed. (%d)", self(this), result);
    }
    return result;
}

void AudioChannelService::onDataChannelServiceDataReady(DataChannelService*, uint8_t content, uint8_t flags,
                                                        uint64_t timestamp, const uint8_t* data, int length) {
    if (mReceivedBytes == 0) {
        logger().log(Logger::kLevelInfo, "AudioChannel %p: DATA READY: C=0x%02X, F=0x%02X T=%llu N=%d", self(this),
                     content, flags, static_cast<unsigned long long>(timestamp), length);
    }
    mReceivedBytes += static_cast<uint64_t>(length);
    if (content == kDataPacketContentEnd) {
        mClosed = true;
        mListener->onAudioChannelServiceDataEnded(this);
    } else if (content != kDataPacketContentData) {
        mListener->onAudioChannelServiceError(this, eErrorCodeInvalid);
    } else if (mClosed.load()) {
        mListener->onAudioChannelServiceError(this, eErrorCodeFault);
    } else {
        mListener->onAudioChannelServiceData(this, timestamp, data, length);
    }
}

void AudioChannelService::onDataChannelServiceReadTimeout(DataChannelService*) {}

void AudioChannelService::onDataChannelServiceError(DataChannelService*, int error) {
    logger().log(Logger::kLevelError, "AudioChannelService %p: ERROR: %d", self(this), error);
    if (mListener != nullptr) {
        mListener->onAudioChannelServiceError(this, error);
    }
}

} // namespace PLX

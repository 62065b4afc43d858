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

const DataChannelService::KindLines AudioChannelService::kLines = {
    "AudioChannelService %p: OPENED. (%p, %u)", "AudioChannelService %p: OPEN FAILED. (%d)",
    "AudioChannelService %p: STARTED.",         "AudioChannelService %p: START FAILED. (%d)",
    "AudioChannelService %p: PRE-STOPPED.",     "AudioChannelService %p: STOPPED.",
    "AudioChannelService %p: CLOSED.",          "AudioChannelService %p: RELEASED.",
    "AudioChannelService %p: ERROR: %d",
};

AudioChannelService::AudioChannelService() : DataChannelService(eChannelTypeAudio, &kLines) {}

AudioChannelService::~AudioChannelService() {
    releaseKind();
}

int AudioChannelService::start(Listener* listener, const DataChannelParams* params) {
    if (mListener == nullptr) {
        mReceivedBytes = 0;
    }
    return startKind(mListener, listener, params, this);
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
    reportError(error);
    if (mListener != nullptr) {
        mListener->onAudioChannelServiceError(this, error);
    }
}

} // namespace PLX

#include "source/transport/AudioChannel.h"

#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"

namespace PLX {

namespace {

// Log lines name the object by its address.
const void* self(const void* object) {
    return object;
}

Logger& logger() {
    return Logger::getInstance();
}

} // namespace

AudioChannel::AudioChannel() : DataChannel(eChannelTypeAudio) {}

AudioChannel::~AudioChannel() {
    AudioChannel::close();
    logger().log(Logger::kLevelInfo, "AudioChannel %p: RELEASED.", self(this));
}

int AudioChannel::open(Listener* listener, const char* host, uint16_t port, uint32_t id1, uint32_t id2,
                       const DataChannelParams* params) {
    if (!hasOpenArguments(listener, host, port)) {
        return eErrorCodeInvalid;
    }
    if (mListener != nullptr) {
        return eErrorCodeBusy;
    }
    mListener = listener;
    mBytesReceived = 0;
    const int result = DataChannel::open(this, host, port, id1, id2, params);
    if (result != eErrorCodeSuccess) {
        logger().log(Logger::kLevelError, "AudioChannel %p: OPEN FAILED. (%d)", self(this), result);
        close();
        return result;
    }
    logger().log(Logger::kLevelInfo, "AudioChannel %p: OPENED. (%u, %u)", self(this), id1, id2);
    return eErrorCodeSuccess;
}

void AudioChannel::close() {
    mEnded = true;
    DataChannel::close();
    mListener = nullptr;
    logger().log(Logger::kLevelInfo, "AudioChannel %p: CLOSED.", self(this));
}

int AudioChannel::sendAudioData(uint64_t timestamp, const uint8_t* data, int length) {
    const int result = sendPacket(kDataPacketContentData, kDataPacketFlagKeyFrame, timestamp, data, length, 0);
    if (result != eErrorCodeSuccess) {
        logger().log(Logger::kLevelError, "AudioChannel %p: SEND AUDIO FAILED. (%d)", self(this), result);
    }
    return result;
}

void AudioChannel::onDataChannelHandshakeFailed(DataChannel*, int error) {
    logger().log(Logger::kLevelError, "AudioChannel %p: HANDSHAKE FAILED. (%d)", self(this), error);
    mListener->onAudioChannelHandshakeFailed(this, error);
}

void AudioChannel::onDataChannelHandshakeDone(DataChannel*) {
    logger().log(Logger::kLevelInfo, "AudioChannel %p: HANDSHAKE DONE.", self(this));
    // Before the read thread starts, so the first packet is not taken for one after the end.
    mEnded = false;
    mListener->onAudioChannelHandshakeDone(this);
}

void AudioChannel::onDataChannelConnectionFailed(DataChannel*, int error) {
    logger().log(Logger::kLevelError, "AudioChannel %p: OPEN FAILED. (%d)", self(this), error);
    mListener->onAudioChannelConnectionFailed(this, error);
}

void AudioChannel::onDataChannelConnected(DataChannel*) {
    logger().log(Logger::kLevelInfo, "AudioChannel %p: OPENED. (%p)", self(this), getConnection());
    mListener->onAudioChannelConnected(this);
}

void AudioChannel::onDataChannelDisconnected(DataChannel*) {
    logger().log(Logger::kLevelInfo, "AudioChannel %p: CLOSED.", self(this));
    mListener->onAudioChannelDisconnected(this);
}

void AudioChannel::onDataChannelDataReady(DataChannel*, uint8_t content, uint8_t flags, uint64_t timestamp,
                                          const uint8_t* data, int length) {
    if (mBytesReceived == 0) {
        logger().log(Logger::kLevelInfo, "AudioChannel %p: DATA READY: C=0x%02X, F=0x%02X T=%llu N=%d", self(this),
                     content, flags, static_cast<unsigned long long>(timestamp), length);
    }
    mBytesReceived += static_cast<uint64_t>(length);
    if (content == kDataPacketContentData) {
        if (mEnded.load()) {
            mListener->onAudioChannelError(this, eErrorCodeFault);
        } else {
            mListener->onAudioChannelData(this, timestamp, data, length);
        }
    } else if (content == kDataPacketContentEnd) {
        mEnded = true;
        mListener->onAudioChannelDataEnded(this);
    } else {
        mListener->onAudioChannelError(this, eErrorCodeInvalid);
    }
}

void AudioChannel::onDataChannelReadTimeout(DataChannel*) {
    mListener->onAudioChannelReadTimeout(this);
}

void AudioChannel::onDataChannelError(DataChannel*, int error) {
    logger().log(Logger::kLevelError, "AudioChannel %p: ERROR: %d.", self(this), error);
    mListener->onAudioChannelError(this, error);
}

} // namespace PLX

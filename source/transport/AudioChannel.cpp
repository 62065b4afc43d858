#include "source/transport/AudioChannel.h"

#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"

namespace PLX {

namespace {

constexpr DataChannelKindEvents<AudioChannel> kEvents = {
    .handshakeFailed = {"AudioChannel %p: HANDSHAKE FAILED. (%d)",
                        &AudioChannel::Listener::onAudioChannelHandshakeFailed},
    .handshakeDone = {"AudioChannel %p: HANDSHAKE DONE.", &AudioChannel::Listener::onAudioChannelHandshakeDone},
    .connectionFailed = {"AudioChannel %p: OPEN FAILED. (%d)", &AudioChannel::Listener::onAudioChannelConnectionFailed},
    .connected = {"AudioChannel %p: OPENED. (%p)", &AudioChannel::Listener::onAudioChannelConnected},
    .disconnected = {"AudioChannel %p: CLOSED.", &AudioChannel::Listener::onAudioChannelDisconnected},
    .readTimeout = &AudioChannel::Listener::onAudioChannelReadTimeout,
    .error = {"AudioChannel %p: ERROR: %d.", &AudioChannel::Listener::onAudioChannelError},
};

} // namespace

AudioChannel::AudioChannel() : DataChannelKind(eChannelTypeAudio, kEvents) {}

AudioChannel::~AudioChannel() {
    AudioChannel::close();
    logger().log(Logger::kLevelInfo, "AudioChannel %p: RELEASED.", self());
}

int AudioChannel::open(Listener* listener, const char* host, uint16_t port, uint32_t id1, uint32_t id2,
                       const DataChannelParams* params) {
    const int result = openKind(listener, host, port, id1, id2, params, [this] {
        mBytesReceived = 0;
        return eErrorCodeSuccess;
    });
    if (result == eErrorCodeSuccess) {
        logger().log(Logger::kLevelInfo, "AudioChannel %p: OPENED. (%u, %u)", self(), id1, id2);
    }
    return result;
}

void AudioChannel::close() {
    mEnded = true;
    DataChannel::close();
    mListener = nullptr;
    logger().log(Logger::kLevelInfo, "AudioChannel %p: CLOSED.", self());
}

int AudioChannel::sendAudioData(uint64_t timestamp, const uint8_t* data, int length) {
    const int result = sendPacket(kDataPacketContentData, kDataPacketFlagKeyFrame, timestamp, data, length, 0);
    if (result != eErrorCodeSuccess) {
        logger().log(Logger::kLevelError, "AudioChannel %p: SEND AUDIO FAILED. (%d)", self(), result);
    }
    return result;
}

void AudioChannel::onDataChannelDataReady(DataChannel*, uint8_t content, uint8_t flags, uint64_t timestamp,
                                          const uint8_t* data, int length) {
    if (mBytesReceived == 0) {
        logger().log(Logger::kLevelInfo, "AudioChannel %p: DATA READY: C=0x%02X, F=0x%02X T=%llu N=%d", self(), content,
                     flags, static_cast<unsigned long long>(timestamp), length);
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

} // namespace PLX

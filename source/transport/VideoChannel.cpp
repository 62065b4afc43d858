#include "source/transport/VideoChannel.h"

#include "source/Utils/Clock.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"
#include "source/transport/LittleEndian.h"

#include <cstring>

namespace PLX {

namespace {

// Serial numbers run from 1 to 4294967295 and start again at 1; 0 is never used.
uint32_t nextSerial(uint32_t serial) {
    return serial == UINT32_MAX ? 1 : serial + 1;
}

constexpr DataChannelKindEvents<VideoChannel> kEvents = {
    .handshakeFailed = {"VideoChannel %p: HANDSHAKE FAILED. (%d)",
                        &VideoChannel::Listener::onVideoChannelHandshakeFailed,
                        "DataChannel::Listener::onDataChannelHandshakeFailed() %p: %d"},
    .handshakeDone = {"VideoChannel %p: HANDSHAKE DONE.", &VideoChannel::Listener::onVideoChannelHandshakeDone,
                      "DataChannel::Listener::onDataChannelHandshakeDone() %p"},
    .connectionFailed = {"VideoChannel %p: OPEN FAILED. (%d)", &VideoChannel::Listener::onVideoChannelConnectionFailed,
                         "DataChannel::Listener::onDataChannelConnectionFailed() %p %d"},
    .connected = {"VideoChannel %p: OPENED. (%p)", &VideoChannel::Listener::onVideoChannelConnected,
                  "DataChannel::Listener::onDataChannelConnected() %p"},
    .disconnected = {"VideoChannel %p: CLOSED.", &VideoChannel::Listener::onVideoChannelDisconnected,
                     "DataChannel::Listener::onDataChannelDisconnected() %p"},
    .readTimeout = &VideoChannel::Listener::onVideoChannelReadTimeout,
    .error = {"VideoChannel %p: ERROR: %d.", &VideoChannel::Listener::onVideoChannelError},
};

} // namespace

VideoChannel::VideoChannel() : DataChannelKind(eChannelTypeVideo, kEvents) {}

VideoChannel::~VideoChannel() {
    VideoChannel::close();
    logger().log(Logger::kLevelInfo, "VideoChannel %p: RELEASED.", self());
}

int VideoChannel::open(Listener* listener, const char* host, uint16_t port, uint32_t id1, uint32_t id2,
                       const DataChannelParams* params) {
    const int result = openKind(listener, host, port, id1, id2, params, [this] {
        mBytesReceived = 0;
        return eErrorCodeSuccess;
    });
    if (result == eErrorCodeSuccess) {
        logger().log(Logger::kLevelInfo, "VideoChannel %p: OPENED. (%u, %u) ack:%d", self(), id1, id2,
                     mAckMode.load() ? 1 : 0);
    }
    return result;
}

void VideoChannel::close() {
    mEnded = true;
    // A sender waiting for an acknowledgement returns at once.
    mAckCondition.signal();
    DataChannel::close();
    mListener = nullptr;
    logger().log(Logger::kLevelInfo, "VideoChannel %p: CLOSED.", self());
}

int VideoChannel::sendVideoData(uint64_t timestamp, bool keyFrame, uint32_t width, uint32_t height, uint32_t codec,
                                const uint8_t* data, int length, uint32_t fourth) {
    const uint32_t config[4] = {codec, width, height, fourth};
    if (std::memcmp(config, mLastConfig, sizeof(config)) != 0) {
        const int result = sendConfig(timestamp, config);
        if (result != eErrorCodeSuccess) {
            // The last configuration stays, so the next frame tries again.
            logger().log(Logger::kLevelError, "VideoChannel %p: SEND VIDEO FAILED. (%d)", self(), result);
            return result;
        }
        std::memcpy(mLastConfig, config, sizeof(config));
    }
    const bool acknowledged = mAckMode.load();
    uint8_t flags = keyFrame ? kDataPacketFlagKeyFrame : 0;
    if (acknowledged) {
        flags |= kDataPacketFlagSerial;
    }
    const int result =
        sendPacket(kDataPacketContentData, flags, timestamp, data, length, acknowledged ? mSerial.load() : 0);
    if (result != eErrorCodeSuccess) {
        logger().log(Logger::kLevelError, "VideoChannel %p: SEND VIDEO FAILED. (%d)", self(), result);
        return result;
    }
    if (acknowledged) {
        // The serial number advances when the acknowledgement arrives, so after a time-out the next frame carries
        // the same number again.
        const uint32_t start = uptimeMs();
        mAckCondition.waitFor(kAckTimeoutMs);
        Listener* listener = mListener.load();
        if (listener != nullptr && uptimeMs() - start >= kAckTimeoutMs) {
            listener->onVideoChannelAckTimeout(this, mSerial.load());
        }
    }
    return eErrorCodeSuccess;
}

int VideoChannel::sendConfig(uint64_t timestamp, const uint32_t (&config)[4]) {
    uint8_t payload[kConfigSize];
    for (int i = 0; i < 4; ++i) {
        writeLittleEndian<uint32_t>(payload + 4 * i, config[i]);
    }
    return sendPacket(kDataPacketContentVideoConfig, kDataPacketFlagKeyFrame, timestamp, payload, kConfigSize, 0);
}

void VideoChannel::prepareReading() {
    std::memset(mLastConfig, 0, sizeof(mLastConfig));
    mSerial = 1;
    mAckMode = (getHandshakeFlags() & kHandshakeFlagAcknowledged) != 0;
}

void VideoChannel::onDataChannelDataReady(DataChannel*, uint8_t content, uint8_t flags, uint64_t timestamp,
                                          const uint8_t* data, int length) {
    if (mBytesReceived == 0) {
        logger().logCallback("DataChannel::Listener::onDataChannelDataReady() %p", self());
        logger().log(Logger::kLevelInfo, "VideoChannel %p: DATA READY: C=0x%02X, F=0x%02X T=%llu N=%d", self(), content,
                     flags, static_cast<unsigned long long>(timestamp), length);
    }
    mBytesReceived += static_cast<uint64_t>(length);
    if (content == kDataPacketContentData) {
        frameArrived(flags, timestamp, data, length);
    } else if (content == kDataPacketContentEnd) {
        mEnded = true;
        mListener.load()->onVideoChannelDataEnded(this);
    } else if ((content & 0x01) != 0) {
        // Any odd content is a configuration; only codec, width and height are read.
        if (length >= 12) {
            mListener.load()->onVideoChannelConfigChanged(this, readLittleEndian<uint32_t>(data),
                                                          readLittleEndian<uint32_t>(data + 4),
                                                          readLittleEndian<uint32_t>(data + 8));
        } else {
            mListener.load()->onVideoChannelError(this, eErrorCodeInvalid);
        }
    } else if (content == kDataPacketContentAck) {
        ackArrived(data, length);
    } else {
        mListener.load()->onVideoChannelError(this, eErrorCodeInvalid);
    }
}

void VideoChannel::frameArrived(uint8_t flags, uint64_t timestamp, const uint8_t* data, int length) {
    if (mEnded.load()) {
        mListener.load()->onVideoChannelError(this, eErrorCodeFault);
        return;
    }
    const bool keyFrame = (flags & kDataPacketFlagKeyFrame) != 0;
    if (!mAckMode.load()) {
        mListener.load()->onVideoChannelData(this, timestamp, keyFrame, data, length);
        return;
    }
    // An acknowledged frame must begin with its serial block; one without it cannot be acknowledged.
    if ((flags & kDataPacketFlagSerial) == 0 || length < kDataPacketSerialBlockSize) {
        mListener.load()->onVideoChannelError(this, eErrorCodeInvalid);
        return;
    }
    mListener.load()->onVideoChannelData(this, timestamp, keyFrame, data + kDataPacketSerialBlockSize,
                                         length - kDataPacketSerialBlockSize);
    const uint32_t serial = readLittleEndian<uint32_t>(data);
    if (serial == 1) {
        logger().log(Logger::kLevelInfo, "VideoChannel %p: received the first frame", self());
    }
    uint8_t ack[kAckSize] = {};
    writeLittleEndian<uint32_t>(ack, serial);
    const int result = sendPacket(kDataPacketContentAck, 0, timestamp, ack, kAckSize, 0);
    if (result != eErrorCodeSuccess) {
        logger().log(Logger::kLevelError, "VideoChannel %p: SEND VIDEO FAILED. (%d)", self(), result);
    }
}

void VideoChannel::ackArrived(const uint8_t* data, int length) {
    // Only the serial number is read, and it must be there.
    if (length < 4) {
        mListener.load()->onVideoChannelError(this, eErrorCodeInvalid);
        return;
    }
    const uint32_t serial = readLittleEndian<uint32_t>(data);
    if (serial == 1) {
        logger().log(Logger::kLevelInfo, "VideoChannel %p: received the first ack", self());
    }
    const uint32_t expected = mSerial.load();
    if (serial != expected) {
        // Out of step: the receiver's number is taken as the truth.
        logger().log(Logger::kLevelWarning, "VideoChannel %p: serial number is wrong. need:%u recv:%u", self(),
                     expected, serial);
    }
    mListener.load()->onVideoChannelAckReady(this, serial);
    mSerial = nextSerial(serial);
    mAckCondition.signal();
}

} // namespace PLX

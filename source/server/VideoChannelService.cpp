#include "source/server/VideoChannelService.h"

#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"
#include "source/server/SignalWait.h"
#include "source/transport/ChannelHandshake.h"
#include "source/transport/LittleEndian.h"

namespace PLX {

namespace {

const void* self(const void* object) {
    return object;
}

} // namespace

const DataChannelService::KindLines VideoChannelService::kLines = {"VideoChannelService", "VideoChannelService", false};

VideoChannelService::VideoChannelService() : DataChannelServiceKind(eChannelTypeVideo, &kLines) {}

VideoChannelService::~VideoChannelService() {
    releaseKind();
}

void VideoChannelService::resetKind() {
    DataChannelServiceKind::resetKind();
    mNextSerial = 1;
    mAckMode = (getHandshakeFlags() & kHandshakeFlagExtension) != 0;
}

int VideoChannelService::sendVideo(uint64_t timestamp, uint8_t flags, uint32_t width, uint32_t height, uint32_t codec,
                                   const uint8_t* data, int length) {
    if (codec != mLastCodec || width != mLastWidth || height != mLastHeight) {
        uint8_t config[kConfigSize];
        writeLittleEndian<uint32_t>(config, codec);
        writeLittleEndian<uint32_t>(config + 4, width);
        writeLittleEndian<uint32_t>(config + 8, height);
        const int result =
            sendPacket(kDataPacketContentVideoConfig, kDataPacketFlagKeyFrame, timestamp, config, kConfigSize, 0);
        if (result != eErrorCodeSuccess) {
            logger().log(Logger::kLevelError, "VideoChannelService %p: send video failed. (%d)", self(this), result);
            return result;
        }
        mLastCodec = codec;
        mLastWidth = width;
        mLastHeight = height;
    }
    const bool acknowledged = mAckMode.load();
    const uint8_t frameFlags = acknowledged ? static_cast<uint8_t>(flags | kDataPacketFlagSerial) : flags;
    const int result = sendPacket(kDataPacketContentData, frameFlags, timestamp, data, length, mNextSerial.load());
    if (result != eErrorCodeSuccess) {
        logger().log(Logger::kLevelError, "VideoChannelService %p: send video failed. (%d)", self(this), result);
        return result;
    }
    if (acknowledged && !waitForSignal(mAckCondition, kAckTimeoutMs) && mListener != nullptr) {
        mListener->onVideoChannelServiceAckTimeout(this, mNextSerial.load());
    }
    return eErrorCodeSuccess;
}

void VideoChannelService::onKindPacket(uint8_t content, uint8_t flags, uint64_t timestamp, const uint8_t* data,
                                       int length) {
    Listener* listener = mListener;
    if (content != kDataPacketContentEnd && (content & kDataPacketContentVideoConfig) != 0) {
        if (length < kConfigSize) {
            listener->onVideoChannelServiceError(this, eErrorCodeInvalid);
            return;
        }
        const uint32_t fourth = length >= kConfigWithFourthSize ? readLittleEndian<uint32_t>(data + 12) : 0;
        listener->onVideoChannelServiceConfigChanged(this, readLittleEndian<uint32_t>(data),
                                                     readLittleEndian<uint32_t>(data + 4),
                                                     readLittleEndian<uint32_t>(data + 8), fourth);
    } else if (content == kDataPacketContentAck) {
        ackReceived(listener, data, length);
    } else if (!screened(content)) {
        frameReceived(listener, timestamp, flags, data, length);
    }
}

void VideoChannelService::frameReceived(Listener* listener, uint64_t timestamp, uint8_t flags, const uint8_t* data,
                                        int length) {
    const bool keyFrame = (flags & kDataPacketFlagKeyFrame) != 0;
    if (!mAckMode.load()) {
        listener->onVideoChannelServiceData(this, timestamp, keyFrame, data, length);
        return;
    }
    // In acknowledged mode the payload must begin with the serial block; a shorter one is refused, never passed
    // on with a negative length.
    if (length < kDataPacketSerialBlockSize) {
        listener->onVideoChannelServiceError(this, eErrorCodeInvalid);
        return;
    }
    const uint32_t serial = readLittleEndian<uint32_t>(data);
    listener->onVideoChannelServiceData(this, timestamp, keyFrame, data + kDataPacketSerialBlockSize,
                                        length - kDataPacketSerialBlockSize);
    uint8_t ack[kAckSize] = {};
    writeLittleEndian<uint32_t>(ack, serial);
    const int result = sendPacket(kDataPacketContentAck, 0, timestamp, ack, kAckSize, 0);
    if (serial == 1) {
        logger().log(Logger::kLevelInfo, "VideoChannelService %p: received the first frame", self(this));
    }
    if (result != eErrorCodeSuccess) {
        logger().log(Logger::kLevelError, "VideoChannelService %p: SEND VIDEO FAILED. (%d)", self(this), result);
    }
}

void VideoChannelService::ackReceived(Listener* listener, const uint8_t* data, int length) {
    if (length < static_cast<int>(sizeof(uint32_t))) {
        listener->onVideoChannelServiceError(this, eErrorCodeInvalid);
        return;
    }
    const uint32_t serial = readLittleEndian<uint32_t>(data);
    if (serial == 1) {
        logger().log(Logger::kLevelInfo, "VideoChannelService %p: received the first ack", self(this));
    }
    const uint32_t expected = mNextSerial.load();
    if (serial != expected) {
        logger().log(Logger::kLevelWarning, "VideoChannelService %p: serial number is wrong. need:%u recv:%u",
                     self(this), expected, serial);
    }
    listener->onVideoChannelServiceAckReady(this, serial);
    const uint32_t next = serial + 1;
    mNextSerial = next == 0 ? 1 : next;
    mAckCondition.signal();
}

void VideoChannelService::onKindError(int error) {
    if (mListener != nullptr) {
        mListener->onVideoChannelServiceError(this, error);
    }
}

} // namespace PLX

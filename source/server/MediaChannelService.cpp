#include "source/server/MediaChannelService.h"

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

const DataChannelService::KindLines MediaChannelService::kLines = {
    "MediaChannelService %p: opened. (%p, %u)", "MediaChannelService %p: open failed. (%d)",
    "MediaChannelService %p: started.",         "MediaChannelService %p: start failed. (%d)",
    "MediaChannelService %p: pre-stopped.",     "MediaChannelService %p: stopped.",
    "MediaChannelService %p: closed.",          "MediaChannelService %p: released.",
    "MediaChannelService %p: error: %d",
};

MediaChannelService::MediaChannelService() : DataChannelService(eChannelTypeMedia, &kLines) {}

MediaChannelService::~MediaChannelService() {
    releaseKind();
}

void MediaChannelService::resetKind() {
    mClosed = false;
    mFirstPacketLogged = false;
}

int MediaChannelService::sendImage(uint8_t flags, uint64_t timestamp, const uint8_t* data, int length) {
    const int result = sendPacket(kDataPacketContentData, flags, timestamp, data, length, 0);
    if (result != eErrorCodeSuccess) {
        logger().log(Logger::kLevelError, "MediaChannelService %p: send image failed. (%d)", self(this), result);
    }
    return result;
}

void MediaChannelService::onDataChannelServiceDataReady(DataChannelService*, uint8_t content, uint8_t flags,
                                                        uint64_t timestamp, const uint8_t* data, int length) {
    if (!mFirstPacketLogged) {
        mFirstPacketLogged = true;
        logger().log(Logger::kLevelInfo, "MediaChannelService %p: data ready: c=0x%02X, f=0x%02X t=%llu n=%d",
                     self(this), content, flags, static_cast<unsigned long long>(timestamp), length);
    }
    if (content == kDataPacketContentEnd) {
        mClosed = true;
        mListener->onMediaChannelServiceDataEnded(this);
    } else if (content != kDataPacketContentData) {
        mListener->onMediaChannelServiceError(this, eErrorCodeInvalid);
    } else if (mClosed.load()) {
        mListener->onMediaChannelServiceError(this, eErrorCodeFault);
    } else if (length > 0 && data[0] <= kMaxImageKind) {
        mListener->onMediaChannelServiceImageData(this, flags, timestamp, data, length);
    }
}

void MediaChannelService::onDataChannelServiceReadTimeout(DataChannelService*) {}

void MediaChannelService::onDataChannelServiceError(DataChannelService*, int error) {
    reportError(error);
    if (mListener != nullptr) {
        mListener->onMediaChannelServiceError(this, error);
    }
}

} // namespace PLX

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

MediaChannelService::MediaChannelService() : DataChannelService(eChannelTypeMedia) {}

MediaChannelService::~MediaChannelService() {
    MediaChannelService::close();
    logger().log(Logger::kLevelInfo, "MediaChannelService %p: released.", self(this));
}

int MediaChannelService::open(uint32_t clientId, uint32_t streamId, TCPClientService* service, TCPServer* server) {
    if (service == nullptr || server == nullptr) {
        return eErrorCodeInvalid;
    }
    const int result = DataChannelService::open(clientId, streamId, service, server);
    if (result != eErrorCodeSuccess) {
        logger().log(Logger::kLevelError, "MediaChannelService %p: open failed. (%d)", self(this), result);
        return result;
    }
    mClosed = false;
    mFirstPacketLogged = false;
    logger().log(Logger::kLevelInfo, "MediaChannelService %p: opened. (%p, %u)", self(this), getConnection(),
                 service->getId());
    return eErrorCodeSuccess;
}

int MediaChannelService::start(Listener* listener, const DataChannelParams* params) {
    if (listener == nullptr || params == nullptr) {
        return eErrorCodeInvalid;
    }
    if (mListener != nullptr) {
        return eErrorCodeBusy;
    }
    mListener = listener;
    const int result = DataChannelService::start(this, params);
    if (result != eErrorCodeSuccess) {
        logger().log(Logger::kLevelError, "MediaChannelService %p: start failed. (%d)", self(this), result);
        return result;
    }
    logger().log(Logger::kLevelInfo, "MediaChannelService %p: started.", self(this));
    return eErrorCodeSuccess;
}

void MediaChannelService::preStop() {
    DataChannelService::preStop();
    logger().log(Logger::kLevelInfo, "MediaChannelService %p: pre-stopped.", self(this));
}

void MediaChannelService::stop() {
    DataChannelService::stop();
    mListener = nullptr;
    logger().log(Logger::kLevelInfo, "MediaChannelService %p: stopped.", self(this));
}

void MediaChannelService::close() {
    mClosed = true;
    stop();
    DataChannelService::close();
    logger().log(Logger::kLevelInfo, "MediaChannelService %p: closed.", self(this));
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
    logger().log(Logger::kLevelError, "MediaChannelService %p: error: %d", self(this), error);
    if (mListener != nullptr) {
        mListener->onMediaChannelServiceError(this, error);
    }
}

} // namespace PLX

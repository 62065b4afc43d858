#include "source/server/MediaChannelService.h"

#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"
#include "source/transport/ChannelHandshake.h"
#include "source/transport/DataPacketHeader.h"

namespace PLX {

const DataChannelService::KindLines MediaChannelService::kLines = {"MediaChannelService", "MediaChannelService", true};

MediaChannelService::MediaChannelService() : DataChannelServiceKind(eChannelTypeMedia, &kLines) {}

MediaChannelService::~MediaChannelService() {
    releaseKind();
}

int MediaChannelService::sendImage(uint8_t flags, uint64_t timestamp, const uint8_t* data, int length) {
    const int result = sendPacket(kDataPacketContentData, flags, timestamp, data, length, 0);
    if (result != eErrorCodeSuccess) {
        logger().log(Logger::kLevelError, "MediaChannelService %p: send image failed. (%d)", static_cast<void*>(this),
                     result);
    }
    return result;
}

void MediaChannelService::onKindPacket(uint8_t content, uint8_t flags, uint64_t timestamp, const uint8_t* data,
                                       int length) {
    if (!screened(content) && length > 0 && data[0] <= kImageRecordTypeImage) {
        mListener->onMediaChannelServiceImageData(this, flags, timestamp, data, length);
    }
}

void MediaChannelService::onKindError(int error) {
    if (mListener != nullptr) {
        mListener->onMediaChannelServiceError(this, error);
    }
}

} // namespace PLX

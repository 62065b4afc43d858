#include "source/server/DataChannelServiceKind.h"

#include "source/Utils/ErrorCode.h"
#include "source/transport/DataPacketHeader.h"

namespace PLX {

void DataChannelServiceKind::resetKind() {
    mFirstPacket = true;
    mClosed = false;
}

bool DataChannelServiceKind::screened(uint8_t content) {
    if (content == kDataPacketContentEnd) {
        mClosed = true;
        onKindEnded();
    } else if (content != kDataPacketContentData) {
        onKindError(eErrorCodeInvalid);
    } else if (mClosed.load()) {
        onKindError(eErrorCodeFault);
    } else {
        return false;
    }
    return true;
}

void DataChannelServiceKind::onDataChannelServiceDataReady(DataChannelService*, uint8_t content, uint8_t flags,
                                                           uint64_t timestamp, const uint8_t* data, int length) {
    if (mFirstPacket) {
        mFirstPacket = false;
        reportFirstPacket(content, flags, timestamp, length);
    }
    onKindPacket(content, flags, timestamp, data, length);
}

void DataChannelServiceKind::onDataChannelServiceError(DataChannelService*, int error) {
    reportError(error);
    onKindError(error);
}

} // namespace PLX

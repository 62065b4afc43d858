#include "source/server/AudioChannelService.h"

#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"
#include "source/transport/ChannelHandshake.h"
#include "source/transport/DataPacketHeader.h"

namespace PLX {

const DataChannelService::KindLines AudioChannelService::kLines = {"AudioChannelService", "AudioChannel", false};

AudioChannelService::AudioChannelService() : DataChannelServiceKind(eChannelTypeAudio, &kLines) {}

AudioChannelService::~AudioChannelService() {
    releaseKind();
}

int AudioChannelService::sendAudio(uint64_t timestamp, const uint8_t* data, int length) {
    const int result = sendPacket(kDataPacketContentData, kDataPacketFlagKeyFrame, timestamp, data, length, 0);
    if (result != eErrorCodeSuccess) {
        logger().log(Logger::kLevelError, "AudioChannelService %p: send audio failed. (%d)", static_cast<void*>(this),
                     result);
    }
    return result;
}

void AudioChannelService::onKindPacket(uint8_t content, uint8_t, uint64_t timestamp, const uint8_t* data, int length) {
    if (!screened(content)) {
        mListener->onAudioChannelServiceData(this, timestamp, data, length);
    }
}

void AudioChannelService::onKindError(int error) {
    if (mListener != nullptr) {
        mListener->onAudioChannelServiceError(this, error);
    }
}

} // namespace PLX

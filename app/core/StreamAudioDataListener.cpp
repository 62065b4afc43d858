#include "app/core/StreamAudioDataListener.h"

#include "app/core/QV_RemoteView.h"
#include "source/Utils/Logger.h"

namespace {

PLX::Logger& logger() {
    return PLX::Logger::getInstance();
}

} // namespace

void StreamAudioDataListener::onStreamHandleAudioConnectionFailed(PLX::Stream* stream, int error) {
    mBridge->onStreamHandleAudioConnectionFailed(stream, error);
}

void StreamAudioDataListener::onStreamHandleAudioData(PLX::Stream* stream, uint64_t timestamp, const uint8_t* data,
                                                      int length) {
    mBridge->onStreamHandleAudioData(stream, timestamp, data, length);
}

void StreamAudioDataListener::onStreamHandleAudioDataEnded(PLX::Stream* stream) {
    logger().logCallback("PLX::Stream::AudioDataListener::onStreamHandleAudioDataEnded() #%u-%u", stream->getUCID(),
                         stream->getStreamId());
    mBridge->onStreamHandleAudioDataEnded(stream);
}

void StreamAudioDataListener::onStreamHandleAudioDataTimeout(PLX::Stream* stream) {
    logger().logCallback("PLX::Stream::AudioDataListener::onStreamHandleAudioDataTimeout() #%u-%u", stream->getUCID(),
                         stream->getStreamId());
    mBridge->onStreamHandleAudioDataTimeout(stream);
}

void StreamAudioDataListener::onStreamHandleAudioDataError(PLX::Stream* stream, int error) {
    logger().logCallback("PLX::Stream::AudioDataListener::onStreamHandleAudioDataError() #%u-%u %d", stream->getUCID(),
                         stream->getStreamId(), error);
    mBridge->onStreamHandleAudioDataError(stream, error);
}

#include "app/core/StreamVideoDataListener.h"

#include "app/core/QV_RemoteView.h"
#include "source/Utils/LogRateLimit.h"
#include "source/Utils/Logger.h"

namespace {

PLX::Logger& logger() {
    return PLX::Logger::getInstance();
}

} // namespace

void StreamVideoDataListener::onStreamHandleVideoConnectionFailed(PLX::Stream* stream, int error) {
    mBridge->onStreamHandleVideoConnectionFailed(stream, error);
}

void StreamVideoDataListener::onStreamHandleVideoConfigChanged(PLX::Stream* stream, uint32_t codec, uint32_t width,
                                                               uint32_t height) {
    // A receiver's stream may announce another size in every packet: the line goes through a limit, so that such
    // a stream never wipes the log.
    static PLX::LogRateLimit limit;
    logger().logCallbackLimited(
        limit, "PLX::Stream::VideoDataListener::onStreamHandleVideoConfigChanged() #%u-%u %d %dx%d", stream->getUCID(),
        stream->getStreamId(), static_cast<int>(codec), static_cast<int>(width), static_cast<int>(height));
    mBridge->onStreamHandleVideoConfigChanged(stream, codec, width, height);
}

void StreamVideoDataListener::onStreamHandleVideoData(PLX::Stream* stream, uint64_t timestamp, bool keyFrame,
                                                      const uint8_t* data, int length) {
    mBridge->onStreamHandleVideoData(stream, timestamp, keyFrame, data, length);
}

void StreamVideoDataListener::onStreamHandleVideoDataEnded(PLX::Stream* stream) {
    logger().logCallback("PLX::Stream::VideoDataListener::onStreamHandleVideoDataEnded() #%u-%u", stream->getUCID(),
                         stream->getStreamId());
    mBridge->onStreamHandleVideoDataEnded(stream);
}

void StreamVideoDataListener::onStreamHandleVideoDataTimeout(PLX::Stream* stream) {
    logger().logCallback("PLX::Stream::VideoDataListener::onStreamHandleVideoDataTimeout() #%u-%u", stream->getUCID(),
                         stream->getStreamId());
    mBridge->onStreamHandleVideoDataTimeout(stream);
}

void StreamVideoDataListener::onStreamHandleVideoDataError(PLX::Stream* stream, int error) {
    logger().logCallback("PLX::Stream::VideoDataListener::onStreamHandleVideoDataError() #%u-%u %d", stream->getUCID(),
                         stream->getStreamId(), error);
    mBridge->onStreamHandleVideoDataError(stream, error);
}

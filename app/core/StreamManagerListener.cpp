#include "app/core/StreamManagerListener.h"

#include "app/core/QV_StreamManagerListener.h"
#include "source/Utils/LogRateLimit.h"
#include "source/Utils/Logger.h"
#include "source/transport/Stream.h"

namespace {

PLX::Logger& logger() {
    return PLX::Logger::getInstance();
}

} // namespace

void StreamManagerListener::onStreamManagerStreamOpened(PLX::StreamManager*, PLX::Stream* stream) {
    logger().logCallback("PLX::StreamManager::Listener::onStreamManagerStreamOpened() %u",
                         stream != nullptr ? stream->getStreamId() : 0u);
    mBridge->onStreamManagerStreamOpened(stream);
}

void StreamManagerListener::onStreamManagerStreamClosed(PLX::StreamManager*, uint32_t streamId) {
    logger().logCallback("PLX::StreamManager::Listener::onStreamManagerStreamClosed() %u", streamId);
    mBridge->onStreamManagerStreamClosed(streamId);
}

void StreamManagerListener::onStreamManagerStreamStarted(PLX::StreamManager*, uint32_t streamId) {
    logger().logCallback("PLX::StreamManager::Listener::onStreamManagerStreamStarted() %u", streamId);
    mBridge->onStreamManagerStreamStarted(streamId);
}

void StreamManagerListener::onStreamManagerStreamStopped(PLX::StreamManager*, uint32_t streamId) {
    logger().logCallback("PLX::StreamManager::Listener::onStreamManagerStreamStopped() %u", streamId);
    mBridge->onStreamManagerStreamStopped(streamId);
}

void StreamManagerListener::onStreamManagerStreamPaused(PLX::StreamManager*, uint32_t streamId) {
    logger().logCallback("PLX::StreamManager::Listener::onStreamManagerStreamPaused() %u", streamId);
    mBridge->onStreamManagerStreamPaused(streamId);
}

void StreamManagerListener::onStreamManagerStreamResumed(PLX::StreamManager*, uint32_t streamId) {
    logger().logCallback("PLX::StreamManager::Listener::onStreamManagerStreamResumed() %u", streamId);
    mBridge->onStreamManagerStreamResumed(streamId);
}

void StreamManagerListener::onStreamManagerStreamMuted(PLX::StreamManager*, uint32_t streamId) {
    logger().logCallback("PLX::StreamManager::Listener::onStreamManagerStreamMuted() %u", streamId);
    mBridge->onStreamManagerStreamMuted(streamId);
}

void StreamManagerListener::onStreamManagerStreamUnmuted(PLX::StreamManager*, uint32_t streamId) {
    logger().logCallback("PLX::StreamManager::Listener::onStreamManagerStreamUnmuted() %u", streamId);
    mBridge->onStreamManagerStreamUnmuted(streamId);
}

void StreamManagerListener::onStreamManagerStreamLayoutChanged(PLX::StreamManager*, uint32_t streamId,
                                                               uint32_t position, const PLX::StreamLayoutRect* rect,
                                                               uint32_t projectingCount, uint32_t) {
    const PLX::StreamLayoutRect layout = rect != nullptr ? *rect : PLX::StreamLayoutRect{};
    // The receiver changes the layout as often as it likes: through a limit, so that this never wipes the log.
    static PLX::LogRateLimit limit;
    logger().logCallbackLimited(
        limit, "PLX::StreamManager::Listener::onStreamManagerStreamLayoutChanged() %u %d (%d, %d) %dx%d %d", streamId,
        static_cast<int32_t>(position), layout.x, layout.y, layout.width, layout.height,
        static_cast<int32_t>(projectingCount));
    mBridge->onStreamManagerStreamLayoutChanged(streamId, static_cast<int32_t>(position), layout,
                                                static_cast<int32_t>(projectingCount));
}

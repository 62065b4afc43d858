#include "app/core/StreamManagerDelegate.h"

#include "app/core/QV_StreamManagerDelegate.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/LogRateLimit.h"
#include "source/Utils/Logger.h"

namespace {

PLX::Logger& logger() {
    return PLX::Logger::getInstance();
}

} // namespace

int StreamManagerDelegate::openStream(PLX::StreamManager*, uint32_t streamId, const PLX::OpenStreamParams* params) {
    logger().logCallback("PLX::StreamManager::Delegate::openStream() %u %d %dx%d", streamId,
                         params != nullptr ? params->type : -1, params != nullptr ? params->width : 0,
                         params != nullptr ? params->height : 0);
    if (params == nullptr) {
        return PLX::eErrorCodeInvalid;
    }
    return mBridge->streamManagerOpenStream(streamId, *params);
}

int StreamManagerDelegate::closeStream(PLX::StreamManager*, uint32_t streamId) {
    logger().logCallback("PLX::StreamManager::Delegate::closeStream() %u", streamId);
    mBridge->streamManagerCloseStream(streamId);
    return PLX::eErrorCodeSuccess;
}

int StreamManagerDelegate::startStream(PLX::StreamManager*, uint32_t streamId) {
    logger().logCallback("PLX::StreamManager::Delegate::startStream() %u", streamId);
    return mBridge->streamManagerStartStream(streamId);
}

int StreamManagerDelegate::stopStream(PLX::StreamManager*, uint32_t streamId) {
    logger().logCallback("PLX::StreamManager::Delegate::stopStream() %u", streamId);
    mBridge->streamManagerStopStream(streamId);
    return PLX::eErrorCodeSuccess;
}

int StreamManagerDelegate::pauseStream(PLX::StreamManager*, uint32_t streamId) {
    logger().logCallback("PLX::StreamManager::Delegate::pauseStream() %u", streamId);
    mBridge->streamManagerPauseStream(streamId);
    return PLX::eErrorCodeSuccess;
}

int StreamManagerDelegate::resumeStream(PLX::StreamManager*, uint32_t streamId) {
    logger().logCallback("PLX::StreamManager::Delegate::resumeStream() %u", streamId);
    return mBridge->streamManagerResumeStream(streamId);
}

int StreamManagerDelegate::reqStreamKeyFrame(PLX::StreamManager*, uint32_t streamId) {
    logger().logCallback("PLX::StreamManager::Delegate::reqStreamKeyFrame() %u", streamId);
    mBridge->streamManagerReqStreamKeyFrame(streamId);
    return PLX::eErrorCodeSuccess;
}

int StreamManagerDelegate::muteStream(PLX::StreamManager*, uint32_t streamId) {
    logger().logCallback("PLX::StreamManager::Delegate::muteStream() %u", streamId);
    mBridge->streamManagerMuteStream(streamId);
    return PLX::eErrorCodeSuccess;
}

int StreamManagerDelegate::unmuteStream(PLX::StreamManager*, uint32_t streamId) {
    logger().logCallback("PLX::StreamManager::Delegate::unmuteStream() %u", streamId);
    return mBridge->streamManagerUnmuteStream(streamId);
}

int StreamManagerDelegate::setStreamLayout(PLX::StreamManager*, uint32_t streamId, uint32_t position,
                                           const PLX::StreamLayoutRect* rect, uint32_t projectingCount, uint32_t) {
    // The receiver changes the layout as often as it likes: through a limit, so that this never wipes the log.
    static PLX::LogRateLimit limit;
    logger().logCallbackLimited(limit, "PLX::StreamManager::Delegate::setStreamLayout() %u %u %d %d %d %d %u", streamId,
                                position, rect != nullptr ? rect->x : 0, rect != nullptr ? rect->y : 0,
                                rect != nullptr ? rect->width : 0, rect != nullptr ? rect->height : 0, projectingCount);
    return PLX::eErrorCodeSuccess;
}

#pragma once

#include "source/transport/StreamManager.h"

#include <memory>

class QV_StreamManagerDelegate;

// The registry's stream manager delegate: logs each request as a callback and hands it to the stream manager
// delegate bridge, which it keeps alive while the registry may still call it.
class StreamManagerDelegate : public PLX::StreamManager::Delegate {
public:
    explicit StreamManagerDelegate(std::shared_ptr<QV_StreamManagerDelegate> bridge) : mBridge(std::move(bridge)) {}

    int openStream(PLX::StreamManager* manager, uint32_t streamId, const PLX::OpenStreamParams* params) override;
    int closeStream(PLX::StreamManager* manager, uint32_t streamId) override;
    int startStream(PLX::StreamManager* manager, uint32_t streamId) override;
    int stopStream(PLX::StreamManager* manager, uint32_t streamId) override;
    int pauseStream(PLX::StreamManager* manager, uint32_t streamId) override;
    int resumeStream(PLX::StreamManager* manager, uint32_t streamId) override;
    int reqStreamKeyFrame(PLX::StreamManager* manager, uint32_t streamId) override;
    int muteStream(PLX::StreamManager* manager, uint32_t streamId) override;
    int unmuteStream(PLX::StreamManager* manager, uint32_t streamId) override;
    int setStreamLayout(PLX::StreamManager* manager, uint32_t streamId, uint32_t position,
                        const PLX::StreamLayoutRect* rect, uint32_t projectingCount,
                        uint32_t frameRateCeiling) override;

private:
    const std::shared_ptr<QV_StreamManagerDelegate> mBridge;
};

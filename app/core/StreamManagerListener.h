#pragma once

#include "source/transport/StreamManager.h"

class QV_StreamManagerListener;

// The registry's stream manager listener: logs each report as a callback and hands it to the stream manager
// listener bridge, which owns it and outlives it.
class StreamManagerListener : public PLX::StreamManager::Listener {
public:
    explicit StreamManagerListener(QV_StreamManagerListener* bridge) : mBridge(bridge) {}

    void onStreamManagerStreamOpened(PLX::StreamManager* manager, PLX::Stream* stream) override;
    void onStreamManagerStreamClosed(PLX::StreamManager* manager, uint32_t streamId) override;
    void onStreamManagerStreamStarted(PLX::StreamManager* manager, uint32_t streamId) override;
    void onStreamManagerStreamStopped(PLX::StreamManager* manager, uint32_t streamId) override;
    void onStreamManagerStreamPaused(PLX::StreamManager* manager, uint32_t streamId) override;
    void onStreamManagerStreamResumed(PLX::StreamManager* manager, uint32_t streamId) override;
    void onStreamManagerStreamMuted(PLX::StreamManager* manager, uint32_t streamId) override;
    void onStreamManagerStreamUnmuted(PLX::StreamManager* manager, uint32_t streamId) override;
    void onStreamManagerStreamLayoutChanged(PLX::StreamManager* manager, uint32_t streamId, uint32_t position,
                                            const PLX::StreamLayoutRect* rect, uint32_t projectingCount,
                                            uint32_t frameRateCeiling) override;

private:
    QV_StreamManagerListener* const mBridge;
};

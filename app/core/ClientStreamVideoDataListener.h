#pragma once

#include "source/transport/Stream.h"

class QV_ClientListener;

// The projection stream's video channel reports: failures reset the channel, acknowledgements and their time-outs
// feed the facade's counters. Called on the channel's threads; owned by the client listener bridge.
class ClientStreamVideoDataListener : public PLX::Stream::VideoDataListener {
public:
    explicit ClientStreamVideoDataListener(QV_ClientListener* bridge) : mBridge(bridge) {}

    void onStreamHandleVideoConnectionFailed(PLX::Stream* stream, int error) override;
    void onStreamHandleVideoConfigChanged(PLX::Stream*, uint32_t, uint32_t, uint32_t) override {}
    void onStreamHandleVideoData(PLX::Stream*, uint64_t, bool, const uint8_t*, int) override {}
    void onStreamHandleVideoDataEnded(PLX::Stream*) override {}
    void onStreamHandleVideoDataTimeout(PLX::Stream*) override {}
    void onStreamHandleVideoDataError(PLX::Stream* stream, int error) override;
    void onStreamHandleVideoDataAckReady(PLX::Stream* stream, uint32_t serial) override;
    void onStreamHandleVideoDataAckTimeout(PLX::Stream* stream, uint32_t serial) override;

private:
    QV_ClientListener* const mBridge;
};

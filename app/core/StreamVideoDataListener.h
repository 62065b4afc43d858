#pragma once

#include "source/transport/Stream.h"

class QV_RemoteView;

// The remote-view streams' video channel reports, handed to the remote-view bridge. Called on the channel's
// threads; owned by the bridge.
class StreamVideoDataListener : public PLX::Stream::VideoDataListener {
public:
    explicit StreamVideoDataListener(QV_RemoteView* bridge) : mBridge(bridge) {}

    void onStreamHandleVideoConnectionFailed(PLX::Stream* stream, int error) override;
    void onStreamHandleVideoConfigChanged(PLX::Stream* stream, uint32_t codec, uint32_t width,
                                          uint32_t height) override;
    void onStreamHandleVideoData(PLX::Stream* stream, uint64_t timestamp, bool keyFrame, const uint8_t* data,
                                 int length) override;
    void onStreamHandleVideoDataEnded(PLX::Stream* stream) override;
    void onStreamHandleVideoDataTimeout(PLX::Stream* stream) override;
    void onStreamHandleVideoDataError(PLX::Stream* stream, int error) override;
    void onStreamHandleVideoDataAckReady(PLX::Stream*, uint32_t) override {}
    void onStreamHandleVideoDataAckTimeout(PLX::Stream*, uint32_t) override {}

private:
    QV_RemoteView* const mBridge;
};

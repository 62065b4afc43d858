#pragma once

#include "source/transport/Stream.h"

class QV_RemoteView;

// The remote-view streams' audio channel reports, handed to the remote-view bridge. Called on the channel's
// threads; owned by the bridge.
class StreamAudioDataListener : public PLX::Stream::AudioDataListener {
public:
    explicit StreamAudioDataListener(QV_RemoteView* bridge) : mBridge(bridge) {}

    void onStreamHandleAudioConnectionFailed(PLX::Stream* stream, int error) override;
    void onStreamHandleAudioData(PLX::Stream* stream, uint64_t timestamp, const uint8_t* data, int length) override;
    void onStreamHandleAudioDataEnded(PLX::Stream* stream) override;
    void onStreamHandleAudioDataTimeout(PLX::Stream* stream) override;
    void onStreamHandleAudioDataError(PLX::Stream* stream, int error) override;

private:
    QV_RemoteView* const mBridge;
};

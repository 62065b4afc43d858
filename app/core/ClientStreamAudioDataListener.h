#pragma once

#include "source/transport/Stream.h"

class QV_ClientListener;

// The projection stream's audio channel reports: failures reset the channel. Called on the channel's threads;
// owned by the client listener bridge.
class ClientStreamAudioDataListener : public PLX::Stream::AudioDataListener {
public:
    explicit ClientStreamAudioDataListener(QV_ClientListener* bridge) : mBridge(bridge) {}

    void onStreamHandleAudioConnectionFailed(PLX::Stream* stream, int error) override;
    void onStreamHandleAudioData(PLX::Stream*, uint64_t, const uint8_t*, int) override {}
    void onStreamHandleAudioDataEnded(PLX::Stream*) override {}
    void onStreamHandleAudioDataTimeout(PLX::Stream*) override {}
    void onStreamHandleAudioDataError(PLX::Stream* stream, int error) override;

private:
    QV_ClientListener* const mBridge;
};

#include "app/core/ClientStreamAudioDataListener.h"

#include "app/core/QV_ClientListener.h"

void ClientStreamAudioDataListener::onStreamHandleAudioConnectionFailed(PLX::Stream* stream, int error) {
    mBridge->onStreamHandleAudioConnectionFailed(stream, error);
}

void ClientStreamAudioDataListener::onStreamHandleAudioDataError(PLX::Stream* stream, int error) {
    mBridge->onStreamHandleAudioDataError(stream, error);
}

#include "app/core/ClientStreamVideoDataListener.h"

#include "app/core/QV_ClientListener.h"

void ClientStreamVideoDataListener::onStreamHandleVideoConnectionFailed(PLX::Stream* stream, int error) {
    mBridge->onStreamHandleVideoConnectionFailed(stream, error);
}

void ClientStreamVideoDataListener::onStreamHandleVideoDataError(PLX::Stream* stream, int error) {
    mBridge->onStreamHandleVideoDataError(stream, error);
}

void ClientStreamVideoDataListener::onStreamHandleVideoDataAckReady(PLX::Stream* stream, uint32_t serial) {
    mBridge->onStreamHandleVideoDataAckReady(stream, serial);
}

void ClientStreamVideoDataListener::onStreamHandleVideoDataAckTimeout(PLX::Stream* stream, uint32_t serial) {
    mBridge->onStreamHandleVideoDataAckTimeout(stream, serial);
}

#include "source/transport/OutputStream.h"

#include "source/Utils/ErrorCode.h"

namespace PLX {

OutputStream::~OutputStream() {
    OutputStream::close();
}

int OutputStream::preOpen(uint32_t clientId, uint32_t streamId, const uint8_t* key, const OpenStreamParams* params) {
    return Stream::preOpen(clientId, streamId, key, params);
}

int OutputStream::open(const char* host, uint16_t port, uint32_t peerStreamId, uint64_t videoPeerNonce,
                       uint64_t audioPeerNonce, Listener* listener, VideoDataListener* videoListener,
                       AudioDataListener* audioListener) {
    const int result =
        Stream::open(host, port, peerStreamId, videoPeerNonce, audioPeerNonce, listener, videoListener, audioListener);
    if (result != eErrorCodeSuccess) {
        close();
    }
    return result;
}

void OutputStream::close() {
    Stream::close();
}

} // namespace PLX

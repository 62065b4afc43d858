#include "source/transport/InputStream.h"

namespace PLX {

InputStream::~InputStream() {
    InputStream::close();
}

int InputStream::preOpen(uint32_t clientId, uint32_t streamId, const uint8_t* key, const OpenStreamParams* params) {
    return Stream::preOpen(clientId, streamId, key, params);
}

int InputStream::open(const char* host, uint16_t port, uint32_t peerStreamId, uint64_t videoPeerNonce,
                      uint64_t audioPeerNonce, Listener* listener, VideoDataListener* videoListener,
                      AudioDataListener* audioListener) {
    return Stream::open(host, port, peerStreamId, videoPeerNonce, audioPeerNonce, listener, videoListener,
                        audioListener);
}

void InputStream::close() {
    Stream::close();
}

} // namespace PLX

#pragma once

#include "source/transport/Stream.h"

namespace PLX {

// A stream this client sends (types 1 and 4; the application's shared screen is type 1).
class OutputStream : public Stream {
public:
    OutputStream() = default;
    ~OutputStream() override;

    int preOpen(uint32_t clientId, uint32_t streamId, const uint8_t* key, const OpenStreamParams* params) override;
    // A failed open leaves the stream closed once more, so it can be pre-opened again.
    int open(const char* host, uint16_t port, uint32_t peerStreamId, uint64_t videoPeerNonce, uint64_t audioPeerNonce,
             Listener* listener, VideoDataListener* videoListener, AudioDataListener* audioListener) override;
    void close() override;
};

} // namespace PLX

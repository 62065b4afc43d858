#pragma once

#include "source/transport/Stream.h"

namespace PLX {

// A stream this client receives (types 2 and 3; the receiver's remote view is type 2).
class InputStream : public Stream {
public:
    InputStream() = default;
    ~InputStream() override;

    int preOpen(uint32_t clientId, uint32_t streamId, const uint8_t* key, const OpenStreamParams* params) override;
    int open(const char* host, uint16_t port, uint32_t peerStreamId, uint64_t videoPeerNonce, uint64_t audioPeerNonce,
             Listener* listener, VideoDataListener* videoListener, AudioDataListener* audioListener) override;
    void close() override;
};

} // namespace PLX

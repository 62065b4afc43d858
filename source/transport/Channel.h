#pragma once

#include "source/transport/ChannelHandshake.h"

#include <cstdint>

namespace PLX {

// The small base of every client channel (the command channel and the data channels): its kind and the client and
// stream identifiers. No channel of the application sets the identifiers, so they stay kNoId; the handshake
// identifiers live in each channel's TCPClient.
class Channel {
public:
    static constexpr uint32_t kNoId = 0xFFFFFFFF;

    explicit Channel(int type) : mType(type) {}
    virtual ~Channel() = default;
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    virtual int getType() const { return mType; }
    virtual void setClientId(uint32_t clientId) { mClientId = clientId; }
    virtual uint32_t getClientId() const { return mClientId; }
    virtual void setStreamId(uint32_t streamId) { mStreamId = streamId; }
    virtual uint32_t getStreamId() const { return mStreamId; }
    // Nothing to close in the base.
    virtual void close() {}

private:
    int mType;
    uint32_t mClientId = kNoId;
    uint32_t mStreamId = kNoId;
};

} // namespace PLX

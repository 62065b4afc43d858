#pragma once

#include <cstdint>

namespace PLX {

// The small base of every receiver-side channel service (the command channel and the data kinds): its kind
// (ChannelType), the client and stream identifiers the sender's handshake named, and the sender's application
// type (from the command channel's handshake extension; 0 on data channels).
class ChannelService {
public:
    explicit ChannelService(int type) : mType(type) {}
    virtual ~ChannelService() = default;
    ChannelService(const ChannelService&) = delete;
    ChannelService& operator=(const ChannelService&) = delete;

    virtual int getType() const { return mType; }
    virtual uint32_t getClientId() const { return mClientId; }
    virtual uint32_t getStreamId() const { return mStreamId; }
    virtual int getAppType() const { return mAppType; }
    virtual int setIds(uint32_t clientId, uint32_t streamId, int appType) {
        mClientId = clientId;
        mStreamId = streamId;
        mAppType = appType;
        return 0;
    }

    // Ends reading at the next pass without waiting; the base has nothing to stop.
    virtual void preStop() {}
    virtual void stop() {}
    virtual void close() { stop(); }

protected:
    // The line a channel service writes when its connection fails: "<className> <address>: ERROR: TIMEOUT" (IO,
    // EOF, or the code).
    void logConnectionError(const char* className, int error) const;

private:
    const int mType;
    uint32_t mClientId = 0;
    uint32_t mStreamId = 0;
    int mAppType = 0;
};

} // namespace PLX

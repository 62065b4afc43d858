#pragma once

#include "source/server/DataChannelService.h"

#include <atomic>
#include <cstdint>

namespace PLX {

// What the video, audio, HID and media channel services share on top of the plain data channel: each is its own
// data listener; the first packet after open is logged; the sender's end packet ends its data (data after it is a
// fault), a packet of a content the kind does not read is refused, and errors go to the kind's error line and on to
// the kind's listener.
//
// Threads: the hooks run on the connection's read loop.
class DataChannelServiceKind : public DataChannelService, private DataChannelService::Listener {
protected:
    DataChannelServiceKind(int type, const KindLines* lines) : DataChannelService(type, lines) {}

    // The kinds' start with the kind itself as data listener (see DataChannelService::startKind).
    template <typename KindListener>
    int startKind(KindListener*& slot, KindListener* listener, const DataChannelParams* params) {
        return DataChannelService::startKind(slot, listener, params, this);
    }

    // True when the packet was handled here: the end packet (onKindEnded), a content other than data
    // (onKindError with eErrorCodeInvalid), data after the end (eErrorCodeFault). False for data to read.
    bool screened(uint8_t content);

    // A received packet, after the first-packet line.
    virtual void onKindPacket(uint8_t content, uint8_t flags, uint64_t timestamp, const uint8_t* data, int length) = 0;
    virtual void onKindEnded() = 0;
    // The kind's listener hears of the error, when one is set.
    virtual void onKindError(int error) = 0;

    void resetKind() override;
    void closeKind() override { mClosed = true; }

    // Set by the sender's end packet and by close, cleared by open.
    std::atomic<bool> mClosed{true};

private:
    void onDataChannelServiceDataReady(DataChannelService* service, uint8_t content, uint8_t flags, uint64_t timestamp,
                                       const uint8_t* data, int length) override;
    void onDataChannelServiceReadTimeout(DataChannelService*) override {}
    void onDataChannelServiceError(DataChannelService* service, int error) override;

    // The read loop's own.
    bool mFirstPacket = true;
};

} // namespace PLX

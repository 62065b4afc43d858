#pragma once

// A video channel listener that ignores every report, for tests and benchmarks that only send on the channel or
// only look at the far end; a test that counts something overrides that one report.

#include "source/transport/VideoChannel.h"

#include <cstdint>

namespace testsupport {

class QuietVideoListener : public PLX::VideoChannel::Listener {
public:
    void onVideoChannelHandshakeFailed(PLX::VideoChannel*, int) override {}
    void onVideoChannelHandshakeDone(PLX::VideoChannel*) override {}
    void onVideoChannelConnectionFailed(PLX::VideoChannel*, int) override {}
    void onVideoChannelConnected(PLX::VideoChannel*) override {}
    void onVideoChannelDisconnected(PLX::VideoChannel*) override {}
    void onVideoChannelConfigChanged(PLX::VideoChannel*, uint32_t, uint32_t, uint32_t) override {}
    void onVideoChannelData(PLX::VideoChannel*, uint64_t, bool, const uint8_t*, int) override {}
    void onVideoChannelDataEnded(PLX::VideoChannel*) override {}
    void onVideoChannelReadTimeout(PLX::VideoChannel*) override {}
    void onVideoChannelError(PLX::VideoChannel*, int) override {}
    void onVideoChannelAckTimeout(PLX::VideoChannel*, uint32_t) override {}
    void onVideoChannelAckReady(PLX::VideoChannel*, uint32_t) override {}
};

} // namespace testsupport

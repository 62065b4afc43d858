#pragma once

#include "app/core/IcmpEcho.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Probes one address with one ICMP echo and tells a completion whether it answered. Every event of the probe
// writes one debug line to the standard output. A probe ends at its first answer or failure.
//
// Used on the main thread, where the probe reports.
class SimplePingHelper : public IcmpEcho::Delegate {
public:
    static constexpr const char* kDatePattern = "%Y/%m/%d %H:%M:%S";

    // output: where the debug lines go; the standard output unless a test gives its own.
    explicit SimplePingHelper(std::FILE* output = stdout);
    ~SimplePingHelper() override;

    // Starts a probe of the address; the completion is told the result once. A running probe is dropped first.
    void pingAddress(const std::string& address, std::function<void(bool)> completion,
                     std::optional<platform::net::IcmpSocket::Kind> socketKind = std::nullopt);

    bool ableToPing() const { return mAbleToPing; }
    bool probing() const { return pinger != nullptr; }
    const std::string& ipAddr() const { return mIpAddr; }

    void didStartWithAddress(IcmpEcho& echo, const std::string& address) override;
    void didFailWithError(IcmpEcho& echo, const platform::net::Error& error) override;
    void didSendPacket(IcmpEcho& echo, uint16_t sequenceNumber) override;
    void didFailToSendPacket(IcmpEcho& echo, uint16_t sequenceNumber, const platform::net::Error& error) override;
    void didReceivePingResponsePacket(IcmpEcho& echo, uint16_t sequenceNumber) override;
    void didReceiveUnexpectedPacket(IcmpEcho& echo) override;

private:
    void finish(bool result);
    void debugLine(const char* marker, const char* label, const std::string& tail = {});

    std::unique_ptr<IcmpEcho> pinger;
    std::string mIpAddr;
    bool mAbleToPing = false;
    std::function<void(bool)> mCompletion;
    std::FILE* mOutput;
};

#pragma once

#include "platform/net/Error.h"
#include "platform/net/IcmpSocket.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

// One ICMP echo probe of one host: resolves it, sends echo requests on demand and reports what happens to a
// delegate. The requests carry the Internet checksum of the protocol library's foundation.
//
// Made, started, used and stopped on the main thread; every report reaches the delegate there. Once stop has been
// called (or the probe destroyed) no report follows.
class IcmpEcho {
public:
    class Delegate {
    public:
        virtual ~Delegate() = default;
        // The host resolved and the socket is open: requests may be sent.
        virtual void didStartWithAddress(IcmpEcho& echo, const std::string& address) = 0;
        // The probe cannot go on; it has stopped.
        virtual void didFailWithError(IcmpEcho& echo, const platform::net::Error& error) = 0;
        virtual void didSendPacket(IcmpEcho& echo, uint16_t sequenceNumber) = 0;
        virtual void didFailToSendPacket(IcmpEcho& echo, uint16_t sequenceNumber,
                                         const platform::net::Error& error) = 0;
        virtual void didReceivePingResponsePacket(IcmpEcho& echo, uint16_t sequenceNumber) = 0;
        // Something arrived that is no answer to this probe's requests.
        virtual void didReceiveUnexpectedPacket(IcmpEcho& echo) = 0;
    };

    static constexpr uint8_t kEchoRequest = 8;
    static constexpr uint8_t kEchoReply = 0;
    static constexpr size_t kHeaderSize = 8;
    static constexpr size_t kDefaultPayloadSize = 56;

    // socketKind: the only socket kind to try; by default the unprivileged one where allowed, else the raw one.
    explicit IcmpEcho(std::string hostName, std::optional<platform::net::IcmpSocket::Kind> socketKind = std::nullopt);
    ~IcmpEcho();
    IcmpEcho(const IcmpEcho&) = delete;
    IcmpEcho& operator=(const IcmpEcho&) = delete;

    // The delegate is borrowed; it outlives the probe or stops it first.
    void setDelegate(Delegate* delegate) { mDelegate = delegate; }
    const std::string& hostName() const { return mHostName; }

    void start();
    // One echo request with the default payload (or the given one); reports sent or failed at once.
    void sendPing(const std::optional<std::vector<uint8_t>>& payload = std::nullopt);
    void stop();

    // The echo request with the identifier, sequence number and payload, checksum filled in.
    static std::vector<uint8_t> echoRequest(uint16_t identifier, uint16_t sequenceNumber,
                                            const std::vector<uint8_t>& payload);
    static std::vector<uint8_t> defaultPayload();

private:
    struct Shared;
    void started(const std::optional<std::string>& address);
    void received(const platform::net::IcmpSocket::Received& packet);
    void failed(int errorNumber);

    std::string mHostName;
    std::optional<platform::net::IcmpSocket::Kind> mSocketKind;
    Delegate* mDelegate = nullptr;
    std::shared_ptr<Shared> mShared;
    std::string mAddress;
    uint16_t mIdentifier = 0;
    uint16_t mNextSequenceNumber = 0;
    std::set<uint16_t> mSent;
};

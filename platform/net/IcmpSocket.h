#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::net {

// An IPv4 socket for ICMP echo messages. Where the system lets the user have one, it is an unprivileged ICMP
// datagram socket: the kernel then sets the message's identifier (identifier() tells which) and hands back only
// the answers to it. Otherwise it is a raw socket, which needs the right to open one; it is filtered to echo
// replies. Either way the caller builds the whole ICMP message, checksum included, and receives ICMP messages
// without their IP header.
class IcmpSocket {
public:
    enum class Kind { Datagram, Raw };

    // The datagram kind where allowed, else the raw one; a kind given is the only one tried. None with the
    // system's error number when no socket can be had.
    static std::unique_ptr<IcmpSocket> open(std::optional<Kind> only, int& error);

    ~IcmpSocket();
    IcmpSocket(const IcmpSocket&) = delete;
    IcmpSocket& operator=(const IcmpSocket&) = delete;

    Kind kind() const { return mKind; }
    // The identifier the kernel gives the datagram kind's messages; none for the raw kind.
    std::optional<uint16_t> identifier() const;

    // Sends the message to the dotted IPv4 address; 0 or the system's error number.
    int send(const std::string& address, const std::vector<uint8_t>& message);

    struct Received {
        std::vector<uint8_t> message;
        std::string from;
    };
    // Waits for one message until interrupt() is called. None when interrupted; an error sets error.
    std::optional<Received> receive(int& error);
    // Ends the wait of receive, now or the next one; callable from any thread.
    void interrupt();

private:
    IcmpSocket(int fd, int wake, Kind kind) : mFd(fd), mWake(wake), mKind(kind) {}

    int mFd;
    int mWake;
    Kind mKind;
};

} // namespace platform::net

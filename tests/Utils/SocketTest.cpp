#include "source/Utils/Socket.h"

#include "source/Utils/ErrorCode.h"
#include "source/Utils/FaultLog.h"

#include "tests/support/CapturedFaults.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

using testsupport::CapturedFaults;

Bytes pattern(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    return bytes;
}

// A connected TCP pair over loopback: the client side made by connect, the server side by accept.
class TcpPair : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(listener.open(AF_INET, SOCK_STREAM, 0), PLX::eErrorCodeSuccess);
        ASSERT_EQ(listener.setReuseAddress(true), PLX::eErrorCodeSuccess);
        ASSERT_EQ(listener.bind("127.0.0.1", 0), PLX::eErrorCodeSuccess);
        ASSERT_EQ(listener.listen(4), PLX::eErrorCodeSuccess);
        ASSERT_EQ(client.open(AF_INET, SOCK_STREAM, 0), PLX::eErrorCodeSuccess);
        ASSERT_EQ(client.setNoSigPipe(true), PLX::eErrorCodeSuccess);
        ASSERT_EQ(client.setNonBlocking(true), PLX::eErrorCodeSuccess);
        const int connected = client.connect("127.0.0.1", listener.getPort());
        ASSERT_TRUE(connected == PLX::eErrorCodeSuccess || connected == PLX::eErrorCodeInProgress) << connected;
        ASSERT_EQ(client.waitConnected(5000), PLX::eErrorCodeSuccess);
        int error = -1;
        server = listener.accept(&error);
        ASSERT_EQ(error, PLX::eErrorCodeSuccess);
        ASSERT_NE(server, nullptr);
        ASSERT_EQ(server->setNoSigPipe(true), PLX::eErrorCodeSuccess);
    }

    PLX::Socket listener;
    PLX::Socket client;
    std::unique_ptr<PLX::Socket> server;
};

TEST(Socket, LifecycleAndNoDescriptor) {
    PLX::Socket socket;
    EXPECT_EQ(socket.getDescriptor(), -1);
    EXPECT_EQ(socket.getFamily(), AF_INET);
    EXPECT_EQ(socket.getType(), SOCK_STREAM);
    EXPECT_EQ(socket.getUserTag(), -1);

    uint8_t buffer[4] = {};
    uint16_t port = 0;
    char text[64];
    const std::vector<std::pair<const char*, std::function<int()>>> withoutDescriptor = {
        {"recv", [&] { return socket.recv(buffer, 4, 0); }},
        {"send", [&] { return socket.send(buffer, 4, 0); }},
        {"waitReadable", [&] { return socket.waitReadable(0); }},
        {"waitWritable", [&] { return socket.waitWritable(0); }},
        {"waitConnected", [&] { return socket.waitConnected(0); }},
        {"setReuseAddress", [&] { return socket.setReuseAddress(true); }},
        {"setNoSigPipe", [&] { return socket.setNoSigPipe(true); }},
        {"setNonBlocking", [&] { return socket.setNonBlocking(true); }},
        {"joinMulticastGroup", [&] { return socket.joinMulticastGroup("239.255.255.250", nullptr); }},
        {"bindToInterface", [&] { return socket.bindToInterface("lo"); }},
        {"bind", [&] { return socket.bind(nullptr, 0); }},
        {"listen", [&] { return socket.listen(1); }},
        {"connect", [&] { return socket.connect("127.0.0.1", 9); }},
        {"connectAddress", [&] { return socket.connectAddress("127.0.0.1", 9); }},
        {"getLocalAddress", [&] { return socket.getLocalAddress(text, sizeof(text), &port); }},
        {"sendTo", [&] { return socket.sendTo(buffer, 4, "127.0.0.1", 9); }},
        {"recvFrom", [&] { return socket.recvFrom(buffer, 4, text, sizeof(text), &port); }},
        {"recvMsg", [&] { return socket.recvMsg(buffer, 4, nullptr, nullptr, nullptr, 0); }},
        {"setReceiveTimeout", [&] { return socket.setReceiveTimeout(10); }},
    };
    for (const auto& [name, call] : withoutDescriptor) {
        EXPECT_EQ(call(), PLX::eErrorCodeNotInitialized) << name;
    }
    int error = 0;
    EXPECT_EQ(socket.accept(&error), nullptr);
    EXPECT_EQ(error, PLX::eErrorCodeNotInitialized);

    ASSERT_EQ(socket.open(AF_INET6, SOCK_DGRAM, 0), PLX::eErrorCodeSuccess);
    EXPECT_EQ(socket.open(AF_INET, SOCK_STREAM, 0), PLX::eErrorCodeBusy);
    EXPECT_EQ(socket.getFamily(), AF_INET6);
    EXPECT_EQ(socket.getType(), SOCK_DGRAM);
    EXPECT_EQ(socket.getReadDescriptor(), socket.getDescriptor());
    EXPECT_EQ(socket.getWriteDescriptor(), socket.getDescriptor());
    socket.close();
    EXPECT_EQ(socket.getDescriptor(), -1);
    EXPECT_EQ(socket.getFamily(), AF_INET);
    EXPECT_EQ(socket.getType(), SOCK_STREAM);
    ASSERT_EQ(socket.open(AF_INET, SOCK_STREAM, 0), PLX::eErrorCodeSuccess);

    // Detach hands the descriptor back to the caller, still open.
    const int descriptor = socket.getDescriptor();
    socket.detach();
    EXPECT_EQ(socket.getDescriptor(), -1);
    EXPECT_NE(fcntl(descriptor, F_GETFD), -1);
    PLX::Socket adopter;
    ASSERT_EQ(adopter.open(AF_INET, SOCK_STREAM, 0, descriptor), PLX::eErrorCodeSuccess);
    EXPECT_EQ(adopter.getDescriptor(), descriptor);
    adopter.close();
    EXPECT_EQ(fcntl(descriptor, F_GETFD), -1);
}

TEST(Socket, BindToPortZeroRecordsTheChosenPort) {
    for (const int type : {SOCK_STREAM, SOCK_DGRAM}) {
        PLX::Socket socket;
        ASSERT_EQ(socket.open(AF_INET, type, 0), PLX::eErrorCodeSuccess);
        ASSERT_EQ(socket.bind("127.0.0.1", 0), PLX::eErrorCodeSuccess);
        EXPECT_NE(socket.getPort(), 0) << type;
        EXPECT_STREQ(socket.getAddress(), "127.0.0.1");
        char text[PLX::Socket::kAddressTextSize];
        uint16_t port = 0;
        ASSERT_EQ(socket.getLocalAddress(text, sizeof(text), &port), PLX::eErrorCodeSuccess);
        EXPECT_EQ(port, socket.getPort());
        EXPECT_STREQ(text, "127.0.0.1");
    }
    PLX::Socket any;
    ASSERT_EQ(any.open(AF_INET, SOCK_DGRAM, 0), PLX::eErrorCodeSuccess);
    ASSERT_EQ(any.bindPort(0), PLX::eErrorCodeSuccess);
    EXPECT_STREQ(any.getAddress(), "0.0.0.0");
    EXPECT_NE(any.getPort(), 0);

    PLX::Socket bad;
    ASSERT_EQ(bad.open(AF_INET, SOCK_DGRAM, 0), PLX::eErrorCodeSuccess);
    EXPECT_EQ(bad.bind("not an address", 0), PLX::eErrorCodeFault);
    EXPECT_EQ(bad.getPort(), 0);
}

TEST(Socket, ResolveAndConnectFailures) {
    PLX::Socket socket;
    ASSERT_EQ(socket.open(AF_INET, SOCK_STREAM, 0), PLX::eErrorCodeSuccess);
    sockaddr_storage address{};
    socklen_t length = 0;
    const struct {
        const char* host;
        uint16_t port;
        int result;
    } cases[] = {
        {"127.0.0.1", 80, PLX::eErrorCodeSuccess}, {"localhost", 80, PLX::eErrorCodeSuccess},
        {"", 80, PLX::eErrorCodeInvalid},          {nullptr, 80, PLX::eErrorCodeInvalid},
        {"127.0.0.1", 0, PLX::eErrorCodeInvalid},  {"no-such-host.invalid", 80, PLX::eErrorCodeAccess},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(socket.resolve(c.host, c.port, &address, &length), c.result) << (c.host ? c.host : "(null)");
    }
    ASSERT_EQ(socket.resolve("localhost", 80, &address, &length), PLX::eErrorCodeSuccess);
    EXPECT_EQ(length, sizeof(sockaddr_in));

    // A port nobody listens on: a blocking connect is refused at once and says so.
    PLX::Socket closed;
    ASSERT_EQ(closed.open(AF_INET, SOCK_STREAM, 0), PLX::eErrorCodeSuccess);
    ASSERT_EQ(closed.bind("127.0.0.1", 0), PLX::eErrorCodeSuccess);
    const uint16_t deadPort = closed.getPort();
    closed.close();
    CapturedFaults faults;
    EXPECT_EQ(socket.connect("127.0.0.1", deadPort), PLX::eErrorCodeFault);
    const std::string expected = "[E] Socket(" + std::to_string(socket.getDescriptor()) +
                                 ") - Connect Error: " + std::to_string(ECONNREFUSED) + "\n";
    EXPECT_EQ(faults.lines(), std::vector<std::string>{expected});

    // Non-blocking, the refusal shows in waitConnected.
    PLX::Socket pending;
    ASSERT_EQ(pending.open(AF_INET, SOCK_STREAM, 0), PLX::eErrorCodeSuccess);
    ASSERT_EQ(pending.setNonBlocking(true), PLX::eErrorCodeSuccess);
    const int started = pending.connectAddress("127.0.0.1", deadPort);
    if (started == PLX::eErrorCodeInProgress) {
        EXPECT_EQ(pending.waitConnected(5000), PLX::eErrorCodeFault);
    } else {
        EXPECT_EQ(started, PLX::eErrorCodeFault);
    }
    EXPECT_EQ(pending.connectAddress("localhost", deadPort), PLX::eErrorCodeFault); // no name resolution here

    PLX::Socket local;
    ASSERT_EQ(local.open(AF_UNIX, SOCK_STREAM, 0), PLX::eErrorCodeSuccess);
    EXPECT_EQ(local.connect("localhost", 80), PLX::eErrorCodeNotImplemented);
    EXPECT_EQ(local.resolve("localhost", 80, &address, &length), PLX::eErrorCodeNotSupported);
}

TEST_F(TcpPair, AddressesOfBothEnds) {
    char text[PLX::Socket::kAddressTextSize];
    uint16_t port = 0;
    ASSERT_EQ(client.getPeerAddress(text, sizeof(text), &port), PLX::eErrorCodeSuccess);
    EXPECT_STREQ(text, "127.0.0.1");
    EXPECT_EQ(port, listener.getPort());
    uint16_t clientPort = 0;
    ASSERT_EQ(client.getLocalAddress(nullptr, 0, &clientPort), PLX::eErrorCodeSuccess);
    ASSERT_EQ(server->getPeerAddress(text, sizeof(text), &port), PLX::eErrorCodeSuccess);
    EXPECT_EQ(port, clientPort);
    EXPECT_EQ(server->getFamily(), AF_INET);
    EXPECT_EQ(server->getType(), SOCK_STREAM);
    EXPECT_EQ(client.getLocalAddress(text, 4, &port), PLX::eErrorCodeFault); // the text does not fit
}

TEST_F(TcpPair, ReceiveWithTimeouts) {
    const Bytes data = pattern(8);
    uint8_t buffer[16] = {};

    // Length 0 reads nothing; nothing there with T = 0 gives 0; a negative wait polls once.
    EXPECT_EQ(client.recv(buffer, 0, 1000), 0);
    EXPECT_EQ(client.recv(buffer, 8, 0), 0);
    EXPECT_EQ(client.waitReadable(-5), PLX::eErrorCodeTimeout);

    // T > 0 collects exactly the asked count.
    ASSERT_EQ(server->send(data.data(), 8, 1000), 8);
    EXPECT_EQ(client.recv(buffer, 8, 2000), 8);
    EXPECT_EQ(Bytes(buffer, buffer + 8), data);

    // Half the bytes within T = 500: a time-out, not the half count.
    ASSERT_EQ(server->send(data.data(), 4, 1000), 4);
    EXPECT_EQ(client.recv(buffer, 8, 500), PLX::eErrorCodeTimeout);

    // T = 0 returns what one read gives.
    ASSERT_EQ(server->send(data.data(), 3, 1000), 3);
    ASSERT_EQ(client.waitReadable(2000), PLX::eErrorCodeSuccess);
    EXPECT_EQ(client.recv(buffer, 8, 0), 3);
    EXPECT_EQ(Bytes(buffer, buffer + 3), Bytes(data.begin(), data.begin() + 3));
}

// CPU time the calling thread has used.
std::chrono::microseconds threadCpuTime() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// Without a limit on a non-blocking socket the receive sleeps until data comes and returns the first bytes.
TEST_F(TcpPair, ReceiveWithoutLimitWaitsInsteadOfSpinning) {
    const Bytes data = pattern(5);
    constexpr auto kDelay = std::chrono::milliseconds(400);
    std::thread sender([&] {
        std::this_thread::sleep_for(kDelay);
        EXPECT_EQ(server->send(data.data(), 5, 1000), 5);
    });
    uint8_t buffer[16] = {};
    const auto cpuBefore = threadCpuTime();
    const auto wallBefore = std::chrono::steady_clock::now();
    EXPECT_EQ(client.recv(buffer, 16, -1), 5);
    const auto cpuUsed = threadCpuTime() - cpuBefore;
    const auto wallUsed = std::chrono::steady_clock::now() - wallBefore;
    sender.join();
    EXPECT_EQ(Bytes(buffer, buffer + 5), data);
    // A busy loop would burn about the whole wait.
    EXPECT_LT(cpuUsed, std::chrono::duration_cast<std::chrono::microseconds>(wallUsed) / 2);
}

TEST_F(TcpPair, ShutdownEndsAReceiveOnAnotherThread) {
    std::atomic<int> result{1};
    std::thread reader([&] {
        uint8_t buffer[4];
        result = client.recv(buffer, 4, -1);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    client.shutdown();
    reader.join();
    EXPECT_EQ(result, PLX::eErrorCodeEof);
}

TEST_F(TcpPair, PeerCloseGivesEof) {
    server->close();
    uint8_t buffer[4];
    for (const int timeout : {1000, 0, -1}) {
        EXPECT_EQ(client.recv(buffer, 4, timeout), PLX::eErrorCodeEof) << timeout;
    }
    // Writing on: the first send may still be taken, then the broken pipe shows (and raises no SIGPIPE).
    const Bytes data = pattern(1024);
    int sent = 0;
    for (int i = 0; i < 100 && sent >= 0; ++i) {
        sent = client.send(data.data(), static_cast<int>(data.size()), 1000);
        if (sent >= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    EXPECT_EQ(sent, PLX::eErrorCodeEof);
}

TEST_F(TcpPair, SendToAFullBuffer) {
    ASSERT_EQ(client.setSendBufferSize(4096), PLX::eErrorCodeSuccess);
    ASSERT_EQ(server->setReceiveBufferSize(4096), PLX::eErrorCodeSuccess);
    const Bytes chunk = pattern(65536);
    Bytes stream;

    // T = 0: one send at a time until the socket stops being writable.
    int result = 0;
    for (int i = 0; i < 10000; ++i) {
        result = client.send(chunk.data(), static_cast<int>(chunk.size()), 0);
        if (result < 0) {
            break;
        }
        ASSERT_GT(result, 0);
        stream.insert(stream.end(), chunk.begin(), chunk.begin() + result);
    }
    ASSERT_EQ(result, PLX::eErrorCodeTimeout);
    EXPECT_EQ(client.waitWritable(0), PLX::eErrorCodeTimeout);
    // A limited send that cannot finish reports the time-out.
    EXPECT_EQ(client.send(chunk.data(), static_cast<int>(chunk.size()), 300), PLX::eErrorCodeTimeout);

    // Once the peer reads, a send without limit delivers everything, in order.
    Bytes received;
    std::thread reader([&] {
        uint8_t buffer[8192];
        // Reads until the client shuts its side down; T = 0 keeps a partial block that a limited read would drop.
        while (server->waitReadable(5000) == PLX::eErrorCodeSuccess) {
            const int count = server->recv(buffer, sizeof(buffer), 0);
            if (count <= 0) {
                return;
            }
            received.insert(received.end(), buffer, buffer + count);
        }
    });
    EXPECT_EQ(client.send(chunk.data(), static_cast<int>(chunk.size()), -1), static_cast<int>(chunk.size()));
    stream.insert(stream.end(), chunk.begin(), chunk.end());
    client.shutdown();
    reader.join();
    EXPECT_EQ(received.size(), stream.size());
    EXPECT_TRUE(received == stream);
}

TEST(Socket, RecvErrorIsReported) {
    PLX::Socket listener;
    ASSERT_EQ(listener.open(AF_INET, SOCK_STREAM, 0), PLX::eErrorCodeSuccess);
    ASSERT_EQ(listener.bind("127.0.0.1", 0), PLX::eErrorCodeSuccess);
    ASSERT_EQ(listener.listen(1), PLX::eErrorCodeSuccess);
    CapturedFaults faults;
    uint8_t buffer[4];
    EXPECT_EQ(listener.recv(buffer, 4, 0), PLX::eErrorCodeFault); // a listening socket has no stream to read
    const std::string expected =
        "[E] Socket(" + std::to_string(listener.getDescriptor()) + ") Recv Error: " + std::to_string(ENOTCONN) + "\n";
    EXPECT_EQ(faults.lines(), std::vector<std::string>{expected});
}

TEST(Socket, TcpOverIPv6Loopback) {
    PLX::Socket listener;
    ASSERT_EQ(listener.open(AF_INET6, SOCK_STREAM, 0), PLX::eErrorCodeSuccess);
    if (listener.bind("::1", 0) != PLX::eErrorCodeSuccess) {
        GTEST_SKIP() << "no IPv6 loop-back address in this namespace";
    }
    EXPECT_STREQ(listener.getAddress(), "::1");
    ASSERT_EQ(listener.listen(1), PLX::eErrorCodeSuccess);
    PLX::Socket client;
    ASSERT_EQ(client.open(AF_INET6, SOCK_STREAM, 0), PLX::eErrorCodeSuccess);
    ASSERT_EQ(client.connectAddress("::1", listener.getPort()), PLX::eErrorCodeSuccess);
    int error = -1;
    auto server = listener.accept(&error);
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->getFamily(), AF_INET6);
    const Bytes data = pattern(100);
    EXPECT_EQ(client.send(data.data(), 100, 1000), 100);
    uint8_t buffer[100];
    EXPECT_EQ(server->recv(buffer, 100, 2000), 100);
    EXPECT_EQ(Bytes(buffer, buffer + 100), data);
}

// Two datagram sockets on loopback.
class UdpPair : public testing::Test {
protected:
    void SetUp() override {
        for (PLX::Socket* socket : {&a, &b}) {
            ASSERT_EQ(socket->open(AF_INET, SOCK_DGRAM, 0), PLX::eErrorCodeSuccess);
            ASSERT_EQ(socket->bind("127.0.0.1", 0), PLX::eErrorCodeSuccess);
        }
    }
    PLX::Socket a;
    PLX::Socket b;
};

TEST_F(UdpPair, SendToAndReceiveFrom) {
    const char message[] = "M-SEARCH";
    ASSERT_EQ(a.sendTo(message, 8, "127.0.0.1", b.getPort()), 8);
    ASSERT_EQ(b.waitReadable(2000), PLX::eErrorCodeSuccess);
    char buffer[64] = {};
    char from[PLX::Socket::kAddressTextSize] = {};
    uint16_t port = 0;
    EXPECT_EQ(b.recvFrom(buffer, sizeof(buffer), from, sizeof(from), &port), 8);
    EXPECT_STREQ(buffer, "M-SEARCH");
    EXPECT_STREQ(from, "127.0.0.1");
    EXPECT_EQ(port, a.getPort());

    EXPECT_EQ(a.sendTo(message, 8, "not-numeric", b.getPort()), PLX::eErrorCodeInvalid);

    // The raw forms, and an empty datagram counts 0.
    sockaddr_storage to{};
    socklen_t toLength = sizeof(to);
    ASSERT_EQ(b.getLocalAddress(nullptr, 0, &port), PLX::eErrorCodeSuccess);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(a.sendToRaw(message, 0, reinterpret_cast<sockaddr*>(&target), sizeof(target)), 0);
    ASSERT_EQ(b.waitReadable(2000), PLX::eErrorCodeSuccess);
    EXPECT_EQ(b.recvFromRaw(buffer, sizeof(buffer), reinterpret_cast<sockaddr*>(&to), &toLength), 0);
    EXPECT_EQ(toLength, sizeof(sockaddr_in));
}

// Connected datagram sockets through the stream-style calls: each datagram adds its bytes to the count.
TEST_F(UdpPair, ReceiveAndSendWithTimeouts) {
    ASSERT_EQ(a.connectAddress("127.0.0.1", b.getPort()), PLX::eErrorCodeSuccess);
    ASSERT_EQ(b.connectAddress("127.0.0.1", a.getPort()), PLX::eErrorCodeSuccess);
    uint8_t buffer[16] = {};
    EXPECT_EQ(b.recv(buffer, 8, 0), 0);
    EXPECT_EQ(b.waitReadable(100), PLX::eErrorCodeTimeout);
    EXPECT_EQ(b.recv(buffer, 8, 200), PLX::eErrorCodeTimeout);

    const Bytes data = pattern(8);
    ASSERT_EQ(a.send(data.data(), 4, 0), 4);
    ASSERT_EQ(a.send(data.data() + 4, 4, 1000), 4);
    EXPECT_EQ(b.recv(buffer, 8, 2000), 8); // two datagrams make up the count
    EXPECT_EQ(Bytes(buffer, buffer + 8), data);

    std::thread sender([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(a.send(data.data(), 5, -1), 5);
    });
    EXPECT_EQ(b.recv(buffer, 16, -1), 5);
    sender.join();
}

TEST_F(UdpPair, ArrivalInterfaceComesWithTheDatagram) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(b.getPort());
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto* to = reinterpret_cast<sockaddr*>(&target);
    uint8_t buffer[64];
    uint32_t index = 99;
    char name[IF_NAMESIZE] = "stale";
    sockaddr_in from{};

    ASSERT_EQ(a.sendMsg("one", 3, to, sizeof(target)), 3);
    ASSERT_EQ(b.waitReadable(2000), PLX::eErrorCodeSuccess);
    EXPECT_EQ(b.recvMsg(buffer, sizeof(buffer), &index, name, reinterpret_cast<sockaddr*>(&from), sizeof(from)), 3);
    EXPECT_EQ(index, 0u); // packet information not asked for
    EXPECT_STREQ(name, "");
    EXPECT_EQ(ntohs(from.sin_port), a.getPort());

    ASSERT_EQ(b.setPacketInfo(true), PLX::eErrorCodeSuccess);
    ASSERT_EQ(a.sendMsg("two!", 4, to, sizeof(target)), 4);
    ASSERT_EQ(b.waitReadable(2000), PLX::eErrorCodeSuccess);
    EXPECT_EQ(b.recvMsg(buffer, sizeof(buffer), &index, name, nullptr, 0), 4);
    EXPECT_EQ(index, if_nametoindex("lo"));
    EXPECT_STREQ(name, "lo");

    ASSERT_EQ(a.sendMsg("", 0, to, sizeof(target)), 0);
    ASSERT_EQ(b.waitReadable(2000), PLX::eErrorCodeSuccess);
    EXPECT_EQ(b.recvMsg(buffer, sizeof(buffer), &index, nullptr, nullptr, 0), PLX::eErrorCodeFault);
}

TEST(Socket, Options) {
    PLX::Socket tcp;
    ASSERT_EQ(tcp.open(AF_INET, SOCK_STREAM, 0), PLX::eErrorCodeSuccess);
    int value = 0;
    socklen_t length = sizeof(value);
    ASSERT_EQ(tcp.setReuseAddress(true), PLX::eErrorCodeSuccess);
    ASSERT_EQ(tcp.getOption(SO_REUSEADDR, &value, &length), PLX::eErrorCodeSuccess);
    EXPECT_EQ(value, 1);
    ASSERT_EQ(tcp.setTcpNoDelay(true), PLX::eErrorCodeSuccess);
    ASSERT_EQ(tcp.getTcpOption(TCP_NODELAY, &value, &length), PLX::eErrorCodeSuccess);
    EXPECT_EQ(value, 1);

    ASSERT_EQ(fcntl(tcp.getDescriptor(), F_SETFL, fcntl(tcp.getDescriptor(), F_GETFL) | O_APPEND), 0);
    ASSERT_EQ(tcp.setNonBlocking(true), PLX::eErrorCodeSuccess);
    EXPECT_EQ(fcntl(tcp.getDescriptor(), F_GETFL) & (O_NONBLOCK | O_APPEND), O_NONBLOCK | O_APPEND);
    ASSERT_EQ(tcp.setNonBlocking(false), PLX::eErrorCodeSuccess);
    EXPECT_EQ(fcntl(tcp.getDescriptor(), F_GETFL) & (O_NONBLOCK | O_APPEND), O_APPEND);

    ASSERT_EQ(tcp.setReceiveTimeout(1500), PLX::eErrorCodeSuccess);
    ASSERT_EQ(tcp.getReceiveTimeout(&value), PLX::eErrorCodeSuccess);
    EXPECT_EQ(value, 1500);
    ASSERT_EQ(tcp.setSendTimeout(2000), PLX::eErrorCodeSuccess);
    ASSERT_EQ(tcp.getSendTimeout(&value), PLX::eErrorCodeSuccess);
    EXPECT_EQ(value, 2000);
    ASSERT_EQ(tcp.setReceiveBufferSize(65536), PLX::eErrorCodeSuccess);
    ASSERT_EQ(tcp.getReceiveBufferSize(&value), PLX::eErrorCodeSuccess);
    EXPECT_GE(value, 65536);
    ASSERT_EQ(tcp.setSendBufferSize(32768), PLX::eErrorCodeSuccess);
    ASSERT_EQ(tcp.getSendBufferSize(&value), PLX::eErrorCodeSuccess);
    EXPECT_GE(value, 32768);

    PLX::Socket udp;
    ASSERT_EQ(udp.open(AF_INET, SOCK_DGRAM, 0), PLX::eErrorCodeSuccess);
    ASSERT_EQ(udp.setBroadcast(true), PLX::eErrorCodeSuccess);
    ASSERT_EQ(udp.getOption(SO_BROADCAST, &value, &length), PLX::eErrorCodeSuccess);
    EXPECT_EQ(value, 1);
    ASSERT_EQ(udp.setMulticastTTL(1), PLX::eErrorCodeSuccess);
    ASSERT_EQ(udp.setMulticastLoop(0), PLX::eErrorCodeSuccess);
    ASSERT_EQ(getsockopt(udp.getDescriptor(), IPPROTO_IP, IP_MULTICAST_LOOP, &value, &length), 0);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(udp.setMulticastInterface("not an address"), PLX::eErrorCodeFault);
    EXPECT_EQ(udp.setMulticastInterface(nullptr), PLX::eErrorCodeSuccess);
    EXPECT_EQ(udp.setMulticastInterface("127.0.0.1"), PLX::eErrorCodeSuccess);
    EXPECT_EQ(udp.joinMulticastGroup(nullptr, nullptr), PLX::eErrorCodeInvalid);
    EXPECT_EQ(udp.joinMulticastGroup("239.255.255.250", "bad"), PLX::eErrorCodeFault);
    CapturedFaults faults;
    EXPECT_EQ(udp.leaveMulticastGroup("239.255.0.99", "127.0.0.1"), PLX::eErrorCodeFault); // never joined
    EXPECT_EQ(faults.lines(), std::vector<std::string>{"[E] Socket Error: " + std::to_string(EADDRNOTAVAIL) + "\n"});
}

TEST(Socket, InterfaceNameAndBinding) {
    PLX::Socket socket;
    ASSERT_EQ(socket.open(AF_INET, SOCK_DGRAM, 0), PLX::eErrorCodeSuccess);
    socket.setInterface("lo");
    EXPECT_STREQ(socket.getInterfaceName(), "lo");
    EXPECT_EQ(socket.getInterfaceIndex(), if_nametoindex("lo"));
    const std::string longName(70, 'n');
    socket.setInterface(longName.c_str());
    EXPECT_EQ(std::string(socket.getInterfaceName()), longName.substr(0, 63));
    EXPECT_EQ(socket.getInterfaceIndex(), 0u);
    socket.setInterface(nullptr);
    EXPECT_STREQ(socket.getInterfaceName(), "");
    EXPECT_EQ(socket.getInterfaceIndex(), 0u);

    const struct {
        const char* name;
        int result;
    } cases[] = {
        {nullptr, PLX::eErrorCodeInvalid},     {"abcdefghijklmnopq", PLX::eErrorCodeInvalid}, // 17 characters
        {"nosuchif0", PLX::eErrorCodeInvalid}, {"lo", PLX::eErrorCodeSuccess},
        {"", PLX::eErrorCodeSuccess},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(socket.bindToInterface(c.name), c.result) << (c.name ? c.name : "(null)");
    }
    char bound[IF_NAMESIZE] = "x";
    socklen_t length = sizeof(bound);
    ASSERT_EQ(socket.bindToInterface("lo"), PLX::eErrorCodeSuccess);
    ASSERT_EQ(getsockopt(socket.getDescriptor(), SOL_SOCKET, SO_BINDTODEVICE, bound, &length), 0);
    EXPECT_STREQ(bound, "lo");
    ASSERT_EQ(socket.bindToInterface(""), PLX::eErrorCodeSuccess);
    length = sizeof(bound);
    ASSERT_EQ(getsockopt(socket.getDescriptor(), SOL_SOCKET, SO_BINDTODEVICE, bound, &length), 0);
    EXPECT_EQ(length, 0u);
}

// A private folder for local socket paths, removed afterwards.
class LocalSockets : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/nimbra-socket-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
    std::string dir;
};

TEST_F(LocalSockets, BindReplacesOnlyAStaleSocket) {
    const std::string path = dir + "/service_7.socket";
    {
        PLX::Socket first;
        ASSERT_EQ(first.open(AF_UNIX, SOCK_DGRAM, 0), PLX::eErrorCodeSuccess);
        ASSERT_EQ(first.bind(path.c_str(), 7), PLX::eErrorCodeSuccess);
        EXPECT_EQ(first.getAddress(), path);
        EXPECT_EQ(first.getPort(), 7);
    }
    struct stat info {};
    ASSERT_EQ(lstat(path.c_str(), &info), 0); // left behind by the closed socket

    PLX::Socket receiver;
    ASSERT_EQ(receiver.open(AF_UNIX, SOCK_DGRAM, 0), PLX::eErrorCodeSuccess);
    ASSERT_EQ(receiver.bind(path.c_str(), 7), PLX::eErrorCodeSuccess);
    // sendTo names a local peer by host and port, as makeAddress builds the path.
    PLX::Socket sender;
    ASSERT_EQ(sender.open(AF_UNIX, SOCK_DGRAM, 0), PLX::eErrorCodeSuccess);
    ASSERT_EQ(sender.sendTo("hello", 5, (dir + "/service").c_str(), 7), 5);
    char buffer[16] = {};
    char from[64];
    uint16_t port = 0;
    EXPECT_EQ(receiver.recvFrom(buffer, sizeof(buffer), from, sizeof(from), &port), 5);
    EXPECT_STREQ(buffer, "hello");
    EXPECT_EQ(receiver.getLocalAddress(from, sizeof(from), &port), PLX::eErrorCodeNotSupported);

    // Anything but a socket at the path is left alone.
    const std::string file = dir + "/notes.txt";
    std::ofstream(file) << "keep me";
    PLX::Socket other;
    ASSERT_EQ(other.open(AF_UNIX, SOCK_DGRAM, 0), PLX::eErrorCodeSuccess);
    EXPECT_EQ(other.bind(file.c_str(), 0), PLX::eErrorCodeFault);
    std::string content;
    std::getline(std::ifstream(file), content);
    EXPECT_EQ(content, "keep me");
}

TEST_F(LocalSockets, StreamConnectAndPathLimits) {
    const std::string path = dir + "/stream";
    PLX::Socket listener;
    ASSERT_EQ(listener.open(AF_UNIX, SOCK_STREAM, 0), PLX::eErrorCodeSuccess);
    ASSERT_EQ(listener.bind(path.c_str(), 0), PLX::eErrorCodeSuccess);
    ASSERT_EQ(listener.listen(1), PLX::eErrorCodeSuccess);
    PLX::Socket client;
    ASSERT_EQ(client.open(AF_UNIX, SOCK_STREAM, 0), PLX::eErrorCodeSuccess);
    EXPECT_EQ(client.connectAddress(path.c_str(), 0), PLX::eErrorCodeSuccess);
    int error = 0;
    EXPECT_EQ(listener.accept(&error), nullptr);
    EXPECT_EQ(error, PLX::eErrorCodeNotImplemented);

    const std::string tooLong = dir + "/" + std::string(120, 'x');
    PLX::Socket other;
    ASSERT_EQ(other.open(AF_UNIX, SOCK_STREAM, 0), PLX::eErrorCodeSuccess);
    EXPECT_EQ(other.bind(tooLong.c_str(), 0), PLX::eErrorCodeInvalid);
    EXPECT_EQ(other.bind(nullptr, 0), PLX::eErrorCodeInvalid);
    EXPECT_EQ(other.connectAddress(tooLong.c_str(), 0), PLX::eErrorCodeInvalid);
}

} // namespace

// test-labels: e2e slow
// Hostile peers against a real test_receiver process: bursts of idle connections past the start caps, channel
// handshakes that stall before TLS or trickle in a byte at a time, a process out of descriptors, and a guesser of
// the log-in code. In each case a legitimate sender still connects and logs in, and the receiver's threads and
// descriptors, read from /proc, stay bounded. The measured log-in times are printed as figures, not asserted.
#include "source/server/LogInThrottle.h"
#include "source/server/TCPServer.h"
#include "source/transport/ChannelHandshake.h"
#include "tests/server/SenderScript.h"
#include "tests/support/NetnsLab.h"
#include "tests/support/TestKeys.h"
#include "tests/support/TestReceiverProcess.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using servertest::SenderScript;
using testsupport::TestKeys;
using testsupport::TestReceiverProcess;

const char* const kCode = "1234";

struct Usage {
    int threads = 0;
    int descriptors = 0;
};

Usage usageOf(pid_t pid) {
    Usage usage;
    const std::string root = "/proc/" + std::to_string(pid);
    std::ifstream status(root + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Threads:", 0) == 0) {
            usage.threads = std::stoi(line.substr(8));
        }
    }
    for (auto it = std::filesystem::directory_iterator(root + "/fd"); it != std::filesystem::directory_iterator();
         ++it) {
        ++usage.descriptors;
    }
    return usage;
}

// Connections of one hostile peer, closed when it goes.
struct Sockets {
    ~Sockets() {
        for (const int fd : fds) {
            ::close(fd);
        }
    }
    std::vector<int> fds;
};

// A TCP connection to the receiver from a chosen loopback address (all of 127/8 is local), so that a flood comes
// from addresses other than the legitimate sender's 127.0.0.1. -1 when it cannot be made within a few seconds.
int connectFrom(const std::string& source, const std::string& destination, uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    const timeval limit{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    inet_pton(AF_INET, destination.c_str(), &remote.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof(remote)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// What a sender sends first on a command channel: the enciphered 16-byte request.
std::vector<uint8_t> commandRequest() {
    PLX::setHandshakeKeys(TestKeys::shared().material());
    PLX::HandshakeRequest request;
    request.code = PLX::kChannelTypeCodeCommand;
    uint8_t block[PLX::kHandshakeRequestSize];
    PLX::packHandshakeRequest(request, block);
    request.checksum = PLX::computeHandshakeRequestChecksum(block);
    PLX::packHandshakeRequest(request, block);
    std::vector<uint8_t> wire(PLX::kHandshakeRequestSize);
    PLX::encryptHandshakeRequest(block, wire.data());
    return wire;
}

// A sender from 127.0.0.1 connects, greets and logs in with the right code; the time it took is printed.
void expectLegitimateLogIn(uint16_t port, const std::string& during) {
    SCOPED_TRACE("legitimate sender during: " + during);
    const auto began = std::chrono::steady_clock::now();
    SenderScript sender(TestKeys::shared());
    ASSERT_EQ(sender.connect(port), 0);
    ASSERT_TRUE(sender.greet());
    const auto answer = sender.logIn("Ann", kCode);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->result, 0);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    std::printf("[figure] log-in during %s: %lld ms\n", during.c_str(), static_cast<long long>(took.count()));
}

std::string floodAddress(int index) {
    return "127.0." + std::to_string(1 + index / 250) + "." + std::to_string(2 + index % 250);
}

class HostilePeers : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mReceiver.start({"--code", kCode})) << mReceiver.output();
        mBaseline = usageOf(mReceiver.pid());
    }
    void TearDown() override {
        if (mReceiver.pid() > 0) {
            EXPECT_EQ(mReceiver.stop(), 0);
        }
    }

    // Threads and descriptors beyond the idle receiver's: the starts the caps allow plus a margin for the
    // legitimate sender's connection and the receiver's own workers.
    void expectBounded(int starts) {
        constexpr int kMargin = 24;
        const Usage now = usageOf(mReceiver.pid());
        std::printf("[figure] %s: %d threads, %d descriptors (idle: %d, %d)\n",
                    ::testing::UnitTest::GetInstance()->current_test_info()->name(), now.threads, now.descriptors,
                    mBaseline.threads, mBaseline.descriptors);
        EXPECT_LE(now.threads, mBaseline.threads + starts + kMargin);
        EXPECT_LE(now.descriptors, mBaseline.descriptors + starts + kMargin);
    }

    TestReceiverProcess mReceiver;
    Usage mBaseline;
};

TEST_F(HostilePeers, IdleBurstsFromAFewAddressesAreCappedPerAddress) {
    constexpr int kAddresses = 3;
    constexpr int kEach = 60;
    Sockets flood;
    for (int a = 0; a < kAddresses; ++a) {
        for (int i = 0; i < kEach; ++i) {
            const int fd = connectFrom(floodAddress(a), "127.0.0.1", mReceiver.port());
            if (fd >= 0) {
                flood.fds.push_back(fd);
            }
        }
    }
    std::this_thread::sleep_for(500ms); // the accept loop works through its backlog
    expectBounded(kAddresses * PLX::TCPServer::kStartupsPerAddress);
    expectLegitimateLogIn(mReceiver.port(), "an idle burst from three addresses");
}

TEST_F(HostilePeers, IdleBurstsFromManyAddressesAreCappedInTotalUntilTheirStartsRunOut) {
    constexpr int kAddresses = 80;
    constexpr int kEach = 3;
    Sockets flood;
    for (int i = 0; i < kAddresses * kEach; ++i) {
        const int fd = connectFrom(floodAddress(i % kAddresses), "127.0.0.1", mReceiver.port());
        if (fd >= 0) {
            flood.fds.push_back(fd);
        }
    }
    std::this_thread::sleep_for(500ms);
    expectBounded(PLX::TCPServer::kStartupsFull);
    // Past the full mark every new start is refused, as with OpenSSH; once the idle starts have spent their budget
    // (while their sockets are still open at this end) a sender gets in again.
    mReceiver.command("clock " + std::to_string(PLX::TCPClientService::kHandshakeBudgetMs + 1000));
    ASSERT_TRUE(mReceiver.waitEvent("clock "));
    ASSERT_TRUE(
        testsupport::eventually([&] { return usageOf(mReceiver.pid()).threads <= mBaseline.threads + 4; }, 20s));
    expectLegitimateLogIn(mReceiver.port(), "an idle burst from eighty addresses, after its starts ran out");
}

TEST_F(HostilePeers, StalledTlsStartsHoldUpNoOtherSender) {
    // Each completes the channel handshake, reads the reply and never starts TLS.
    const std::vector<uint8_t> request = commandRequest();
    Sockets stalled;
    for (int i = 0; i < PLX::TCPServer::kStartupsPerAddress; ++i) {
        const int fd = connectFrom(floodAddress(0), "127.0.0.1", mReceiver.port());
        ASSERT_GE(fd, 0);
        stalled.fds.push_back(fd);
        ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
        uint8_t reply[PLX::kHandshakeReplySize];
        ASSERT_EQ(::recv(fd, reply, sizeof(reply), MSG_WAITALL), static_cast<ssize_t>(sizeof(reply)));
    }
    expectBounded(PLX::TCPServer::kStartupsPerAddress);
    expectLegitimateLogIn(mReceiver.port(), "eight stalled TLS starts");
}

TEST_F(HostilePeers, ATrickledHandshakeHoldsUpNoOtherSender) {
    const std::vector<uint8_t> request = commandRequest();
    constexpr int kTricklers = 4;
    Sockets slow;
    for (int i = 0; i < kTricklers; ++i) {
        const int fd = connectFrom(floodAddress(i), "127.0.0.1", mReceiver.port());
        ASSERT_GE(fd, 0);
        slow.fds.push_back(fd);
    }
    std::thread trickle([&] {
        for (const uint8_t byte : request) {
            for (const int fd : slow.fds) {
                ::send(fd, &byte, 1, MSG_NOSIGNAL);
            }
            std::this_thread::sleep_for(250ms);
        }
    });
    expectLegitimateLogIn(mReceiver.port(), "four trickled handshakes");
    expectBounded(kTricklers);
    trickle.join();
}

TEST_F(HostilePeers, AcceptingPausesWhileNoDescriptorIsLeft) {
    // Room for the receiver's own descriptors and a few connections, then a burst that exhausts it.
    const int limit = mBaseline.descriptors + 6;
    const std::string pid = std::to_string(mReceiver.pid());
    ASSERT_EQ(testsupport::run("prlimit --pid " + pid + " --nofile=" + std::to_string(limit) + ":").exitCode, 0);
    Sockets flood;
    for (int i = 0; i < 40; ++i) {
        const int fd = connectFrom(floodAddress(i), "127.0.0.1", mReceiver.port());
        if (fd >= 0) {
            flood.fds.push_back(fd);
        }
    }
    // Every descriptor the receiver may have is taken once accept has failed for want of one.
    ASSERT_TRUE(testsupport::eventually([&] { return usageOf(mReceiver.pid()).descriptors >= limit; }, 10s))
        << usageOf(mReceiver.pid()).descriptors << " of " << limit;
    // The loop waits instead of spinning: over two seconds it uses a small part of one core.
    const auto cpuTicks = [&] {
        std::ifstream stat("/proc/" + pid + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        long long ticks = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14 || i == 15) {
                ticks += std::stoll(field);
            }
        }
        return ticks;
    };
    const long long before = cpuTicks();
    std::this_thread::sleep_for(2s);
    const long long used = cpuTicks() - before;
    std::printf("[figure] CPU while out of descriptors: %lld ticks of %ld per second over 2 s\n", used,
                sysconf(_SC_CLK_TCK));
    EXPECT_LT(used, sysconf(_SC_CLK_TCK)); // a spinning loop takes about two seconds' worth

    ASSERT_EQ(testsupport::run("prlimit --pid " + pid + " --nofile=1024:").exitCode, 0);
    for (const int fd : flood.fds) {
        ::close(fd);
    }
    flood.fds.clear();
    expectLegitimateLogIn(mReceiver.port(), "the recovery from running out of descriptors");

    // Its standard output is a file, written out in full when it ends.
    EXPECT_EQ(mReceiver.stop(), 0);
    const std::string output = mReceiver.output();
    ASSERT_NE(output.find("NO DESCRIPTOR LEFT"), std::string::npos) << output;
    EXPECT_EQ(output.find("NO DESCRIPTOR LEFT"), output.rfind("NO DESCRIPTOR LEFT")) << "one warning line";
}

// The guesser sends its next code as soon as it hears the answer to the last; the receiver's clock is moved on
// only when the answer is held, so each answer's delay shows as the clock it needed.
TEST(HostilePeersGuessing, WrongCodesFromOneAddressAreAnsweredLaterAndLater) {
    testsupport::NetnsLab lab("hpg");
    ASSERT_TRUE(lab.ready()) << lab.error();
    // The receiver lives in side A; the guesser reaches it over the veth pair from side B's address, the
    // legitimate sender over side A's loopback.
    TestReceiverProcess receiver;
    const auto inSide = [&lab](const std::string& side, auto work) {
        std::thread worker([&] {
            ASSERT_TRUE(lab.enter(side));
            work();
        });
        worker.join();
    };
    bool started = false;
    inSide(lab.namespaceA(), [&] {
        started = receiver.start({"--code", kCode, "--listen", testsupport::NetnsLab::kAddressA});
    });
    ASSERT_TRUE(started) << receiver.output();

    SenderScript guesser(TestKeys::shared());
    inSide(lab.namespaceB(),
           [&] { ASSERT_EQ(guesser.connect(receiver.port(), 2, testsupport::NetnsLab::kAddressA), 0); });
    ASSERT_TRUE(guesser.greet());
    SenderScript sender(TestKeys::shared());
    inSide(lab.namespaceA(), [&] { ASSERT_EQ(sender.connect(receiver.port()), 0); });
    ASSERT_TRUE(sender.greet());

    int clockSteps = 0;
    // One attempt: the answer, and how much the receiver's clock had to move for it.
    const auto attempt = [&](const std::string& code) {
        auto answer = std::async(std::launch::async, [&] { return guesser.logIn("Eve", code); });
        int moved = 0;
        while (answer.wait_for(1000ms) != std::future_status::ready && moved < 60000) {
            receiver.command("clock 1000");
            moved += 1000;
            ++clockSteps;
        }
        const auto result = answer.get();
        EXPECT_TRUE(result);
        return std::make_pair(result ? result->result : 1, moved);
    };

    std::vector<int> moves;
    int64_t slowedMs = 0;
    int64_t delaysMs = 0;
    for (uint32_t i = 0; i < PLX::LogInThrottle::kFreeFailures + 3; ++i) {
        const auto began = std::chrono::steady_clock::now();
        const auto [result, moved] = attempt("0000");
        EXPECT_EQ(result, PLX::eErrorCodeInvalid);
        moves.push_back(moved);
        std::printf("[figure] wrong code %u answered after the clock moved %d ms\n", i + 1, moved);
        // The receiver's clock is its uptime plus what the test moved it: real time counts too.
        slowedMs +=
            moved +
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
        delaysMs += PLX::LogInThrottle::delayAfter(i);
    }
    // Wrong codes within the free count need no more of the clock than the real time that passes (a loaded machine
    // may take a step); from there on each waits its delay after the one before, so the receiver's clock ran at least
    // the sum of the delays over all the attempts. (Each attempt's own steps are no measure: a step taken while a
    // busy machine was slow to answer counts toward the next attempt's delay.)
    for (uint32_t i = 0; i < PLX::LogInThrottle::kFreeFailures; ++i) {
        EXPECT_LT(moves[i], moves.back()) << i;
    }
    EXPECT_GE(slowedMs, delaysMs);
    EXPECT_GT(moves.back(), 0);

    // The guesser is held at the cap now; a sender from another address is answered at once.
    auto held = std::async(std::launch::async, [&] { return guesser.logIn("Eve", "0001"); });
    const auto accepted = sender.logIn("Ann", kCode);
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->result, 0);
    EXPECT_EQ(held.wait_for(0ms), std::future_status::timeout) << "answered without the clock moving";
    receiver.command("clock " + std::to_string(PLX::LogInThrottle::kLastDelayMs));
    ASSERT_EQ(held.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(held.get()->result, PLX::eErrorCodeInvalid);

    // The right code still works once its turn comes.
    const auto [result, moved] = attempt(kCode);
    EXPECT_EQ(result, 0);
    EXPECT_GT(moved, 0);
    std::printf("[figure] the right code answered after the clock moved %d ms\n", moved);
    EXPECT_EQ(receiver.stop(), 0);
}

} // namespace

// The ping helper in a private network namespace of its own: loop-back answers and an address without a route
// fails, over the unprivileged ICMP socket and over the raw one, each event with its debug line; the socket kind
// follows what the namespace allows; and tshark finds the checksum of our requests good on the wire.

#include "app/core/SimplePingHelper.h"

#include "platform/dispatch/MainLoop.h"
#include "platform/net/IcmpSocket.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/NetnsLab.h"
#include "tests/support/Shell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using platform::net::IcmpSocket;

// An address of a documentation range with no route in the test's namespace: sending fails at once.
constexpr const char* kUnroutable = "198.51.100.7";
constexpr const char* kTime = "\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2}";

class InNamespace : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mLab.ready()) << mLab.error();
        // The sockets belong to the namespace of the thread that opens them; this test's thread moves there.
        ASSERT_TRUE(mLab.enter(mLab.namespaceA()));
    }
    void allowUnprivilegedPing(bool allow) {
        const std::string range = allow ? "0 2147483647" : "1 0";
        const auto result =
            testsupport::run(mLab.inA() + "sysctl -q -w net.ipv4.ping_group_range='" + range + "' 2>&1");
        ASSERT_EQ(result.exitCode, 0) << result.output;
    }

    struct Outcome {
        std::optional<bool> result;
        int completions = 0;
        std::vector<std::string> lines;
        bool ableToPing = false;
        bool probing = true;
    };
    static Outcome ping(const std::string& address, std::optional<IcmpSocket::Kind> kind) {
        Outcome outcome;
        std::FILE* output = std::tmpfile();
        {
            SimplePingHelper helper(output);
            helper.pingAddress(
                address,
                [&](bool result) {
                    outcome.result = result;
                    ++outcome.completions;
                },
                kind);
            EXPECT_TRUE(platform::dispatch::runMainLoopUntil([&] { return outcome.result.has_value(); }, 20s));
            outcome.ableToPing = helper.ableToPing();
            outcome.probing = helper.probing();
        }
        std::rewind(output);
        char line[512];
        while (std::fgets(line, sizeof(line), output) != nullptr) {
            std::string text = line;
            if (!text.empty() && text.back() == '\n') {
                text.pop_back();
            }
            outcome.lines.push_back(text);
        }
        std::fclose(output);
        return outcome;
    }

    testsupport::NetnsLab mLab{"png"};
};

TEST_F(InNamespace, LoopbackAnswersAndAnAddressWithoutARouteFails) {
    allowUnprivilegedPing(true);
    const std::string marker = "啊啊啊啊啊 ";
    const struct {
        std::string address;
        bool answers;
        std::vector<std::string> lines;
    } cases[] = {
        {"127.0.0.1",
         true,
         {marker + kTime + " didSendPacket: 127\\.0\\.0\\.1",
          marker + kTime + " didReceivePingResponsePacket: 127\\.0\\.0\\.1"}},
        {kUnroutable, false, {marker + " " + kTime + "didFailToSendPacket: 198\\.51\\.100\\.7"}},
    };
    for (const IcmpSocket::Kind kind : {IcmpSocket::Kind::Datagram, IcmpSocket::Kind::Raw}) {
        for (const auto& item : cases) {
            const std::string label = item.address + (kind == IcmpSocket::Kind::Raw ? " raw" : " datagram");
            const Outcome outcome = ping(item.address, kind);
            EXPECT_EQ(outcome.result, item.answers) << label;
            EXPECT_EQ(outcome.completions, 1) << label;
            EXPECT_EQ(outcome.ableToPing, item.answers) << label;
            EXPECT_FALSE(outcome.probing) << label;
            ASSERT_EQ(outcome.lines.size(), item.lines.size()) << label;
            for (size_t i = 0; i < item.lines.size(); ++i) {
                EXPECT_TRUE(std::regex_match(outcome.lines[i], std::regex(item.lines[i])))
                    << label << ": " << outcome.lines[i];
            }
        }
    }
}

TEST_F(InNamespace, UsesTheUnprivilegedSocketWhereAllowedElseTheRawOne) {
    for (const bool allowed : {true, false}) {
        allowUnprivilegedPing(allowed);
        int error = 0;
        const auto socket = IcmpSocket::open(std::nullopt, error);
        ASSERT_NE(socket, nullptr) << error;
        EXPECT_EQ(socket->kind(), allowed ? IcmpSocket::Kind::Datagram : IcmpSocket::Kind::Raw);
        EXPECT_EQ(ping("127.0.0.1", std::nullopt).result, true);
    }
}

TEST_F(InNamespace, TsharkFindsTheRequestChecksumGood) {
    testsupport::TempDir folder;
    const std::string capture = folder / "echo.pcapng";
    const std::string log = folder / "tshark.log";
    // tshark takes seconds to start, many more on a busy machine; the limit only catches a hang.
    testsupport::ChildProcess tshark;
    tshark.endWith(SIGTERM);
    ASSERT_TRUE(tshark.start(
        {"ip", "netns", "exec", mLab.namespaceA(), "tshark", "-i", "lo", "-f", "icmp", "-c", "2", "-w", capture}, log));
    ASSERT_TRUE(testsupport::eventually(
        [&] { return testsupport::readFile(log).find("Capturing on") != std::string::npos; }, 120s))
        << testsupport::readFile(log);
    // The raw socket sends our request as we made it; the kernel fills in the unprivileged socket's own. The
    // capture may start a moment after it says so, so the probe is repeated until two packets are in.
    std::atomic<bool> captured{false};
    int exitCode = -1;
    std::thread waiter([&] {
        exitCode = tshark.wait();
        captured = true;
    });
    for (int attempt = 0; attempt < 100 && !captured; ++attempt) {
        EXPECT_EQ(ping("127.0.0.1", IcmpSocket::Kind::Raw).result, true);
        std::this_thread::sleep_for(200ms);
    }
    if (!captured) {
        tshark.signal(SIGTERM);
    }
    waiter.join();
    EXPECT_EQ(exitCode, 0) << testsupport::readFile(log);

    const auto fields = testsupport::run("tshark -r " + testsupport::quote(capture) +
                                         " -T fields -e icmp.type -e icmp.checksum.status -e data.len 2>/dev/null");
    // The capture may begin between a request and its reply, so the two packets it keeps are a request and a
    // reply in either order.
    std::vector<std::string> packets;
    std::istringstream lines(fields.output);
    for (std::string line; std::getline(lines, line);) {
        packets.push_back(line);
    }
    std::sort(packets.begin(), packets.end());
    EXPECT_EQ(packets, (std::vector<std::string>{"0\t1\t56", "8\t1\t56"})) << fields.output;
}

} // namespace

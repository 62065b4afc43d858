// test-lock: netns
// A simple SSDP server on side B of a veth pair and a client on side A, in this process: each endpoint's sockets
// are made by the thread that opens it, so the server is opened from a thread that lives on side B.
#include "source/session/SimpleSSDP.h"

#include "source/Utils/Clock.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Socket.h"
#include "source/Utils/SocketAddress.h"
#include "tests/session/DiscoveryTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/NetnsLab.h"

#include <gtest/gtest.h>

#include <netinet/in.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testsupport::eventually;
using testsupport::NetnsLab;

constexpr const char* kSt = "urn:test-example:service:Display:1";
constexpr const char* kUsn = "uuid:display-1::urn:test-example:service:Display:1";
constexpr const char* kGroup = "239.255.255.250";
constexpr uint16_t kPort = 1900;

class Recorder : public PLX::SimpleSSDP::Listener {
public:
    void onSimpleSSDPDeviceAdded(PLX::SimpleSSDP*, const PLX::SimpleSSDP::Device* device) override {
        add("Added " + std::string(device->usn) + " " + device->ip + ":" + std::to_string(device->port) + " " +
            std::to_string(device->maxAge));
    }
    void onSimpleSSDPDeviceUpdated(PLX::SimpleSSDP*, const PLX::SimpleSSDP::Device* device) override {
        add("Updated " + std::string(device->usn) + " " + std::to_string(device->maxAge));
    }
    void onSimpleSSDPDeviceRemoved(PLX::SimpleSSDP*, const PLX::SimpleSSDP::Device* device) override {
        add("Removed " + std::string(device->usn));
    }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mLines;
    }
    bool waitForCount(std::size_t count) {
        return eventually([&] { return lines().size() >= count; }, 5s);
    }

private:
    void add(const std::string& line) {
        std::lock_guard<std::mutex> lock(mMutex);
        mLines.push_back(line);
    }
    std::mutex mMutex;
    std::vector<std::string> mLines;
};

sockaddr_storage address(const char* host, uint16_t port) {
    sockaddr_storage made{};
    socklen_t length = 0;
    PLX::makeAddress(&made, &length, host, port, AF_INET);
    return made;
}

int parse(PLX::SimpleSSDP& ssdp, const std::string& text, const sockaddr_storage& from) {
    return ssdp.parseMessage(text.data(), static_cast<int>(text.size()), reinterpret_cast<const sockaddr*>(&from),
                             sizeof(sockaddr_in));
}

std::string answer(const std::string& usn, const std::string& cacheControl, const std::string& location) {
    return "HTTP/1.1 200 OK\r\nCACHE-CONTROL: " + cacheControl + "\r\nST: " + kSt + "\r\nLOCATION: " + location +
           "\r\nUSN: " + usn + "\r\nEXT:\r\nSERVER: Test/1.0\r\n\r\n";
}

std::string alive(const std::string& usn, const std::string& location) {
    return std::string("NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nCACHE-CONTROL: max-age=50\r\nNT: ") + kSt +
           "\r\nNTS: ssdp:alive\r\nLOCATION: " + location + "\r\nUSN: " + usn + "\r\nSERVER: Test/1.0\r\n\r\n";
}

std::string replacedTarget(std::string text) {
    const std::string target = kSt;
    text.replace(text.find(target), target.size(), "urn:other-example:service:Display:1");
    return text;
}

struct SsdpSide {
    static constexpr const char* kPrefix = "nbssdp";
    static constexpr bool kOnSideB = false;
    static void prepare() {}
};

class SimpleSSDPTest : public sessiontest::LabSuite<SsdpSide> {
protected:
    void TearDown() override { PLX::resetUptimeOffset(); }

    // A server on side B announcing kUsn at 192.0.2.2:8000 with the least max-age.
    static void openServer(PLX::SimpleSSDP* server, Recorder* listener) {
        onOtherSide([&] {
            ASSERT_EQ(server->open(kSt, kUsn, kGroup, kPort), PLX::eErrorCodeSuccess);
            server->setLocation(NetnsLab::kAddressB, 8000);
            server->setServer("Test/1.0");
            server->setMaxAge(10);
            server->setHeader("X-ROOM", "Hall");
            ASSERT_EQ(server->start(listener), PLX::eErrorCodeSuccess);
        });
    }
};

TEST_F(SimpleSSDPTest, OpenTakesTheRoleFromTheUsn) {
    Recorder recorder;
    PLX::SimpleSSDP ssdp;
    EXPECT_EQ(ssdp.open(nullptr, kUsn, kGroup, kPort), PLX::eErrorCodeInvalid);
    EXPECT_EQ(ssdp.open(kSt, nullptr, "", kPort), PLX::eErrorCodeInvalid);
    EXPECT_EQ(ssdp.open(kSt, nullptr, kGroup, 0), PLX::eErrorCodeInvalid);
    EXPECT_EQ(ssdp.open(std::string(256, 's').c_str(), nullptr, kGroup, kPort), PLX::eErrorCodeInvalid);
    EXPECT_EQ(ssdp.start(&recorder), PLX::eErrorCodeNotInitialized);
    ASSERT_EQ(ssdp.open(nullptr, nullptr, kGroup, kPort), PLX::eErrorCodeSuccess);
    EXPECT_EQ(ssdp.open(kSt, nullptr, kGroup, kPort), PLX::eErrorCodeBusy);
    // A client has nothing to announce or answer, and no target to search for.
    EXPECT_EQ(ssdp.sendAlive(), PLX::eErrorCodeInvalid);
    EXPECT_EQ(ssdp.sendSearch(), PLX::eErrorCodeInvalid);
    ssdp.close();
    ASSERT_EQ(ssdp.open(kSt, nullptr, kGroup, kPort), PLX::eErrorCodeSuccess);
    EXPECT_EQ(ssdp.start(nullptr), PLX::eErrorCodeInvalid);
    ASSERT_EQ(ssdp.start(&recorder), PLX::eErrorCodeSuccess);
    EXPECT_EQ(ssdp.start(&recorder), PLX::eErrorCodeBusy);
}

TEST_F(SimpleSSDPTest, ClientAddsUpdatesAndDropsOnByeBye) {
    Recorder serverSide;
    Recorder recorder;
    PLX::SimpleSSDP server;
    PLX::SimpleSSDP client;
    openServer(&server, &serverSide);
    ASSERT_EQ(client.open(kSt, nullptr, kGroup, kPort), PLX::eErrorCodeSuccess);
    ASSERT_EQ(client.start(&recorder), PLX::eErrorCodeSuccess);
    // The server's announcement, if the client's socket was there for it, or the answer to the client's search.
    ASSERT_TRUE(recorder.waitForCount(1));
    std::this_thread::sleep_for(300ms);
    const std::size_t before = recorder.lines().size();
    ASSERT_EQ(client.sendSearch(), PLX::eErrorCodeSuccess);
    ASSERT_TRUE(recorder.waitForCount(before + 1));
    server.stop();
    ASSERT_TRUE(eventually([&] { return recorder.lines().back().rfind("Removed", 0) == 0; }, 5s));
    const std::vector<std::string> lines = recorder.lines();
    EXPECT_EQ(lines.front(), std::string("Added ") + kUsn + " 192.0.2.2:8000 40");
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        EXPECT_EQ(lines[i], std::string("Updated ") + kUsn + " 40");
    }
    EXPECT_EQ(lines.back(), std::string("Removed ") + kUsn);
    // Clients search; they never answer each other.
    EXPECT_TRUE(serverSide.lines().empty());
}

TEST_F(SimpleSSDPTest, SilentDeviceAgesOutAfterItsMaxAge) {
    Recorder serverSide;
    Recorder recorder;
    PLX::SimpleSSDP client;
    ASSERT_EQ(client.open(kSt, nullptr, kGroup, kPort), PLX::eErrorCodeSuccess);
    ASSERT_EQ(client.start(&recorder), PLX::eErrorCodeSuccess);
    {
        PLX::SimpleSSDP server;
        openServer(&server, &serverSide);
        ASSERT_TRUE(recorder.waitForCount(1));
        // Closed without a farewell.
        server.close();
    }
    // The server's answer to the client's first search may still arrive as an update; let it land first.
    std::this_thread::sleep_for(300ms);
    const std::size_t heard = recorder.lines().size();
    // Well short of the 40 s, so that a slow machine's own seconds cannot make up the rest.
    PLX::advanceUptimeMs(34000);
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(recorder.lines().size(), heard);
    PLX::advanceUptimeMs(6000);
    ASSERT_TRUE(recorder.waitForCount(heard + 1));
    const std::vector<std::string> lines = recorder.lines();
    for (std::size_t i = 1; i < heard; ++i) {
        EXPECT_EQ(lines[i], std::string("Updated ") + kUsn + " 40");
    }
    EXPECT_EQ(lines[heard], std::string("Removed ") + kUsn);
}

TEST_F(SimpleSSDPTest, ReadingRules) {
    Recorder recorder;
    PLX::SimpleSSDP client;
    ASSERT_EQ(client.open(kSt, nullptr, kGroup, kPort), PLX::eErrorCodeSuccess);
    ASSERT_EQ(client.start(&recorder), PLX::eErrorCodeSuccess);
    const sockaddr_storage from = address(NetnsLab::kAddressB, kPort);
    const struct {
        const char* name;
        std::string text;
        int result;
    } cases[] = {
        {"MaxAgeSecondItem", answer("uuid:a", "no-cache, max-age=60", "192.0.2.2:80"), 0},
        {"NewDeviceWithoutPort", alive("uuid:b", "192.0.2.2"), PLX::eErrorCodeInvalid},
        {"KnownDeviceWithoutPortIsRefreshed", alive("uuid:a", "192.0.2.2"), 0},
        {"HostNameNeverResolved", answer("uuid:c", "max-age=60", "display.example:80"), PLX::eErrorCodeInvalid},
        {"PortAboveRange", answer("uuid:c", "max-age=60", "192.0.2.2:70000"), PLX::eErrorCodeInvalid},
        {"MaxAgeZero", answer("uuid:c", "max-age=0", "192.0.2.2:80"), PLX::eErrorCodeInvalid},
        {"NoMaxAge", answer("uuid:c", "no-cache", "192.0.2.2:80"), PLX::eErrorCodeInvalid},
        {"HugeMaxAgeIsClamped", answer("uuid:d", "max-age=99999999999999", "192.0.2.2:81"), 0},
        {"StatusNotFound", "HTTP/1.1 404 Missing\r\n\r\n", PLX::eErrorCodeFault},
        {"OtherTarget", replacedTarget(alive("uuid:e", "192.0.2.2:80")), PLX::eErrorCodeInvalid},
        {"ByeByeWithoutUsn", std::string("NOTIFY * HTTP/1.1\r\nNT: ") + kSt + "\r\nNTS: ssdp:byebye\r\n\r\n",
         PLX::eErrorCodeInvalid},
        {"UnknownSubtype", std::string("NOTIFY * HTTP/1.1\r\nNT: ") + kSt + "\r\nNTS: ssdp:update\r\n\r\n",
         PLX::eErrorCodeNotSupported},
        {"NotifyWithoutNt", "NOTIFY * HTTP/1.1\r\nNTS: ssdp:alive\r\n\r\n", 0},
        {"OtherRequest", "SUBSCRIBE * HTTP/1.1\r\n\r\n", 0},
        {"UnknownResponse", "RTSP/1.0 200 OK\r\n\r\n", PLX::eErrorCodeNotSupported},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse(client, c.text, from), c.result) << c.name;
    }
    EXPECT_EQ(recorder.lines(), (std::vector<std::string>{"Added uuid:a 192.0.2.2:80 60", "Updated uuid:a 50",
                                                          "Added uuid:d 192.0.2.2:81 2147483"}));
    // A device with the largest max-age stays however far the clock moves within it.
    PLX::advanceUptimeMs(100000);
    ASSERT_TRUE(recorder.waitForCount(4));
    EXPECT_EQ(recorder.lines().back(), "Removed uuid:a");
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(recorder.lines().size(), 4u);
}

TEST_F(SimpleSSDPTest, TableHoldsABoundedNumberOfDevices) {
    Recorder recorder;
    PLX::SimpleSSDP client;
    ASSERT_EQ(client.open(kSt, nullptr, kGroup, kPort), PLX::eErrorCodeSuccess);
    const sockaddr_storage from = address(NetnsLab::kAddressB, kPort);
    for (std::size_t i = 0; i < PLX::SimpleSSDP::kMaxDevices; ++i) {
        ASSERT_EQ(parse(client, answer("uuid:" + std::to_string(i), "max-age=60", "192.0.2.2:80"), from), 0);
    }
    EXPECT_EQ(parse(client, answer("uuid:one-more", "max-age=60", "192.0.2.2:80"), from), PLX::eErrorCodeIsFull);
    EXPECT_EQ(parse(client, answer("uuid:0", "max-age=60", "192.0.2.2:80"), from), 0);
}

TEST_F(SimpleSSDPTest, ServerAnswersMatchingSearchesOnly) {
    PLX::SimpleSSDP server;
    PLX::Socket searcher;
    uint16_t searcherPort = 0;
    onOtherSide([&] {
        ASSERT_EQ(server.open(kSt, kUsn, kGroup, kPort), PLX::eErrorCodeSuccess);
        server.setLocation(NetnsLab::kAddressB, 8000);
        server.setServer("Test/1.0");
        searcher.open(AF_INET, SOCK_DGRAM, 0);
        searcher.bind(NetnsLab::kAddressB, 0);
        searcherPort = searcher.getPort();
    });
    const sockaddr_storage from = address(NetnsLab::kAddressB, searcherPort);
    const std::string search =
        std::string("M-SEARCH * HTTP/1.1\r\nMAN: \"ssdp:discover\"\r\nST: ") + kSt + ":extra\r\nUSER-AGENT: x\r\n\r\n";
    EXPECT_EQ(parse(server, search, from), 0);
    const std::string unquoted = std::string("M-SEARCH * HTTP/1.1\r\nMAN: ssdp:discover\r\nST: ") + kSt + "\r\n\r\n";
    EXPECT_EQ(parse(server, unquoted, from), PLX::eErrorCodeNotSupported);
    const std::string otherTarget = "M-SEARCH * HTTP/1.1\r\nMAN: \"ssdp:discover\"\r\nST: urn:other\r\n\r\n";
    EXPECT_EQ(parse(server, otherTarget, from), PLX::eErrorCodeInvalid);
    char buffer[2048];
    ASSERT_EQ(searcher.waitReadable(2000), 0);
    const int count = searcher.recv(buffer, sizeof(buffer), 0);
    ASSERT_GT(count, 0);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(count)),
              std::string("HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=180\r\nST: ") + kSt +
                  "\r\nLOCATION: 192.0.2.2:8000\r\nUSN: " + kUsn + "\r\nEXT:\r\nSERVER: Test/1.0\r\n\r\n");
    EXPECT_EQ(searcher.waitReadable(300), PLX::eErrorCodeTimeout);
}

} // namespace

// The receiver server: its checks on open, the bind-address list, the TLS material (set by the owner, or the
// receiver material of the key configuration), channels handed to the delegate or refused by it, and the settings
// it passes on.
#include "source/server/Server.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/KeyMaterial.h"
#include "source/Utils/Socket.h"
#include "source/server/CommandChannelService.h"
#include "source/server/DataChannelService.h"
#include "source/transport/VideoChannel.h"
#include "tests/server/ServerTestSupport.h"
#include "tests/support/CommandClient.h"
#include "tests/support/QuietVideoListener.h"
#include "tests/support/Shell.h"
#include "tests/support/TestKeys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <random>

namespace {

using namespace std::chrono_literals;
using servertest::CallLog;
using servertest::line;
using testsupport::CommandClient;
using testsupport::TestKeys;

const TestKeys& keys() {
    return TestKeys::shared();
}

std::string pem(const std::string& name) {
    return testsupport::readFile(keys().path(name));
}

// The first port the kernel hands out for the local end of an outgoing connection.
uint16_t firstEphemeralPort() {
    unsigned first = 32768;
    if (FILE* range = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        if (std::fscanf(range, "%u", &first) != 1) {
            first = 32768;
        }
        std::fclose(range);
    }
    return static_cast<uint16_t>(std::clamp(first, 22000u, 65535u));
}

// A port no socket holds on any address at the moment, below the range of the local ends of outgoing connections:
// the tests beside this one connect all the time, and a connection's local end may otherwise take the port between
// this probe and the server's bind (the bind to every address then fails).
uint16_t freePort() {
    static std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<unsigned> pick(21000, firstEphemeralPort() - 1u);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto port = static_cast<uint16_t>(pick(random));
        PLX::Socket probe;
        if (probe.open(AF_INET, SOCK_STREAM, 0) == 0 && probe.bind(nullptr, port) == 0) {
            return port;
        }
    }
    return 0;
}

class Delegate : public PLX::Server::Delegate, public PLX::Server::Listener {
public:
    CallLog calls;
    int commandResult = 0;
    int dataResult = 0;

    int onServerSetCapabilities(PLX::Server*, uint64_t features, uint32_t flags, uint32_t width, uint32_t height,
                                const char* option) override {
        calls.add(line("SetCapabilities", features, flags, width, height, option));
        return 0;
    }
    int onServerSetServerInformations(PLX::Server*, const char* host, const char* mac, const char* model,
                                      const char* vendor) override {
        calls.add(line("SetServerInformations", host, mac, model, vendor));
        return 0;
    }
    int onServerSetPinCodeConfig(PLX::Server*, uint32_t type, uint32_t length) override {
        calls.add(line("SetPinCodeConfig", type, length));
        return 0;
    }
    int onServerSetPinCode(PLX::Server*, const uint8_t*, int length) override {
        calls.add(line("SetPinCode", length));
        return PLX::eErrorCodeBusy;
    }
    int onServerCommandChannelCreated(PLX::Server*, std::unique_ptr<PLX::CommandChannelService>& service) override {
        calls.add(line("CommandChannel", service->getClientId(), service->getStreamId(), service->getAppType()));
        return keep(service, commandResult);
    }
    int onServerCloseClient(PLX::Server*, uint32_t clientId) override {
        calls.add(line("CloseClient", clientId));
        return PLX::eErrorCodeNotExist;
    }
    int onServerDataChannelCreated(PLX::Server*, std::unique_ptr<PLX::DataChannelService>& service) override {
        calls.add(line("DataChannel", service->getType(), service->getClientId(), service->getStreamId()));
        return keep(service, dataResult);
    }
    void onServerError(PLX::Server*, int error) override { calls.add(line("ServerError", error)); }

    // Closes the kept channels and refuses later ones: they must be closed before the server is.
    void release() {
        std::deque<std::unique_ptr<PLX::ChannelService>> channels;
        std::lock_guard<std::mutex> lock(mMutex);
        mReleased = true;
        channels.swap(mChannels);
    }

private:
    template <typename Service> int keep(std::unique_ptr<Service>& service, int result) {
        std::lock_guard<std::mutex> lock(mMutex);
        if (result == 0 && !mReleased) {
            mChannels.push_back(std::move(service));
        }
        return result;
    }

    std::mutex mMutex;
    std::deque<std::unique_ptr<PLX::ChannelService>> mChannels;
    bool mReleased = false;
};

class ServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The key configuration the server falls back on is this program's test set.
        setenv("NIMBRA_CONFIG", keys().path("keys.json").c_str(), 1);
    }

    void TearDown() override {
        mDelegate.release();
        mServer.close();
    }

    void configure() {
        for (const auto& [setter, name] : {std::pair{&PLX::Server::setCACertificate, "ca.pem"},
                                           std::pair{&PLX::Server::setCertificate, "receiver.pem"},
                                           std::pair{&PLX::Server::setPrivateKey, "receiver.key"}}) {
            const std::string text = pem(name);
            (mServer.*setter)(text.c_str(), static_cast<int>(text.size()));
        }
        std::string password = pem("receiver.key.pass");
        password.resize(password.find('\n'));
        mServer.setPrivateKeyPassword(password.c_str(), static_cast<int>(password.size()));
    }

    Delegate mDelegate;
    PLX::Server mServer;
};

TEST_F(ServerTest, OpenChecksItsArguments) {
    std::vector<std::string> addresses = {"127.0.0.1"};
    EXPECT_EQ(mServer.open(addresses, 0, &mDelegate, &mDelegate), PLX::eErrorCodeInvalid);
    EXPECT_EQ(mServer.open(addresses, freePort(), nullptr, &mDelegate), PLX::eErrorCodeInvalid);
    EXPECT_EQ(mServer.open(addresses, freePort(), &mDelegate, nullptr), PLX::eErrorCodeInvalid);
    EXPECT_EQ(mServer.setPinCodeConfig(2, 4), PLX::eErrorCodeNotInitialized);
    ASSERT_EQ(mServer.open(addresses, freePort(), &mDelegate, &mDelegate), 0);
    EXPECT_EQ(mServer.open(addresses, freePort(), &mDelegate, &mDelegate), PLX::eErrorCodeBusy);
}

TEST_F(ServerTest, AnEmptyAddressListListensOnAllInterfaces) {
    std::vector<std::string> addresses;
    const uint16_t port = freePort();
    ASSERT_EQ(mServer.open(addresses, port, &mDelegate, &mDelegate), 0);
    EXPECT_EQ(addresses, std::vector<std::string>{"0.0.0.0"});
    const testsupport::CommandResult listening = testsupport::run("ss -ltnH 'sport = :" + std::to_string(port) + "'");
    EXPECT_NE(listening.output.find("0.0.0.0:" + std::to_string(port)), std::string::npos) << listening.output;
}

TEST_F(ServerTest, ACertificateWithoutItsKeyFailsOpenCleanly) {
    const std::string certificate = pem("receiver.pem");
    mServer.setCertificate(certificate.c_str(), static_cast<int>(certificate.size()));
    std::vector<std::string> addresses = {"127.0.0.1"};
    EXPECT_EQ(mServer.open(addresses, freePort(), &mDelegate, &mDelegate), PLX::eErrorCodeInvalid);
    EXPECT_TRUE(mServer.getTCPServers().empty());
}

TEST_F(ServerTest, ChannelsGoToTheDelegateWithTheConfiguredMaterial) {
    configure();
    // A setter given no text keeps what was set.
    mServer.setPrivateKey("", 0);
    std::vector<std::string> addresses = {"127.0.0.1"};
    const uint16_t port = freePort();
    ASSERT_EQ(mServer.open(addresses, port, &mDelegate, &mDelegate), 0);

    CommandClient client(keys());
    testsupport::CommandClientOptions options;
    options.appType = 4;
    options.id1 = 6;
    ASSERT_EQ(client.connect(port, options), 0);
    EXPECT_EQ(mDelegate.calls.next(), "CommandChannel 6 0 4");

    PLX::VideoChannel video;
    PLX::DataChannelParams params;
    params.maximumPacketSize = PLX::VideoChannel::kMaximumPacketSize;
    testsupport::QuietVideoListener quiet;
    ASSERT_EQ(video.open(&quiet, "127.0.0.1", port, 6, 12, &params), 0);
    EXPECT_EQ(mDelegate.calls.next(), line("DataChannel", PLX::eChannelTypeVideo, 6, 12));
    video.close();
}

TEST_F(ServerTest, ACommandChannelTheDelegateRefusesIsClosed) {
    configure();
    mDelegate.commandResult = PLX::eErrorCodeIsFull;
    std::vector<std::string> addresses = {"127.0.0.1"};
    const uint16_t port = freePort();
    ASSERT_EQ(mServer.open(addresses, port, &mDelegate, &mDelegate), 0);
    CommandClient client(keys());
    ASSERT_EQ(client.connect(port), 0);
    EXPECT_EQ(mDelegate.calls.next(), "CommandChannel 0 0 2");
    EXPECT_NE(client.waitEnded(), 0);
}

TEST_F(ServerTest, WithoutConfiguredMaterialTheKeyConfigurationServes) {
    std::vector<std::string> addresses = {"127.0.0.1"};
    const uint16_t port = freePort();
    ASSERT_EQ(mServer.open(addresses, port, &mDelegate, &mDelegate), 0);
    CommandClient client(keys());
    ASSERT_EQ(client.connect(port), 0);
    EXPECT_EQ(mDelegate.calls.next(), "CommandChannel 0 0 2");
}

TEST_F(ServerTest, SettingsArePassedToTheDelegateWithItsAnswer) {
    std::vector<std::string> addresses = {"127.0.0.1"};
    ASSERT_EQ(mServer.open(addresses, freePort(), &mDelegate, &mDelegate), 0);
    EXPECT_EQ(mServer.setCapabilities(3, 1, 1920, 1080, "{}"), 0);
    EXPECT_EQ(mServer.setServerInformations("room", "00:11:22:33:44:55", "R1", "Acme"), 0);
    EXPECT_EQ(mServer.setPinCodeConfig(2, 4), 0);
    const uint8_t code[4] = {'1', '2', '3', '4'};
    EXPECT_EQ(mServer.setPinCode(code, 4), PLX::eErrorCodeBusy);
    EXPECT_EQ(mServer.closeClient(9), PLX::eErrorCodeNotExist);
    EXPECT_EQ(mDelegate.calls.next(), "SetCapabilities 3 1 1920 1080 {}");
    EXPECT_EQ(mDelegate.calls.next(), "SetServerInformations room 00:11:22:33:44:55 R1 Acme");
    EXPECT_EQ(mDelegate.calls.next(), "SetPinCodeConfig 2 4");
    EXPECT_EQ(mDelegate.calls.next(), "SetPinCode 4");
    EXPECT_EQ(mDelegate.calls.next(), "CloseClient 9");
}

} // namespace

// The registry facade: UCID numbering, connect's refusals, commands for unknown or refusing clients, the stream
// manager's creation, recycling of failed clients, and releases racing commands and image sends (run under the
// thread and address sanitizers).
#include "source/session/RG.h"
#include "source/Utils/CentralStore.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"
#include "source/Utils/Socket.h"
#include "source/session/CentralStoreKeys.h"
#include "tests/support/ClientRecorder.h"
#include "tests/support/TestKeys.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testsupport::ClientRecorder;
using Lines = std::vector<std::string>;

// A loopback port nobody listens on: a connect there fails at once.
uint16_t closedPort() {
    PLX::Socket probe;
    probe.open(AF_INET, SOCK_STREAM, 0);
    probe.bind("127.0.0.1", 0);
    const uint16_t port = probe.getPort();
    probe.close();
    return port;
}

class RGTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("NIMBRA_CONFIG", testsupport::TestKeys::shared().path("keys.json").c_str(), 1);
        PLX::CentralStore::getInstance()->setInt32(PLX::kKeyAppType, 2, true);
    }

    void SetUp() override {
        ASSERT_EQ(rg.setClientListener(&recorder), 0);
        ASSERT_EQ(rg.mRecycler.open(), 0);
        ASSERT_EQ(rg.setStreamManagerDelegate(&applicationSide), 0);
        ASSERT_EQ(rg.setStreamManagerListener(&applicationSide), 0);
    }

    void addDevice(const std::string& uid, uint16_t port) {
        auto device = std::make_unique<PLX::Device>();
        device->info.uid = uid;
        device->info.ip = "127.0.0.1";
        device->info.port = port;
        auto lock = rg.lockTables();
        rg.mDevices[uid] = device.get();
        devices.push_back(std::move(device));
    }

    testsupport::AcceptingStreamManagerPeer applicationSide;
    ClientRecorder recorder;
    std::vector<std::unique_ptr<PLX::Device>> devices;
    PLX::RG rg;
};

TEST_F(RGTest, InstanceIsCreatedOnceAndDestroyed) {
    ASSERT_EQ(PLX::RG::getInstance(), nullptr);
    ASSERT_EQ(PLX::RG::createInstance(5), 0);
    PLX::RG* instance = PLX::RG::getInstance();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(PLX::RG::createInstance(5), 0);
    EXPECT_EQ(PLX::RG::getInstance(), instance);
    PLX::RG::destroyInstance();
    EXPECT_EQ(PLX::RG::getInstance(), nullptr);
}

TEST_F(RGTest, UCIDsCountUpWrapAndSkipNumbersInUse) {
    PLX::Client client;
    EXPECT_EQ(rg.regClient(nullptr), PLX::RG::kNoUCID);
    EXPECT_EQ(rg.regClient(&client), 1u);
    EXPECT_EQ(rg.regClient(&client), 2u);
    EXPECT_EQ(rg.unregClient(1), &client);
    EXPECT_EQ(rg.unregClient(1), nullptr);
    // A released number comes back only after the counter wrapped.
    EXPECT_EQ(rg.regClient(&client), 3u);
    for (uint32_t expected = 4; expected <= PLX::RG::kMaxUCID; ++expected) {
        ASSERT_EQ(rg.regClient(&client), expected);
    }
    EXPECT_EQ(rg.regClient(&client), 1u); // wrapped; 2 and 3 are still in use
    EXPECT_EQ(rg.regClient(&client), PLX::RG::kNoUCID);
    EXPECT_EQ(rg.clientCount(), PLX::RG::kMaxUCID);

    // With every number in use a connect cannot register its client.
    addDevice("AA", closedPort());
    rg.connect("AA");
    EXPECT_EQ(recorder.lines(), (Lines{"connectionFailed:-993"}));

    for (uint32_t ucid = 1; ucid <= PLX::RG::kMaxUCID; ++ucid) {
        rg.unregClient(ucid);
    }
    EXPECT_EQ(rg.clientCount(), 0u);
}

TEST_F(RGTest, ConnectRefusals) {
    const uint16_t port = closedPort();
    addDevice("AA", port);
    rg.connect("aa"); // the tables compare text exactly
    rg.connect("ZZ");
    EXPECT_EQ(recorder.lines(), (Lines{"connectionFailed:-987", "connectionFailed:-987"}));

    // Four receivers shown as connected are the most.
    PLX::Device shown[4];
    {
        auto lock = rg.lockTables();
        for (PLX::Device& device : shown) {
            rg.mConnectedDevices.push_back(&device);
        }
    }
    rg.connect("AA");
    EXPECT_EQ(recorder.lines().back(), "connectionFailed:-974");

    // A registered UID is refused first, whatever the count.
    PLX::Client* client = rg.openClient("AA");
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(rg.findUCID("AA"), client->getUCID());
    rg.connect("AA");
    EXPECT_EQ(recorder.lines().back(), "connectionFailed:-994");
    rg.releaseClient("AA");
    EXPECT_EQ(rg.findUCID("AA"), PLX::RG::kNoUCID);
}

TEST_F(RGTest, CommandsForUnknownOrRefusingClients) {
    rg.logIn("nobody", "Alice", nullptr, 0);
    rg.startStream("nobody", 1);
    EXPECT_EQ(recorder.lines(), (Lines{"error:-987", "error:-987"}));

    PLX::Client* client = rg.openClient("AA");
    ASSERT_NE(client, nullptr);
    // The client refuses a user name it cannot carry: the refusal costs the session.
    const std::string longName(300, 'x');
    rg.logIn("AA", longName.c_str(), nullptr, 0);
    EXPECT_EQ(recorder.lines().back(), "error:-998");
    EXPECT_EQ(rg.findUCID("AA"), PLX::RG::kNoUCID);
    rg.mute("AA");
    EXPECT_EQ(recorder.lines().back(), "error:-987");
}

TEST_F(RGTest, StreamManagerComesWithTheSecondInterface) {
    PLX::RG other;
    EXPECT_EQ(other.setStreamManagerListener(nullptr), PLX::eErrorCodeInvalid);
    EXPECT_EQ(other.setStreamManagerListener(&applicationSide), 0);
    EXPECT_EQ(other.getStreamManager(), nullptr);
    EXPECT_EQ(other.setStreamManagerDelegate(&applicationSide), 0);
    ASSERT_NE(other.getStreamManager(), nullptr);
    EXPECT_EQ(other.setStreamManagerDelegate(&applicationSide), PLX::eErrorCodeBusy);
    // Without a stream manager no client can be opened.
    PLX::RG bare;
    bare.setClientListener(&recorder);
    EXPECT_EQ(bare.openClient("AA"), nullptr);
}

// A connect that fails on the client's thread is reported; the core releases the client, and the next connect to
// the same receiver is not refused as already connected.
TEST_F(RGTest, FailedConnectReleasesTheClientForTheNextAttempt) {
    recorder.setHook([this](PLX::Client* client, const std::string& line) {
        if (client != nullptr && line.rfind("connectionFailed", 0) == 0) {
            rg.releaseClient(client->getUID());
        }
    });
    addDevice("AA", closedPort());
    for (int attempt = 1; attempt <= 3; ++attempt) {
        rg.connect("AA");
        ASSERT_TRUE(recorder.waitFor("willConnectTo", static_cast<size_t>(attempt)));
        ASSERT_EQ(recorder.count("connectionFailed:-994"), 0u);
        for (int i = 0; i < 200 && rg.findUCID("AA") != PLX::RG::kNoUCID; ++i) {
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_EQ(rg.findUCID("AA"), PLX::RG::kNoUCID);
    }
}

// Commands, image sends and releases of one receiver's client on four threads at once, with the client's own
// reports releasing it too: nothing may touch a client after it went to the recycler.
TEST_F(RGTest, ReleasesRaceCommandsAndImageSends) {
    recorder.setHook([this](PLX::Client* client, const std::string& line) {
        if (client != nullptr && (line.rfind("connectionFailed", 0) == 0 || line == "disconnected")) {
            rg.releaseClient(client);
        }
    });
    addDevice("AA", closedPort());
    // Thousands of refused commands: only their API lines are kept.
    rg.setLogLevel(PLX::Logger::kLevelCritical);
    std::atomic<bool> running{true};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        while (running) {
            rg.connect("AA");
            rg.releaseClient("AA");
        }
    });
    threads.emplace_back([&] {
        while (running) {
            rg.logIn("AA", "Alice", reinterpret_cast<const uint8_t*>("1234"), 4);
            rg.startStream("AA", 1);
            rg.mute("AA");
            rg.pauseStream("AA");
            rg.disconnect("AA");
        }
    });
    threads.emplace_back([&] {
        const uint8_t image[16] = {};
        while (running) {
            const uint32_t ucid = rg.findUCID("AA");
            {
                auto lock = rg.lockTables();
                rg.mClientStreamIds[ucid] = 1;
            }
            PLX::Client* client = rg.findClient(ucid);
            if (client != nullptr) {
                const int result = rg.sendImage(client, PLX::RG::kThumbnailImageType, 4, 4, image, sizeof(image));
                EXPECT_TRUE(result == PLX::eErrorCodeNotSupported || result == PLX::eErrorCodeNotExist) << result;
            }
        }
    });
    threads.emplace_back([&] {
        while (running) {
            PLX::Client* client = rg.getClient("AA");
            rg.reportFailure(client, PLX::eErrorCodeIO, "TEST", 0);
        }
    });
    std::this_thread::sleep_for(1s);
    running = false;
    for (std::thread& thread : threads) {
        thread.join();
    }
    rg.setLogLevel(PLX::Logger::kDefaultLevel);
    rg.releaseClient("AA");
    rg.mRecycler.close();
    EXPECT_EQ(rg.clientCount(), 0u);
}

} // namespace

#pragma once

// The sending side as the application core drives it (the registry facade, one client listener that releases a
// client when it reports a failed connection or its end, a stream manager whose application side accepts every
// change) against the test receiver in a process of its own, over loopback.

#include "source/Utils/CentralStore.h"
#include "source/Utils/Clock.h"
#include "source/session/CentralStoreKeys.h"
#include "source/session/RG.h"
#include "tests/support/ClientRecorder.h"
#include "tests/support/StoreIdentity.h"
#include "tests/support/TestKeys.h"
#include "tests/support/TestReceiverProcess.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace clientroad {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

constexpr const char* kUid = "02:00:00:00:00:01";
inline const testsupport::StoreIdentity kSender{"Nimbra", "1.0.0", "Nimbra", "Linux", PLX::eAppTypeClient};

using testsupport::words;

// The test receiver this process started (its pid, found among this process's children by name).
inline pid_t receiverPid() {
    DIR* proc = opendir("/proc");
    pid_t found = -1;
    while (dirent* entry = proc != nullptr ? readdir(proc) : nullptr) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0) {
            continue;
        }
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const size_t close = text.rfind(')');
        if (close == std::string::npos || text.find("(test_receiver)") == std::string::npos) {
            continue;
        }
        const std::vector<std::string> rest = words(text.substr(close + 1));
        if (rest.size() > 1 && std::atoi(rest[1].c_str()) == getpid()) {
            found = pid;
            break;
        }
    }
    if (proc != nullptr) {
        closedir(proc);
    }
    return found;
}

class ClientRoad : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("NIMBRA_CONFIG", testsupport::TestKeys::shared().path("keys.json").c_str(), 1);
        testsupport::storeIdentity(kSender);
    }

    void SetUp() override {
        ASSERT_EQ(rg.setClientListener(&recorder), 0);
        ASSERT_EQ(rg.mRecycler.open(), 0);
        ASSERT_EQ(rg.setStreamManagerDelegate(&application), 0);
        ASSERT_EQ(rg.setStreamManagerListener(&application), 0);
        // As the core does: a client that failed to connect or has ended is released.
        recorder.setHook([this](PLX::Client* client, const std::string& line) {
            if (client != nullptr && (line.rfind("connectionFailed", 0) == 0 || line == "disconnected")) {
                rg.releaseClient(client);
            }
        });
    }

    void TearDown() override { PLX::resetUptimeOffset(); }

    void startReceiver(const std::vector<std::string>& options = {}) {
        ASSERT_TRUE(receiver.start(options)) << receiver.output();
        device.info.uid = kUid;
        device.info.ip = "127.0.0.1";
        device.info.port = receiver.port();
        auto lock = rg.lockTables();
        rg.mDevices[kUid] = &device;
    }

    // Connects and waits for the receiver's login-code challenge.
    void connect(const std::string& challenge) {
        rg.connect(kUid);
        ASSERT_TRUE(recorder.waitFor("pinCodeConfig:" + challenge)) << testing::PrintToString(recorder.lines());
    }

    void logIn(const char* code = nullptr) {
        const size_t mark = recorder.size();
        rg.logIn(kUid, "Alice", reinterpret_cast<const uint8_t*>(code),
                 code != nullptr ? static_cast<int32_t>(std::strlen(code)) : 0);
        ASSERT_EQ(recorder.waitForPrefix("logged", mark), "loggedIn") << testing::PrintToString(recorder.lines());
        // The receiver unlocks a sender that has just logged in, then tells it that it has no conferencing devices.
        ASSERT_EQ(recorder.waitForPrefix("vc", mark), "vcUnavailable");
        const std::optional<std::string> login = receiver.waitEvent("login ");
        ASSERT_TRUE(login);
        receiverClientId = words(*login).at(1);
    }

    PLX::Client* client() { return rg.findClient(rg.findUCID(kUid)); }

    std::string file(const std::string& name) {
        const std::string path = receiver.path(name);
        return std::filesystem::exists(path) ? testsupport::readFile(path) : std::string();
    }

    testsupport::TestReceiverProcess receiver;
    PLX::Device device;
    testsupport::AcceptingStreamManagerPeer application;
    testsupport::ClientRecorder recorder;
    PLX::RG rg;
    std::string receiverClientId;
};

} // namespace clientroad

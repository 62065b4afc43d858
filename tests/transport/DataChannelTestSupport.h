#pragma once

// Shared pieces of the data-channel tests: channel parameters and the peer settings that mirror them, a recorder
// of listener events that tests can wait on (events arrive on the channels' read threads), and a channel of one
// kind open toward a fresh peer.

#include "source/Utils/ErrorCode.h"
#include "source/transport/DataChannelParams.h"
#include "tests/support/DataPeer.h"
#include "tests/support/Shell.h"
#include "tests/support/TestKeys.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace datachanneltest {

// A session key and per-direction counters as the command channel would give them; the counters sit near the top
// of their range so that a wrong width or byte order shows.
inline PLX::DataChannelParams makeParams(int encryptionType, int maximumPacketSize, unsigned seed = 1) {
    PLX::DataChannelParams params;
    params.encryptionType = encryptionType;
    const std::vector<uint8_t> key = testsupport::randomBytes(32, seed);
    std::memcpy(params.key, key.data(), key.size());
    params.sendCounter = 0xFFFFFFFF00000000ull + seed;
    params.receiveCounter = 0x0123456789ABCDEFull + seed;
    params.maximumPacketSize = maximumPacketSize;
    return params;
}

// What the receiving end uses for a channel opened with these parameters: the counters swap sides.
inline testsupport::DataPeerSettings mirror(const PLX::DataChannelParams& params) {
    testsupport::DataPeerSettings settings;
    settings.encryptionType = params.encryptionType;
    std::memcpy(settings.key.data(), params.key, settings.key.size());
    settings.receiveCounter = params.sendCounter;
    settings.sendCounter = params.receiveCounter;
    settings.maximumPacketSize = static_cast<uint32_t>(params.maximumPacketSize);
    return settings;
}

// Listener events in arrival order, as "name" or "name:detail", with the bytes each delivered.
class Events {
public:
    void add(const std::string& event, std::vector<uint8_t> bytes = {}) {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mNames.push_back(event);
            mBytes.push_back(std::move(bytes));
        }
        mChanged.notify_all();
    }
    std::vector<std::string> names() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mNames;
    }
    std::vector<std::vector<uint8_t>> bytes() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mBytes;
    }
    // The bytes of every event with this name, in order.
    std::vector<std::vector<uint8_t>> bytesOf(const std::string& event) {
        std::lock_guard<std::mutex> lock(mMutex);
        std::vector<std::vector<uint8_t>> found;
        for (size_t i = 0; i < mNames.size(); ++i) {
            if (mNames[i] == event) {
                found.push_back(mBytes[i]);
            }
        }
        return found;
    }
    size_t count(const std::string& event) {
        std::lock_guard<std::mutex> lock(mMutex);
        return static_cast<size_t>(std::count(mNames.begin(), mNames.end(), event));
    }
    bool waitFor(const std::string& event, size_t times = 1, int ms = testsupport::DataPeer::kWaitMs) {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, std::chrono::milliseconds(ms), [&] {
            return static_cast<size_t>(std::count(mNames.begin(), mNames.end(), event)) >= times;
        });
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mMutex);
        mNames.clear();
        mBytes.clear();
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<std::string> mNames;
    std::vector<std::vector<uint8_t>> mBytes;
};

// A channel of one kind open toward a fresh peer that answers with the mirror of its parameters (changed by adjust,
// when given); Recorder is the kind's listener.
template <typename Channel, typename Recorder> struct ChannelLink {
    ChannelLink(int encryptionType, unsigned seed, uint32_t id1, uint32_t id2,
                std::function<void(testsupport::DataPeerSettings&)> adjust = nullptr)
        : params(makeParams(encryptionType, Channel::kMaximumPacketSize, seed)),
          peer([this, adjust](const testsupport::DataPeerHandshake&) {
              testsupport::DataPeerSettings settings = mirror(params);
              if (adjust) {
                  adjust(settings);
              }
              return settings;
          }) {
        EXPECT_EQ(channel.open(&recorder, "127.0.0.1", peer.port(), id1, id2, &params), PLX::eErrorCodeSuccess);
        EXPECT_TRUE(peer.waitForConnections(1));
    }

    PLX::DataChannelParams params;
    testsupport::DataPeer peer;
    Recorder recorder;
    Channel channel;
};

// The fixture of the suites that run once for each encryption type, their parameter.
class CipherTest : public testing::TestWithParam<int> {
protected:
    void SetUp() override { testsupport::TestKeys::shared(); }
};

inline std::vector<uint8_t> bytesOf(const uint8_t* data, int length) {
    return length > 0 ? std::vector<uint8_t>(data, data + length) : std::vector<uint8_t>{};
}

// Runs work on another thread and waits a generous time for it; a hang fails the test instead of the suite.
inline bool finishes(const std::function<void()>& work, int seconds = 30) {
    auto done = std::async(std::launch::async, work);
    if (done.wait_for(std::chrono::seconds(seconds)) == std::future_status::ready) {
        return true;
    }
    ADD_FAILURE() << "still running after " << seconds << " s";
    std::fflush(nullptr);
    std::_Exit(1);
}

} // namespace datachanneltest

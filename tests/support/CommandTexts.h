#pragma once

// The texts a test's end of a command channel receives: its CommandPacketHandler's callbacks queue them under
// mMutex (held by whoever calls the handler's parse) and the test takes them in order. Binary packets and framing
// errors are ignored; each end says how its framing writes.

#include "source/transport/CommandPacketHandler.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace testsupport {

class CommandTexts : protected PLX::CommandPacketHandler::Listener {
protected:
    // The next text, or nothing within the time, or nothing once ended() (asked under mMutex) holds with none
    // queued.
    template <typename Ended> std::optional<std::string> takeText(std::chrono::milliseconds within, Ended ended) {
        std::unique_lock<std::mutex> lock(mMutex);
        if (!mChanged.wait_for(lock, within, [&] { return !mReceived.empty() || ended(); }) || mReceived.empty()) {
            return std::nullopt;
        }
        std::string text = std::move(mReceived.front());
        mReceived.pop_front();
        return text;
    }

    void onPacketHandlerProcessJsonData(PLX::CommandPacketHandler*, const char* json, int length) override {
        mReceived.emplace_back(json, static_cast<size_t>(length));
        mChanged.notify_all();
    }
    void onPacketHandlerAcquireBinaryDataBuffer(PLX::CommandPacketHandler*, int, uint8_t**) override {}
    void onPacketHandlerProcessBinaryData(PLX::CommandPacketHandler*, const uint8_t*, int) override {}
    void onPacketHandlerError(PLX::CommandPacketHandler*, int) override {}

    std::mutex mMutex;
    std::condition_variable mChanged;
    std::deque<std::string> mReceived;
};

} // namespace testsupport

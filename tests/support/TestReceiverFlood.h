#pragma once

// test_receiver's floods: a receiver that talks faster than a sender can act on, one flood at a time on a thread of
// its own, so that the receiver's commands (quit included) are still read meanwhile. Each message is built once and
// sent straight on the sender's command channel, past the client service's queue, as fast as the connection takes
// it or at a given rate.
//
//   flood notices CID COUNT [KINDS]   COUNT notices as fast as the connection takes them, KINDS (a comma list of
//                                     lock, unlock, rv-on, rv-off, unknown; default lock,unlock,rv-on,rv-off) in turn;
//                                     unknown is a method no table holds
//   flood layout CID SID COUNT RATE POS:WxH[,POS:WxH...]   COUNT "StreamLayoutChanged" of the stream SID, RATE a
//                                     second, taking the positions and sizes in turn
//   flood stop                        ends the flood under way
//
// Events: "flood-started KIND COUNT" when it begins, "flood-ended KIND SENT MS RESULT" when it ends (RESULT is 0, or
// the code of the send that failed).

#include "source/transport/RpcCodec.h"
#include "source/transport/RpcMethod.h"
#include "source/transport/StreamMessages.h"
#include "tests/support/TestReceiverOutput.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testreceiver {

class Flood {
public:
    // Sends one text to the client the word names ("latest" or a client id): 0 or the send's code.
    using Send = std::function<int(const std::string& client, const std::string& json)>;

    Flood(Output& output, Send send) : mOutput(output), mSend(std::move(send)) {}
    ~Flood() { stop(); }
    Flood(const Flood&) = delete;
    Flood& operator=(const Flood&) = delete;

    // The words after "flood": false when they are not a flood.
    bool command(const std::vector<std::string>& words) {
        if (words.size() == 1 && words[0] == "stop") {
            stop();
            return true;
        }
        if (words.size() >= 3 && words[0] == "notices") {
            std::vector<std::string> texts;
            if (!noticeTexts(words.size() > 3 ? words[3] : "lock,unlock,rv-on,rv-off", &texts)) {
                return false;
            }
            start("notices", words[1], std::stol(words[2]), 0, std::move(texts));
            return true;
        }
        if (words.size() == 6 && words[0] == "layout") {
            std::vector<std::string> texts;
            if (!layoutTexts(static_cast<uint32_t>(std::stoul(words[2])), words[5], &texts)) {
                return false;
            }
            start("layout", words[1], std::stol(words[3]), std::stol(words[4]), std::move(texts));
            return true;
        }
        return false;
    }

    void stop() {
        mStop = true;
        if (mThread.joinable()) {
            mThread.join();
        }
        mStop = false;
    }

private:
    static std::string bare(int method) {
        char buffer[PLX::kRpcMessageCapacity];
        PLX::buildBareNotification(method, buffer, sizeof(buffer));
        return buffer;
    }

    static bool noticeTexts(const std::string& kinds, std::vector<std::string>* texts) {
        std::istringstream in(kinds);
        for (std::string kind; std::getline(in, kind, ',');) {
            char buffer[PLX::kRpcMessageCapacity];
            if (kind == "lock") {
                texts->push_back(bare(PLX::eRpcMethodLock));
            } else if (kind == "unlock") {
                texts->push_back(bare(PLX::eRpcMethodUnlock));
            } else if (kind == "rv-on" || kind == "rv-off") {
                PLX::buildBoolNotification(PLX::eRpcMethodSetRemoteViewEnable, kind == "rv-on", buffer, sizeof(buffer));
                texts->push_back(buffer);
            } else if (kind == "unknown") {
                texts->push_back(R"({"METHOD":"FloodOfNothing"})");
            } else {
                return false;
            }
        }
        return !texts->empty();
    }

    // "POS:WxH[,POS:WxH...]": one layout message for each.
    static bool layoutTexts(uint32_t streamId, const std::string& layouts, std::vector<std::string>* texts) {
        std::istringstream in(layouts);
        for (std::string layout; std::getline(in, layout, ',');) {
            PLX::StreamLayoutChangedParams params{};
            params.streamId = streamId;
            char colon = 0;
            char x = 0;
            std::istringstream part(layout);
            if (!(part >> params.position >> colon >> params.width >> x >> params.height) || colon != ':' || x != 'x') {
                return false;
            }
            params.numOfProjectings = 1;
            params.fpsMaximum = 30;
            char buffer[PLX::kRpcMessageCapacity];
            PLX::buildStreamLayoutChangedNotification(&params, buffer, sizeof(buffer));
            texts->push_back(buffer);
        }
        return !texts->empty();
    }

    void start(const std::string& kind, const std::string& client, long count, long rate,
               std::vector<std::string> texts) {
        stop();
        mOutput.event("flood-started", kind, count);
        mThread = std::thread([this, kind, client, count, rate, texts = std::move(texts)] {
            using Clock = std::chrono::steady_clock;
            const Clock::time_point begin = Clock::now();
            long sent = 0;
            int result = 0;
            while (sent < count && !mStop.load()) {
                if (rate > 0) {
                    std::this_thread::sleep_until(begin + std::chrono::microseconds(sent * 1000000 / rate));
                }
                result = mSend(client, texts[static_cast<size_t>(sent) % texts.size()]);
                if (result != 0) {
                    break;
                }
                ++sent;
            }
            const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin);
            mOutput.event("flood-ended", kind, sent, took.count(), result);
        });
    }

    Output& mOutput;
    Send mSend;
    std::atomic<bool> mStop{false};
    std::thread mThread;
};

} // namespace testreceiver

#pragma once

// How long the main queue keeps a block waiting while a test runs an action: a thread of its own posts a beat every
// 10 ms, and each beat notes how long after its posting it ran. Beats wait for whoever drains the main queue
// (runMainLoopUntil in core tests, the Qt loop in window tests), so a heartbeat is started just before the test
// drains the queue and read once the action has ended:
//
//     testsupport::MainQueueHeartbeat heartbeat;
//     facade->disconnect(uid);
//     ASSERT_TRUE(platform::dispatch::runMainLoopUntil(...));
//     EXPECT_LT(heartbeat.longestWait(), 100ms);

#include "platform/dispatch/Queue.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace testsupport {

class MainQueueHeartbeat {
public:
    static constexpr std::chrono::milliseconds kPeriod{10};

    MainQueueHeartbeat() : mState(std::make_shared<State>()) {
        mThread = std::thread([state = mState] {
            while (!state->stopped) {
                const auto posted = std::chrono::steady_clock::now();
                {
                    std::lock_guard lock(state->mutex);
                    state->waiting.push_back(posted);
                }
                // The main queue runs blocks in order, so the beat that runs is the oldest one waiting.
                platform::dispatch::Queue::main().async([state, posted] {
                    const auto waited = std::chrono::steady_clock::now() - posted;
                    std::lock_guard lock(state->mutex);
                    state->longest = std::max(state->longest, waited);
                    state->waiting.pop_front();
                    ++state->beats;
                });
                std::this_thread::sleep_for(kPeriod);
            }
        });
    }
    ~MainQueueHeartbeat() {
        mState->stopped = true;
        mThread.join();
    }
    MainQueueHeartbeat(const MainQueueHeartbeat&) = delete;
    MainQueueHeartbeat& operator=(const MainQueueHeartbeat&) = delete;

    // The longest a beat has waited for the main queue so far, the one still waiting longest included.
    std::chrono::milliseconds longestWait() const {
        std::lock_guard lock(mState->mutex);
        auto longest = mState->longest;
        if (!mState->waiting.empty()) {
            longest = std::max(longest, std::chrono::steady_clock::now() - mState->waiting.front());
        }
        return std::chrono::duration_cast<std::chrono::milliseconds>(longest);
    }
    // How many beats have run.
    int beats() const {
        std::lock_guard lock(mState->mutex);
        return mState->beats;
    }

private:
    struct State {
        std::atomic<bool> stopped{false};
        mutable std::mutex mutex;
        std::chrono::steady_clock::duration longest{};
        std::deque<std::chrono::steady_clock::time_point> waiting;
        int beats = 0;
    };

    std::shared_ptr<State> mState;
    std::thread mThread;
};

} // namespace testsupport

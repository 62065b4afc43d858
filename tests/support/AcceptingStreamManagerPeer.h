#pragma once

#include "source/transport/Stream.h"
#include "source/transport/StreamManager.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// The application's side of the stream manager, reduced to yes: every change is accepted, nothing is reported. The
// starts, stops, pauses and resumes it was asked for are kept in order.
class AcceptingStreamManagerPeer : public PLX::StreamManager::Delegate, public PLX::StreamManager::Listener {
public:
    int openStream(PLX::StreamManager*, uint32_t, const PLX::OpenStreamParams*) override {
        if (mOpening) {
            mOpening();
        }
        return 0;
    }
    int closeStream(PLX::StreamManager*, uint32_t) override { return 0; }
    int startStream(PLX::StreamManager*, uint32_t streamId) override {
        keep("start", streamId);
        return mStartAnswer.load();
    }
    int stopStream(PLX::StreamManager*, uint32_t streamId) override {
        keep("stop", streamId);
        return 0;
    }
    int pauseStream(PLX::StreamManager*, uint32_t streamId) override {
        keep("pause", streamId);
        return 0;
    }
    int resumeStream(PLX::StreamManager*, uint32_t streamId) override {
        keep("resume", streamId);
        return mResumeAnswer.load();
    }
    int reqStreamKeyFrame(PLX::StreamManager*, uint32_t) override { return 0; }
    int muteStream(PLX::StreamManager*, uint32_t) override { return 0; }
    int unmuteStream(PLX::StreamManager*, uint32_t) override { return 0; }
    int setStreamLayout(PLX::StreamManager*, uint32_t, uint32_t, const PLX::StreamLayoutRect*, uint32_t,
                        uint32_t) override {
        return 0;
    }

    void onStreamManagerStreamOpened(PLX::StreamManager*, PLX::Stream*) override {}
    void onStreamManagerStreamClosed(PLX::StreamManager*, uint32_t) override {}
    void onStreamManagerStreamStarted(PLX::StreamManager*, uint32_t) override {}
    void onStreamManagerStreamStopped(PLX::StreamManager*, uint32_t) override {}
    void onStreamManagerStreamPaused(PLX::StreamManager*, uint32_t) override {}
    void onStreamManagerStreamResumed(PLX::StreamManager*, uint32_t) override {}
    void onStreamManagerStreamMuted(PLX::StreamManager*, uint32_t) override {}
    void onStreamManagerStreamUnmuted(PLX::StreamManager*, uint32_t) override {}
    void onStreamManagerStreamLayoutChanged(PLX::StreamManager*, uint32_t, uint32_t, const PLX::StreamLayoutRect*,
                                            uint32_t, uint32_t) override {}

    // Called on the session's thread while the application builds a stream it was asked to open, before it answers
    // (a real application makes its capture and encoder there): set before the open.
    std::function<void()> mOpening;
    // What the application answers to a start and a resume (0 accepts).
    std::atomic<int> mStartAnswer{0};
    std::atomic<int> mResumeAnswer{0};

    // The changes asked for so far, as "start <SID>", "stop <SID>", "pause <SID>" or "resume <SID>"; emptied.
    std::vector<std::string> takeChanges() {
        std::lock_guard<std::mutex> lock(mChangesMutex);
        return std::exchange(mChanges, {});
    }

private:
    void keep(const char* change, uint32_t streamId) {
        std::lock_guard<std::mutex> lock(mChangesMutex);
        mChanges.push_back(std::string(change) + " " + std::to_string(streamId));
    }

    std::mutex mChangesMutex;
    std::vector<std::string> mChanges;
};

} // namespace testsupport

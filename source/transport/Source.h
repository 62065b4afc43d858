#pragma once

#include "source/transport/DataSource.h"
#include "source/transport/PlayState.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace PLX {

// The library's own model of one stream's source: it listens to a data source and carries the play state of the
// stream's media (PlayState.h), a muted flag, a format and an optional key-frame target. The application feeds its
// streams from sources of its own and never creates one.
//
// Threads: open, close and the readers take the mutex; the play operations change the state (an atomic) without
// it.
class Source : public DataSource::Listener {
public:
    // Takes key-frame requests; the five values are passed through unchanged.
    class KeyFrameTarget {
    public:
        virtual ~KeyFrameTarget() = default;
        virtual int reqKeyFrame(uint32_t first, uint32_t second, uint32_t third, uint32_t fourth, uint32_t fifth) = 0;
    };

    static constexpr uint32_t kNone = 0xFFFFFFFF;

    // The record open copies. clientId and streamId name the source in log lines; owner must be set for open to
    // take the record (a set one marks an open source); spare and extra are not read.
    struct Config {
        uint32_t clientId = kNone;
        uint32_t streamId = kNone;
        uint32_t formatPair[2] = {kNone, kNone};
        uint32_t formatValue = kNone;
        uint32_t spare = 0;
        void* owner = nullptr;
        uint64_t extra[3] = {};
        KeyFrameTarget* keyFrameTarget = nullptr;
    };

    Source() = default;
    ~Source() override;
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    // Writes "[E] SOURCE #<client>-<stream>: DATA SOURCE ERROR: <code>" as a fault line.
    void onDataSourceError(DataSource* source, int error) override;

    virtual uint32_t getSourceClientId();
    virtual uint32_t getSourceStreamId();
    virtual uint32_t getState();
    virtual bool isMuted();
    virtual bool hasKeyFrameTarget();
    // Copies the record; muted, state stopped. 0; eErrorCodeInvalid without a record or its owner; eErrorCodeBusy
    // when open.
    virtual int open(const Config* config);
    // State closed, muted, no target, no format, the record back to its initial contents.
    virtual void close();
    // The play-state table; 0 or its code.
    virtual int start();
    virtual int stop();
    virtual int pause();
    virtual int resume();
    virtual int mute();
    virtual int unmute();
    // The target's answer; eErrorCodeFault without a target.
    virtual int reqKeyFrame(uint32_t first, uint32_t second, uint32_t third, uint32_t fourth, uint32_t fifth);
    virtual int setFormatPair(uint32_t first, uint32_t second);
    virtual int setFormatValue(uint32_t value);

    uint32_t getFormatFirst();
    uint32_t getFormatSecond();
    uint32_t getFormatValue();

private:
    int play(PlayOperation operation);

    Config mConfig;
    std::mutex mMutex;
    std::atomic<uint32_t> mState{ePlayStateClosed};
    std::atomic<bool> mMuted{true};
    bool mHasKeyFrameTarget = false;
    uint32_t mFormatPair[2] = {kNone, kNone};
    uint32_t mFormatValue = kNone;
};

} // namespace PLX

#pragma once

#include "source/transport/PlayState.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>

namespace PLX {

// The library's own model of a media source that listeners register with: a play state (PlayState.h), a muted
// flag and a format taken from its configuration. The application feeds its streams from sources of its own and
// never creates one.
//
// Threads: the listener list is guarded by the mutex; the state and the flag are atomics.
class DataSource {
public:
    // Of the four operations only the error report is ever implemented; the other three do nothing.
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void onDataSourceOpened(DataSource*) {}
        virtual void onDataSourceClosed(DataSource*) {}
        virtual void onDataSourceData(DataSource*, const uint8_t*, int) {}
        virtual void onDataSourceError(DataSource* source, int error) = 0;
    };

    // The record open copies; the class reads only the format pair and the format value.
    struct Config {
        uint32_t kind = 0;
        uint32_t formatPair[2] = {};
        uint32_t spare[4] = {};
        uint32_t formatValue = 0;
    };

    static constexpr uint32_t kNoFormat = 0xFFFFFFFF;

    DataSource() = default;
    virtual ~DataSource() = default;
    DataSource(const DataSource&) = delete;
    DataSource& operator=(const DataSource&) = delete;

    // Copies the record and takes the format from it; state stopped. 0; eErrorCodeInvalid without a record;
    // eErrorCodeBusy unless closed.
    virtual int open(const Config* config, bool muted);
    // Forgets every listener; state closed, no format.
    virtual void close();
    // 0; eErrorCodeInvalid for null; eErrorCodeExist when already added.
    virtual int addListener(Listener* listener);
    // Null and unknown listeners are ignored.
    virtual void removeListener(Listener* listener);
    virtual uint32_t getState() const { return mState.load(); }
    virtual bool isMuted() const { return mMuted.load(); }
    // The play-state table; 0 or its code.
    virtual int start();
    virtual int stop();
    virtual int pause();
    virtual int resume();
    virtual int mute();
    virtual int unmute();
    // Does nothing in this model; 0.
    virtual int reqKeyFrame();
    virtual int setFormatPair(uint32_t first, uint32_t second);
    virtual int setFormatValue(uint32_t value);

    uint32_t getFormatFirst() const { return mFormatPair[0]; }
    uint32_t getFormatSecond() const { return mFormatPair[1]; }
    uint32_t getFormatValue() const { return mFormatValue; }
    size_t getListenerCount();

private:
    int play(PlayOperation operation);

    std::deque<Listener*> mListeners;
    std::mutex mMutex;
    Config mConfig;
    std::atomic<uint32_t> mState{ePlayStateClosed};
    std::atomic<bool> mMuted{true};
    uint32_t mFormatPair[2] = {kNoFormat, kNoFormat};
    uint32_t mFormatValue = kNoFormat;
};

} // namespace PLX

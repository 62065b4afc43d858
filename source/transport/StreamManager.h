#pragma once

#include "source/Utils/ConditionVariable.h"
#include "source/Utils/EventLoop.h"
#include "source/transport/StreamLayoutRect.h"
#include "source/transport/StreamMessages.h"

#include <array>
#include <cstdint>
#include <map>
#include <mutex>

namespace PLX {

class Stream;

// The process-wide table of streams. Client sessions open, close and change their streams through it, so that every
// change is made one at a time on the manager's own thread: for each change the manager first asks the application
// (Delegate, which owns the media sources), then changes the stream, then tells the application (Listener). The
// caller of each operation waits, without a time limit, until the manager's thread has handled it.
//
// Threads: callers are the client sessions' threads. The delegate and the listener are called on the manager's
// thread and must never call a waiting operation of the manager (it would wait for itself). The manager holds no
// lock of its own while it calls them, so they may block (the application builds a media source in openStream)
// while other threads use getStreamType and syncClock; only the manager's thread changes the table.
class StreamManager {
public:
    // Asked before each change; a non-zero answer to openStream, startStream, resumeStream or unmuteStream refuses
    // the change with that code, the other answers are not used. The stream's SID comes first after the manager.
    class Delegate {
    public:
        virtual ~Delegate() = default;
        virtual int openStream(StreamManager* manager, uint32_t streamId, const OpenStreamParams* params) = 0;
        virtual int closeStream(StreamManager* manager, uint32_t streamId) = 0;
        virtual int startStream(StreamManager* manager, uint32_t streamId) = 0;
        virtual int stopStream(StreamManager* manager, uint32_t streamId) = 0;
        virtual int pauseStream(StreamManager* manager, uint32_t streamId) = 0;
        virtual int resumeStream(StreamManager* manager, uint32_t streamId) = 0;
        // Part of the interface; the manager never calls it.
        virtual int reqStreamKeyFrame(StreamManager* manager, uint32_t streamId) = 0;
        virtual int muteStream(StreamManager* manager, uint32_t streamId) = 0;
        virtual int unmuteStream(StreamManager* manager, uint32_t streamId) = 0;
        virtual int setStreamLayout(StreamManager* manager, uint32_t streamId, uint32_t position,
                                    const StreamLayoutRect* rect, uint32_t projectingCount,
                                    uint32_t frameRateCeiling) = 0;
    };

    // Told after each change.
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void onStreamManagerStreamOpened(StreamManager* manager, Stream* stream) = 0;
        virtual void onStreamManagerStreamClosed(StreamManager* manager, uint32_t streamId) = 0;
        virtual void onStreamManagerStreamStarted(StreamManager* manager, uint32_t streamId) = 0;
        virtual void onStreamManagerStreamStopped(StreamManager* manager, uint32_t streamId) = 0;
        virtual void onStreamManagerStreamPaused(StreamManager* manager, uint32_t streamId) = 0;
        virtual void onStreamManagerStreamResumed(StreamManager* manager, uint32_t streamId) = 0;
        virtual void onStreamManagerStreamMuted(StreamManager* manager, uint32_t streamId) = 0;
        virtual void onStreamManagerStreamUnmuted(StreamManager* manager, uint32_t streamId) = 0;
        virtual void onStreamManagerStreamLayoutChanged(StreamManager* manager, uint32_t streamId, uint32_t position,
                                                        const StreamLayoutRect* rect, uint32_t projectingCount,
                                                        uint32_t frameRateCeiling) = 0;
    };

    enum EventType : uint32_t {
        eEventNop = 0,
        eEventOpen = 1,
        eEventClose = 2,
        eEventStart = 3,
        eEventStop = 4,
        eEventPause = 5,
        eEventResume = 6,
        eEventMute = 7,
        eEventUnmute = 8,
        eEventLayout = 9,
        eEventCount = 10,
    };

    static constexpr uint32_t kWaitMs = 1000;
    static constexpr uint32_t kTimerIntervalMs = 1000;

    StreamManager();
    // Stops the thread and deletes the streams still in the table, giving their SIDs back.
    virtual ~StreamManager();
    StreamManager(const StreamManager&) = delete;
    StreamManager& operator=(const StreamManager&) = delete;

    // Keeps both (not owned) and starts the thread. 0; eErrorCodeInvalid for a missing one; eErrorCodeBusy when
    // open; eErrorCodeNoMem when the thread cannot start.
    virtual int open(Listener* listener, Delegate* delegate);
    // Stops the thread (events still queued are handled first) and forgets listener and delegate. The streams stay.
    virtual void close();

    // Takes a SID, asks the delegate, creates the stream by params->type (1 and 4 output, 2 and 3 input),
    // pre-opens it with the receiver's client id, the SID, the 32-byte key and the parameters, and, for an output
    // stream, gives it the session's UCID. 0 and the stream in *stream; eErrorCodeInvalid for missing parameters
    // or out pointer; eErrorCodeNotInitialized when not open; eErrorCodeNoResources when no SID is free;
    // eErrorCodeNotSupported for another type; the delegate's or the stream's refusal. A failed open gives the SID
    // back.
    virtual int openStream(uint32_t clientId, uint32_t ucid, const uint8_t* key, const OpenStreamParams* params,
                           Stream** stream);
    // Asks the delegate, halts, removes and deletes the stream and gives its SID back. 0; eErrorCodeNotExist for an
    // unknown SID; eErrorCodeNotInitialized when not open.
    virtual int closeStream(uint32_t streamId);
    // The first non-zero of the delegate's answer and the stream's result, else 0.
    virtual int startStream(uint32_t streamId);
    // 0 whatever the delegate answers.
    virtual int stopStream(uint32_t streamId);
    virtual int pauseStream(uint32_t streamId);
    virtual int resumeStream(uint32_t streamId);
    virtual int muteStream(uint32_t streamId);
    // The delegate's answer; the stream is unmuted only when it is 0.
    virtual int unmuteStream(uint32_t streamId);
    // rect is the caller's and is copied by the stream.
    virtual int setStreamLayout(uint32_t streamId, uint32_t position, const StreamLayoutRect* rect,
                                uint32_t projectingCount, uint32_t frameRateCeiling);
    // The stream's type, or 0 for an unknown SID; does not go through the thread.
    virtual int getStreamType(uint32_t streamId);
    // The clock pair to every stream in SID order; does not go through the thread.
    virtual void syncClock(uint64_t first, uint64_t second);

protected:
    struct Event {
        uint32_t type = eEventNop;
        ConditionVariable* completion = nullptr;
        // Set once the poster has been given its result.
        bool completed = false;
        uint32_t streamId = 0;
        uint32_t clientId = 0;
        uint32_t ucid = 0;
        const uint8_t* key = nullptr;
        const OpenStreamParams* params = nullptr;
        uint32_t position = 0;
        const StreamLayoutRect* rect = nullptr;
        uint32_t projectingCount = 0;
        uint32_t frameRateCeiling = 0;
    };
    using Handler = int (StreamManager::*)(Event* event, Stream** stream);

    virtual int start();
    virtual void stop();
    virtual void releaseEvent(Event* event);
    virtual int postEvent(Event* event);
    virtual void registerEventHandlers();
    virtual void onTimer(uint32_t now);
    virtual void handleEvent(Event* event);

private:
    // Gives every event that leaves the queue to releaseEvent; one never handled first answers its poster.
    struct EventRelease {
        StreamManager* manager = nullptr;
        void operator()(Event* event) const;
    };

    // Posts the event and waits for its result (and, for open, the stream).
    int request(Event* event, Stream** stream);
    // The same for an event that names only a stream.
    int requestFor(uint32_t type, uint32_t streamId);
    Stream* find(uint32_t streamId);
    void complete(Event* event, int result, Stream* stream);

    int handleNop(Event* event, Stream** stream);
    int handleOpen(Event* event, Stream** stream);
    int handleClose(Event* event, Stream** stream);
    int handleStart(Event* event, Stream** stream);
    int handleStop(Event* event, Stream** stream);
    int handlePause(Event* event, Stream** stream);
    int handleResume(Event* event, Stream** stream);
    int handleMute(Event* event, Stream** stream);
    int handleUnmute(Event* event, Stream** stream);
    int handleLayout(Event* event, Stream** stream);

    // Set by open before the thread starts and cleared by close after it ended; used only on the thread.
    Listener* mListener = nullptr;
    Delegate* mDelegate = nullptr;
    // The streams, owned; changed only on the manager's thread, under the table mutex.
    std::map<uint32_t, Stream*> mStreams;
    std::mutex mTableMutex;
    std::array<Handler, eEventCount> mHandlers{};
    EventLoop<Event, EventRelease> mLoop;
};

} // namespace PLX

#pragma once

#include "source/transport/StreamLayoutRect.h"

#include <cstdint>
#include <memory>

namespace PLX {
class RG;
class Stream;
} // namespace PLX
class StreamManagerListener;
class StreamRegistry;

// The application's side of the stream manager's reports. Only a closed stream does work here: the stream leaves
// the stream tables, its source is stopped and released, the receiver is marked muted and the windows hear
// "ClientStreamClosed". The session reports the same closing to the client listener bridge; the stream registry's
// take-and-erase lets only the first of the reports do the work.
//
// Threads: the stream manager's event thread. The stop, the release, the device manager and the notice come after
// the registry's lock is released.
class QV_StreamManagerListener {
public:
    // Registers the adapter with the registry (logged and left out when a stream manager exists already). Called
    // by QV::start once, on the main thread.
    static QV_StreamManagerListener* start(PLX::RG* rg, StreamRegistry* streams);
    // Called by QV::stop once the stream manager no longer reports.
    static void stop();
    static QV_StreamManagerListener* SharedInstance();

    QV_StreamManagerListener(const QV_StreamManagerListener&) = delete;
    QV_StreamManagerListener& operator=(const QV_StreamManagerListener&) = delete;

    StreamManagerListener* adapter() const { return mStreamManagerListener.get(); }

    void onStreamManagerStreamClosed(uint32_t streamId);
    // The session's own reports reach the windows through the client listener bridge.
    void onStreamManagerStreamOpened(PLX::Stream*) {}
    void onStreamManagerStreamStarted(uint32_t) {}
    void onStreamManagerStreamStopped(uint32_t) {}
    void onStreamManagerStreamPaused(uint32_t) {}
    void onStreamManagerStreamResumed(uint32_t) {}
    void onStreamManagerStreamMuted(uint32_t) {}
    void onStreamManagerStreamUnmuted(uint32_t) {}
    void onStreamManagerStreamLayoutChanged(uint32_t, int32_t, const PLX::StreamLayoutRect&, int32_t) {}

private:
    QV_StreamManagerListener(PLX::RG* rg, StreamRegistry* streams);
    ~QV_StreamManagerListener();

    PLX::RG* const mRg;
    StreamRegistry* const mStreams;
    std::unique_ptr<StreamManagerListener> mStreamManagerListener;
};

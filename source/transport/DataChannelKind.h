#pragma once

#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"
#include "source/transport/DataChannel.h"

#include <atomic>
#include <cstdint>

namespace PLX {

// What one kind of data channel logs and tells its own listener for each event of its connection. Every line names
// the channel by its address first, then the error (handshake failed, connection failed, error) or the connection
// (connected). A kind that also writes a callback-category line before its own names it; it takes the same
// arguments as the kind's line, less the connection.
template <typename Kind> struct DataChannelKindEvents {
    using KindListener = typename Kind::Listener;
    using ErrorCall = void (KindListener::*)(Kind*, int);
    using Call = void (KindListener::*)(Kind*);

    template <typename Operation> struct Event {
        const char* line;
        Operation operation;
        const char* callbackLine = nullptr;
    };

    Event<ErrorCall> handshakeFailed;
    Event<Call> handshakeDone;
    // Its line is also the one of a failed open.
    Event<ErrorCall> connectionFailed;
    Event<Call> connected;
    Event<Call> disconnected;
    // Without a line.
    Call readTimeout;
    Event<ErrorCall> error;
};

// The part the four data channel kinds share: each is its own data channel listener and passes the connection's
// events on to its typed listener with its own log lines; each opens the same way and has the same ended state.
// Kind keeps its listener in mListener (and makes this class its friend); it handles received packets itself.
template <typename Kind> class DataChannelKind : public DataChannel, private DataChannel::Listener {
protected:
    DataChannelKind(int type, const DataChannelKindEvents<Kind>& events) : DataChannel(type), mEvents(events) {}

    // Refuses missing arguments (eErrorCodeInvalid) and a second open (eErrorCodeBusy) without a listener call,
    // stores the listener, lets the kind prepare (prepare returns 0 or a code), then opens the data channel with
    // this channel as its listener. On failure logs, closes (the kind's close) and returns the code.
    // (The listener's type is a parameter only because Kind is not complete where this class is.)
    template <typename KindListener, typename Prepare>
    int openKind(KindListener* listener, const char* host, uint16_t port, uint32_t id1, uint32_t id2,
                 const DataChannelParams* params, Prepare prepare) {
        if (!hasOpenArguments(listener, host, port)) {
            return eErrorCodeInvalid;
        }
        if (kindListener() != nullptr) {
            return eErrorCodeBusy;
        }
        kind().mListener = listener;
        int result = prepare();
        if (result == eErrorCodeSuccess) {
            result = DataChannel::open(this, host, port, id1, id2, params);
        }
        if (result != eErrorCodeSuccess) {
            logger().log(Logger::kLevelError, mEvents.connectionFailed.line, self(), result);
            close();
            return result;
        }
        return eErrorCodeSuccess;
    }

    // Called when the handshake is done, before the read thread starts: what the first packet must find.
    virtual void prepareReading() {}

    // True after construction, close and an end packet; false from the handshake on.
    std::atomic<bool> mEnded{true};

    // Log lines name the object by its address.
    const void* self() { return &kind(); }

private:
    Kind& kind() { return static_cast<Kind&>(*this); }
    auto* kindListener() { return static_cast<typename Kind::Listener*>(kind().mListener); }

    template <typename Event, typename... Arguments> void logCallback(const Event& event, Arguments... arguments) {
        if (event.callbackLine != nullptr) {
            logger().logCallback(event.callbackLine, self(), arguments...);
        }
    }

    void onDataChannelHandshakeFailed(DataChannel*, int error) final {
        logCallback(mEvents.handshakeFailed, error);
        logger().log(Logger::kLevelError, mEvents.handshakeFailed.line, self(), error);
        (kindListener()->*mEvents.handshakeFailed.operation)(&kind(), error);
    }

    void onDataChannelHandshakeDone(DataChannel*) final {
        logCallback(mEvents.handshakeDone);
        logger().log(Logger::kLevelInfo, mEvents.handshakeDone.line, self());
        // Before the read thread starts, so the first packet is not taken for one after the end.
        prepareReading();
        mEnded = false;
        (kindListener()->*mEvents.handshakeDone.operation)(&kind());
    }

    void onDataChannelConnectionFailed(DataChannel*, int error) final {
        logCallback(mEvents.connectionFailed, error);
        logger().log(Logger::kLevelError, mEvents.connectionFailed.line, self(), error);
        (kindListener()->*mEvents.connectionFailed.operation)(&kind(), error);
    }

    void onDataChannelConnected(DataChannel*) final {
        logCallback(mEvents.connected);
        logger().log(Logger::kLevelInfo, mEvents.connected.line, self(), getConnection());
        (kindListener()->*mEvents.connected.operation)(&kind());
    }

    void onDataChannelDisconnected(DataChannel*) final {
        logCallback(mEvents.disconnected);
        logger().log(Logger::kLevelInfo, mEvents.disconnected.line, self());
        (kindListener()->*mEvents.disconnected.operation)(&kind());
    }

    void onDataChannelReadTimeout(DataChannel*) final { (kindListener()->*mEvents.readTimeout)(&kind()); }

    void onDataChannelError(DataChannel*, int error) final {
        logCallback(mEvents.error, error);
        logger().log(Logger::kLevelError, mEvents.error.line, self(), error);
        (kindListener()->*mEvents.error.operation)(&kind(), error);
    }

    const DataChannelKindEvents<Kind>& mEvents;
};

} // namespace PLX

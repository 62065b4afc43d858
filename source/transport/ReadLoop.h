#pragma once

#include "source/Utils/PooledThread.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace PLX {

// The read-loop thread of one connection, shared by both ends (the sender's TCPClient and the receiver's
// TCPClientService): wait up to kWaitMs at a time for the socket (or for bytes a TLS session already holds), read
// once into the free space of the buffer, hand all unread bytes to the connection, drop what it consumed, and
// report silence and failures. Unread bytes stay where they are until the rest is no longer than the consumed
// prefix, or until the free space behind them runs out.
//
// Threads: the owner starts, stops and pre-stops; the hooks run on the loop's thread, which may pre-stop the loop
// but never stop it (stop from the loop's own thread does not wait for itself).
class ReadLoop {
public:
    // The connection the loop reads for.
    class Source {
    public:
        virtual ~Source() = default;
        // The descriptor to wait on.
        virtual int readDescriptor() = 0;
        // Bytes that arrived already and wait inside a TLS session: they need no wait on the socket.
        virtual bool hasPending() = 0;
        // One attempt that never waits: the count read; 0 or eErrorCodeTryAgain when nothing complete came;
        // eErrorCodeEof when the peer closed; another code on a failure.
        virtual int readOnce(uint8_t* buffer, int length) = 0;
        // The unread bytes, oldest first, in the loop's own buffer: the source may rewrite the bytes it consumes
        // (a data channel deciphers in place). consumed receives the count used (0 to length) or a negative code.
        virtual void onReadLoopData(uint8_t* data, int length, int* consumed) = 0;
        // The idle limit passed without a read.
        virtual void onReadLoopIdle() = 0;
        // The loop has stopped itself because of this error.
        virtual void onReadLoopError(int error) = 0;
    };

    static constexpr int kWaitMs = 1000;

    ReadLoop() = default;
    ~ReadLoop();
    ReadLoop(const ReadLoop&) = delete;
    ReadLoop& operator=(const ReadLoop&) = delete;

    // Starts the thread with the caller's buffer (kept, not freed) or one of bufferSize bytes. owner names the
    // connection in log lines ("TCPClient 0x...", "TCPClientService #3"). 0; eErrorCodeInvalid for a missing source
    // or a size below 1; eErrorCodeBusy when running; eErrorCodeNoMem when the thread or its wake-up cannot be made.
    int start(Source* source, const char* owner, int bufferSize, uint8_t* buffer, uint32_t idleLimitMs);
    // Ends the loop at its next pass without waiting for it.
    void preStop() { mRunning = false; }
    // Ends the loop, waits for it unless called from it, and frees an allocated buffer.
    void stop();
    bool isRunning() const { return mRunning.load(); }

private:
    void run();
    // Waits for the socket or the wake-up; 0 readable, 1 woken, or a code.
    int waitReadable(int milliseconds);
    void wake();
    void fail(int error);
    void deliver(int received);

    Source* mSource = nullptr;
    std::string mOwner;
    std::atomic<bool> mRunning{false};
    PooledThread mThread;
    int mWakeDescriptor = -1;
    uint32_t mIdleLimitMs = 0;
    // The buffer: unread bytes start at mOffset and run for mSize bytes.
    uint8_t* mBuffer = nullptr;
    bool mExternalBuffer = false;
    int mCapacity = 0;
    int mOffset = 0;
    int mSize = 0;
    // When a read last ended (or the loop started), for the silence report; the loop's own.
    uint32_t mLastRead = 0;
};

} // namespace PLX

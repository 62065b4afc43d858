#pragma once

#include "source/transport/ExactTransfer.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

typedef struct ssl_st SSL;

namespace PLX {

// One TLS session over a connected, non-blocking socket: the single path every TLS call of a connection takes.
// OpenSSL forbids using one SSL object from two threads at once, so each SSL call runs under one mutex and
// returns at once (the socket never blocks); waiting for the socket happens between calls with the mutex
// released. A reader thread and any number of writers may therefore share the connection without a reader
// holding off a writer. Every wait is bounded and cut into slices read against the uptime clock.
//
// Writes go to the socket with MSG_NOSIGNAL through a BIO of our own: a peer that has gone away gives an error
// result, never SIGPIPE, and the process's signal dispositions stay as they were.
// Lock order: the write mutex (a whole message), then the session mutex (one SSL call); the reader takes the session
// mutex alone.
class TlsConnection {
public:
    // The longest single wait for the socket, so that budgets follow the uptime clock.
    static constexpr int kWaitSliceMs = kTransferSliceMs;

    // Takes ownership of ssl (a client session from a configured context) and binds it to the descriptor, which
    // stays the caller's. owner names the connection in log lines. Null (and ssl freed) when the BIO cannot be
    // made.
    static std::unique_ptr<TlsConnection> create(SSL* ssl, int descriptor, const void* owner);
    ~TlsConnection();
    TlsConnection(const TlsConnection&) = delete;
    TlsConnection& operator=(const TlsConnection&) = delete;

    // The client side of the TLS handshake within timeoutMs. 0; eErrorCodeTimeout when the budget ran out;
    // eErrorCodeFault when TLS refused, with the library's error number and text left in error and errorText.
    int handshake(uint32_t timeoutMs, unsigned long* error, std::string* errorText);
    // The server side of the handshake (a receiver's session), with the same results.
    int accept(uint32_t timeoutMs, unsigned long* error, std::string* errorText);

    // Time-outs: > 0 milliseconds, 0 one attempt, < 0 no limit.
    // Read returns as soon as it holds at least one byte; 0 after one attempt that found nothing; eErrorCodeTimeout
    // when nothing came within the time; eErrorCodeEof when the peer closed; eErrorCodeFault on a TLS failure.
    int read(uint8_t* buffer, int length, int timeoutMs);
    // Write sends the whole message before another writer's begins. It returns the count written: all of it, or with a
    // time-out what was written before it ran out (eErrorCodeTimeout when nothing was); eErrorCodeEof when the peer
    // closed; eErrorCodeFault on a failure.
    int write(const uint8_t* data, int length, int timeoutMs);

    // Bytes already received and held inside the session: a reader must take them before it waits on the socket.
    bool hasPending();

    SSL* ssl() const { return mSsl; }

private:
    TlsConnection(SSL* ssl, int descriptor, const void* owner);

    // Repeats one handshake step (SSL_connect or SSL_accept) until it completes, fails or the budget runs out.
    int runHandshake(int (*step)(SSL*), uint32_t timeoutMs, unsigned long* error, std::string* errorText);
    // One SSL call under the mutex; the result and SSL_get_error's class of it.
    template <typename Call> int locked(Call call, int* errorClass);
    // Waits for the direction the last call wants, at most the slice or the time left.
    int waitFor(int errorClass, int milliseconds);

    std::mutex mMutex;
    // Held for a whole write, so that messages of several writers never interleave; the reader does not take it.
    std::mutex mWriteMutex;
    SSL* mSsl;
    int mDescriptor;
    const void* mOwner;
};

} // namespace PLX

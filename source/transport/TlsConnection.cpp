#include "source/transport/TlsConnection.h"

#include "source/Utils/Clock.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"
#include "source/transport/ExactTransfer.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>

namespace PLX {

namespace {

// What the socket BIO keeps: the descriptor, and the bytes it has read from the socket ahead of the session. The
// session asks for a record's header and then its body, two small reads each; taking what the socket holds at once
// and serving those from here costs one recv for many records instead of two for each (a peer that sends many small
// messages). Used only by SSL calls, which the connection's mutex serialises.
struct SocketBio {
    int descriptor = -1;
    int offset = 0;
    int size = 0;
    char buffer[16 * 1024];
};

SocketBio* socketOf(BIO* bio) {
    return static_cast<SocketBio*>(BIO_get_data(bio));
}

bool retryable(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

int bioWrite(BIO* bio, const char* data, int length) {
    BIO_clear_retry_flags(bio);
    const ssize_t count = ::send(socketOf(bio)->descriptor, data, static_cast<size_t>(length), MSG_NOSIGNAL);
    if (count < 0 && retryable(errno)) {
        BIO_set_retry_write(bio);
    }
    return static_cast<int>(count);
}

int bioRead(BIO* bio, char* data, int length) {
    BIO_clear_retry_flags(bio);
    SocketBio* socket = socketOf(bio);
    if (socket->size == 0 && length > 0) {
        // A read as large as the buffer goes straight to the caller; a smaller one fills the buffer first.
        if (length >= static_cast<int>(sizeof(socket->buffer))) {
            const ssize_t count = ::recv(socket->descriptor, data, static_cast<size_t>(length), 0);
            if (count == 0) {
                BIO_set_flags(bio, BIO_FLAGS_IN_EOF);
            } else if (count < 0 && retryable(errno)) {
                BIO_set_retry_read(bio);
            }
            return static_cast<int>(count);
        }
        const ssize_t count = ::recv(socket->descriptor, socket->buffer, sizeof(socket->buffer), 0);
        if (count <= 0) {
            if (count == 0) {
                BIO_set_flags(bio, BIO_FLAGS_IN_EOF);
            } else if (retryable(errno)) {
                BIO_set_retry_read(bio);
            }
            return static_cast<int>(count);
        }
        socket->offset = 0;
        socket->size = static_cast<int>(count);
    }
    const int taken = std::min(length, socket->size);
    std::memcpy(data, socket->buffer + socket->offset, static_cast<size_t>(taken));
    socket->offset += taken;
    socket->size -= taken;
    return taken;
}

long bioControl(BIO* bio, int command, long, void* pointer) {
    SocketBio* socket = socketOf(bio);
    switch (command) {
    case BIO_C_GET_FD:
        if (pointer != nullptr) {
            *static_cast<int*>(pointer) = socket->descriptor;
        }
        return socket->descriptor;
    case BIO_CTRL_PENDING:
        return socket->size;
    case BIO_CTRL_FLUSH:
    case BIO_CTRL_DUP:
        return 1;
    case BIO_CTRL_EOF:
        return socket->size == 0 && BIO_test_flags(bio, BIO_FLAGS_IN_EOF) != 0 ? 1 : 0;
    default:
        return 0;
    }
}

int bioCreate(BIO*) {
    return 1;
}

int bioDestroy(BIO* bio) {
    delete socketOf(bio);
    BIO_set_data(bio, nullptr);
    return 1;
}

// The socket BIO's behaviour with MSG_NOSIGNAL on every write; made once and kept for the process.
const BIO_METHOD* socketMethod() {
    static BIO_METHOD* method = [] {
        BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR,
                                        "nimbra socket without SIGPIPE");
        if (made != nullptr) {
            BIO_meth_set_write(made, bioWrite);
            BIO_meth_set_read(made, bioRead);
            BIO_meth_set_ctrl(made, bioControl);
            BIO_meth_set_create(made, bioCreate);
            BIO_meth_set_destroy(made, bioDestroy);
        }
        return made;
    }();
    return method;
}

bool wants(int errorClass) {
    return errorClass == SSL_ERROR_WANT_READ || errorClass == SSL_ERROR_WANT_WRITE;
}

std::string lastErrorText(unsigned long error) {
    if (error == 0) {
        return errno != 0 ? std::strerror(errno) : "connection closed";
    }
    char text[256];
    ERR_error_string_n(error, text, sizeof(text));
    return text;
}

} // namespace

std::unique_ptr<TlsConnection> TlsConnection::create(SSL* ssl, int descriptor, const void* owner) {
    if (ssl == nullptr) {
        return nullptr;
    }
    const BIO_METHOD* method = socketMethod();
    BIO* bio = method != nullptr ? BIO_new(method) : nullptr;
    if (bio == nullptr) {
        SSL_free(ssl);
        return nullptr;
    }
    auto* socket = new SocketBio;
    socket->descriptor = descriptor;
    BIO_set_data(bio, socket);
    BIO_set_init(bio, 1);
    // One BIO for both directions: SSL_set_bio takes the one reference.
    SSL_set_bio(ssl, bio, bio);
    // Partial writes let a write with a time-out say how much left; a retried write may come from a moved buffer.
    SSL_set_mode(ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    return std::unique_ptr<TlsConnection>(new TlsConnection(ssl, descriptor, owner));
}

TlsConnection::TlsConnection(SSL* ssl, int descriptor, const void* owner)
    : mSsl(ssl), mDescriptor(descriptor), mOwner(owner) {}

TlsConnection::~TlsConnection() {
    std::lock_guard<std::mutex> lock(mMutex);
    // One attempt at close_notify, which never blocks; after a fatal error OpenSSL wants no shutdown at all.
    if (SSL_is_init_finished(mSsl) != 0 && (SSL_get_shutdown(mSsl) & SSL_SENT_SHUTDOWN) == 0) {
        SSL_shutdown(mSsl);
    }
    SSL_free(mSsl);
    ERR_clear_error();
}

template <typename Call> int TlsConnection::locked(Call call, int* errorClass) {
    std::lock_guard<std::mutex> lock(mMutex);
    ERR_clear_error();
    errno = 0;
    const int result = call();
    *errorClass = result > 0 ? SSL_ERROR_NONE : SSL_get_error(mSsl, result);
    if (*errorClass == SSL_ERROR_SYSCALL || *errorClass == SSL_ERROR_SSL) {
        // OpenSSL forbids a close_notify after these; the destructor then frees the session without one.
        SSL_set_shutdown(mSsl, SSL_SENT_SHUTDOWN);
    }
    return result;
}

int TlsConnection::waitFor(int errorClass, int milliseconds) {
    pollfd entry{mDescriptor, static_cast<short>(errorClass == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN), 0};
    // A failed or interrupted wait needs no handling: the next SSL call reports what is wrong with the socket.
    return ::poll(&entry, 1, milliseconds);
}

int TlsConnection::handshake(uint32_t timeoutMs, unsigned long* error, std::string* errorText) {
    return runHandshake(SSL_connect, timeoutMs, error, errorText);
}

int TlsConnection::accept(uint32_t timeoutMs, unsigned long* error, std::string* errorText) {
    return runHandshake(SSL_accept, timeoutMs, error, errorText);
}

int TlsConnection::runHandshake(int (*step)(SSL*), uint32_t timeoutMs, unsigned long* error, std::string* errorText) {
    const uint32_t start = uptimeMs();
    for (;;) {
        int errorClass;
        if (locked([this, step] { return step(mSsl); }, &errorClass) == 1) {
            return eErrorCodeSuccess;
        }
        if (!wants(errorClass)) {
            const unsigned long code = ERR_peek_last_error();
            if (error != nullptr) {
                *error = code;
            }
            if (errorText != nullptr) {
                *errorText = lastErrorText(code);
            }
            return eErrorCodeFault;
        }
        const int slice = budgetSliceLeft(start, timeoutMs);
        if (slice == 0) {
            return eErrorCodeTimeout;
        }
        waitFor(errorClass, slice);
    }
}

int TlsConnection::read(uint8_t* buffer, int length, int timeoutMs) {
    if (buffer == nullptr || length <= 0) {
        return eErrorCodeInvalid;
    }
    const uint32_t start = uptimeMs();
    for (;;) {
        int errorClass;
        const int count = locked([&] { return SSL_read(mSsl, buffer, length); }, &errorClass);
        if (count > 0) {
            return count;
        }
        if (errorClass == SSL_ERROR_ZERO_RETURN) {
            return eErrorCodeEof;
        }
        if (!wants(errorClass)) {
            logger().log(Logger::kLevelInfo, "TCPClient %p read:%s", mOwner,
                         lastErrorText(ERR_peek_last_error()).c_str());
            return eErrorCodeFault;
        }
        if (timeoutMs == 0) {
            return 0;
        }
        int slice = kWaitSliceMs;
        if (timeoutMs > 0) {
            slice = budgetSliceLeft(start, static_cast<uint32_t>(timeoutMs));
            if (slice == 0) {
                return eErrorCodeTimeout;
            }
        }
        waitFor(errorClass, slice);
    }
}

int TlsConnection::write(const uint8_t* data, int length, int timeoutMs) {
    if (data == nullptr || length <= 0) {
        return eErrorCodeInvalid;
    }
    std::lock_guard<std::mutex> writer(mWriteMutex);
    const uint32_t start = uptimeMs();
    int written = 0;
    while (written < length) {
        int errorClass;
        const int count = locked([&] { return SSL_write(mSsl, data + written, length - written); }, &errorClass);
        if (count > 0) {
            written += count;
            if (timeoutMs == 0) {
                return written;
            }
            continue;
        }
        if (errorClass == SSL_ERROR_ZERO_RETURN) {
            return eErrorCodeEof;
        }
        if (!wants(errorClass)) {
            return eErrorCodeFault;
        }
        if (timeoutMs == 0) {
            return written;
        }
        int slice = kWaitSliceMs;
        if (timeoutMs > 0) {
            slice = budgetSliceLeft(start, static_cast<uint32_t>(timeoutMs));
            if (slice == 0) {
                return written > 0 ? written : eErrorCodeTimeout;
            }
        }
        waitFor(errorClass, slice);
    }
    return written;
}

bool TlsConnection::hasPending() {
    std::lock_guard<std::mutex> lock(mMutex);
    // Deciphered bytes, and bytes the socket BIO read ahead that the session has not asked for. Raw bytes of an
    // unfinished record that the session took already need the socket, and a reader that took them for pending
    // data would spin; the session takes whatever the BIO holds before it reports that it wants more.
    return SSL_pending(mSsl) > 0 || BIO_pending(SSL_get_rbio(mSsl)) > 0;
}

} // namespace PLX

#include "source/server/TCPClientService.h"

#include "source/Utils/Clock.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"
#include "source/Utils/Socket.h"
#include "source/transport/ExactTransfer.h"
#include "source/transport/TlsConnection.h"
#include "source/transport/TlsContext.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <openssl/ssl.h>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>

namespace PLX {

namespace {

Logger& logger() {
    return Logger::getInstance();
}

bool isCurrentThread(const std::thread& thread) {
    return thread.get_id() == std::this_thread::get_id();
}

void joinUnlessCurrent(std::thread& thread) {
    if (thread.joinable() && !isCurrentThread(thread)) {
        thread.join();
    }
}

} // namespace

int TCPClientService::readHandshakeRequest(const uint8_t* wire, HandshakeRequest* request) {
    uint8_t block[kHandshakeRequestSize];
    if (decryptHandshakeRequest(wire, block) < 0) {
        return eErrorCodeInvalid;
    }
    *request = unpackHandshakeRequest(block);
    return computeHandshakeRequestChecksum(block) == request->checksum ? eErrorCodeSuccess : eErrorCodeInvalid;
}

uint16_t TCPClientService::handshakeReplyFlags(const HandshakeRequest& request, bool ownData) {
    if ((request.flags & kHandshakeFlagExtension) == 0) {
        return 0;
    }
    if (request.code == kChannelTypeCodeCommand) {
        if (ownData) {
            return kHandshakeFlagExtension | kHandshakeFlagExtensionData;
        }
        return (request.flags & kHandshakeFlagExtensionData) != 0 ? kHandshakeFlagExtension : 0;
    }
    // Acknowledged video.
    return request.code == kChannelTypeCodeVideo ? kHandshakeFlagExtension : 0;
}

int TCPClientService::readHandshakeExtension(const uint8_t* wire, HandshakeExtension* extension) {
    uint8_t header[kHandshakeExtensionSize];
    if (decryptHandshakeData(wire, kHandshakeExtensionSize, header) < 0) {
        return eErrorCodeInvalid;
    }
    *extension = unpackHandshakeExtension(header);
    return extension->length <= kHandshakeMaxExtensionLength ? eErrorCodeSuccess : eErrorCodeInvalid;
}

TCPClientService::TCPClientService() = default;

TCPClientService::~TCPClientService() {
    close();
    logger().log(Logger::kLevelInfo, "TCPClientService #%u: RELEASED.", mId);
}

int TCPClientService::preOpen(HandshakeListener* listener, uint32_t id, std::unique_ptr<Socket> socket) {
    if (listener == nullptr || id == kNoId || !socket) {
        return eErrorCodeInvalid;
    }
    if (mSocket) {
        return eErrorCodeBusy;
    }
    mHandshakeListener = listener;
    mId = id;
    {
        std::unique_lock<std::shared_mutex> lock(mConnectionLock);
        mSocket = std::move(socket);
    }
    try {
        mHandshakeThread = std::thread(&TCPClientService::runHandshake, this);
    } catch (const std::system_error&) {
        logger().log(Logger::kLevelError, "TCPClientService #%u: PRE-OPEN FAILED. (%d)", mId, eErrorCodeNoMem);
        std::unique_lock<std::shared_mutex> lock(mConnectionLock);
        mSocket->close();
        mSocket.reset();
        return eErrorCodeNoMem;
    }
    logger().log(Logger::kLevelInfo, "TCPClientService #%u: PRE-OPENED.", mId);
    return eErrorCodeSuccess;
}

void TCPClientService::runHandshake() {
    logger().log(Logger::kLevelInfo, "TCPClientService #%u: HANDSHAKE BEGIN.", mId);
    HandshakeRequest request;
    const int result = handshake(&request);
    logger().log(result == eErrorCodeSuccess ? Logger::kLevelInfo : Logger::kLevelError,
                 "TCPClientService #%u: HANDSHAKE END. (%d)", mId, result);
    if (result == eErrorCodeSuccess) {
        mHandshakeListener->onTCPClientServiceHandshakeSucceeded(this, request);
    } else {
        mHandshakeListener->onTCPClientServiceHandshakeFailed(this, result);
    }
}

int TCPClientService::handshake(HandshakeRequest* request) {
    for (int (Socket::*set)(bool) :
         {&Socket::setNoSigPipe, &Socket::setReuseAddress, &Socket::setNonBlocking, &Socket::setTcpNoDelay}) {
        const int result = (mSocket.get()->*set)(true);
        if (result != eErrorCodeSuccess) {
            return result;
        }
    }
    if (!hasHandshakeKeys()) {
        logger().log(Logger::kLevelError, "TCPClientService #%u: HANDSHAKE - NO KEY MATERIAL.", mId);
        return eErrorCodeNotInitialized;
    }
    const uint32_t start = uptimeMs();
    int result = receiveRequest(request, start);
    if (result != eErrorCodeSuccess) {
        return result;
    }
    mHandshakeFlags = request->flags;
    uint8_t data[kExtensionBufferSize];
    int length = -1;
    if (request->code == kChannelTypeCodeCommand) {
        mHandshakeListener->onTCPClientServiceAcquireHandshakeExtensionData(this, *request, data, &length);
        // A sender takes no more than this; a longer block would fail its handshake.
        length = std::min(length, kHandshakeMaxExtensionLength);
    }
    result = sendReply(*request, data, length, start);
    if (result != eErrorCodeSuccess) {
        return result;
    }
    return budgetSliceLeft(start, kHandshakeBudgetMs) == 0 ? eErrorCodeTimeout : eErrorCodeSuccess;
}

int TCPClientService::receiveRequest(HandshakeRequest* request, uint32_t start) {
    uint8_t wire[kHandshakeRequestSize];
    const int result = receiveExactly(*mSocket, wire, kHandshakeRequestSize, start, kHandshakeBudgetMs);
    if (result != eErrorCodeSuccess) {
        return result;
    }
    if (readHandshakeRequest(wire, request) != eErrorCodeSuccess) {
        // A request that does not check out gets no answer at all.
        uint8_t block[kHandshakeRequestSize];
        packHandshakeRequest(*request, block);
        logger().log(Logger::kLevelError, "TCPClientService #%u: HANDSHAKE - CHECKSUM ERROR. %u != %u", mId,
                     computeHandshakeRequestChecksum(block), request->checksum);
        return eErrorCodeInvalid;
    }
    return eErrorCodeSuccess;
}

int TCPClientService::sendReply(const HandshakeRequest& request, const uint8_t* data, int length, uint32_t start) {
    const bool command = request.code == kChannelTypeCodeCommand;
    HandshakeReply reply;
    reply.flags = handshakeReplyFlags(request, length >= 0);
    uint8_t block[kHandshakeReplySize];
    packHandshakeReply(reply, block);
    reply.checksum = computeHandshakeReplyChecksum(block);
    packHandshakeReply(reply, block);
    encryptHandshakeReply(block, block);
    int result = sendExactly(*mSocket, block, kHandshakeReplySize, start, kHandshakeBudgetMs);
    if (result != eErrorCodeSuccess || !command || (reply.flags & kHandshakeFlagExtension) == 0) {
        return result;
    }
    if ((reply.flags & kHandshakeFlagExtensionData) != 0) {
        HandshakeExtension extension;
        extension.timestamp = static_cast<uint64_t>(currentTimeMs());
        extension.length = static_cast<uint16_t>(length);
        uint8_t out[kHandshakeExtensionSize + kHandshakeMaxExtensionLength];
        packHandshakeExtension(extension, out);
        // Header and data are ciphered as two blocks but leave in one write.
        encryptHandshakeData(out, kHandshakeExtensionSize, out);
        if (length > 0) {
            encryptHandshakeData(data, length, out + kHandshakeExtensionSize);
        }
        result = sendExactly(*mSocket, out, kHandshakeExtensionSize + length, start, kHandshakeBudgetMs);
        if (result != eErrorCodeSuccess) {
            return result;
        }
    }
    if ((request.flags & kHandshakeFlagExtensionData) == 0) {
        return eErrorCodeSuccess;
    }
    return receiveExtension(start);
}

int TCPClientService::receiveExtension(uint32_t start) {
    uint8_t wire[kHandshakeExtensionSize];
    int result = receiveExactly(*mSocket, wire, kHandshakeExtensionSize, start, kHandshakeBudgetMs);
    if (result != eErrorCodeSuccess) {
        return result;
    }
    HandshakeExtension extension;
    if (readHandshakeExtension(wire, &extension) != eErrorCodeSuccess) {
        return eErrorCodeInvalid;
    }
    mExtensionCode = extension.code;
    mExtensionTimestamp = extension.timestamp;
    if (extension.length == 0) {
        return eErrorCodeSuccess;
    }
    // Whole multiples of 1024 bytes.
    const int capacity = (extension.length + kHandshakeMaxExtensionLength - 1) / kHandshakeMaxExtensionLength *
                         kHandshakeMaxExtensionLength;
    auto received = std::make_unique<uint8_t[]>(static_cast<size_t>(capacity));
    result = receiveExactly(*mSocket, received.get(), extension.length, start, kHandshakeBudgetMs);
    if (result != eErrorCodeSuccess) {
        return result;
    }
    decryptHandshakeData(received.get(), extension.length, received.get());
    mAppType = received[0];
    mExtensionData = std::move(received);
    mExtensionLength = extension.length;
    return eErrorCodeSuccess;
}

int TCPClientService::open(SSL* ssl) {
    if (!mSocket || mOpen.load()) {
        SSL_free(ssl);
        return mSocket ? eErrorCodeBusy : eErrorCodeNotInitialized;
    }
    const int result = ssl != nullptr ? openTls(ssl) : eErrorCodeSuccess;
    if (result != eErrorCodeSuccess) {
        logger().log(Logger::kLevelError, "TCPClientService #%u: OPEN FAILED. (%d)", mId, result);
        close();
        return result;
    }
    mOpen = true;
    logger().log(Logger::kLevelInfo, "TCPClientService #%u: OPENED.", mId);
    return eErrorCodeSuccess;
}

int TCPClientService::openTls(SSL* ssl) {
    char owner[kTlsOwnerTextSize];
    std::snprintf(owner, sizeof(owner), "TCPClientService #%u", mId);
    requirePeerCertificate(ssl);
    // The socket stays non-blocking: the serialised TLS path waits between calls, never inside OpenSSL.
    std::unique_ptr<TlsConnection> tls = TlsConnection::create(ssl, mSocket->getDescriptor(), this);
    unsigned long error = 0;
    std::string errorText = "no session";
    const int accepted = tls ? tls->accept(kTlsAcceptTimeoutMs, &error, &errorText) : eErrorCodeFault;
    if (accepted == eErrorCodeTimeout) {
        logger().log(Logger::kLevelError, "TCPClientService #%u: TLS ACCEPT TIMEOUT.", mId);
        return accepted;
    }
    if (accepted != eErrorCodeSuccess) {
        logger().log(Logger::kLevelError, "TCPClientService #%u: Could not read the PEM data from BIO. (%lu - %s)", mId,
                     error, errorText.c_str());
        return eErrorCodeFault;
    }
    if (!verifyTlsPeer(tls->ssl(), owner)) {
        logger().log(Logger::kLevelError, "TCPClientService #%u: VERIFICATION FAILED.", mId);
        return eErrorCodeAccess;
    }
    logger().log(Logger::kLevelInfo, "TCPClientService #%u: VERIFIED.", mId);
    std::unique_lock<std::shared_mutex> lock(mConnectionLock);
    mTls = std::move(tls);
    return eErrorCodeSuccess;
}

void TCPClientService::close() {
    // Ends a handshake still waiting for its peer, so that joining it never takes the whole budget.
    abort();
    stop();
    joinUnlessCurrent(mHandshakeThread);
    {
        std::unique_lock<std::shared_mutex> lock(mConnectionLock);
        mOpen = false;
        mTls.reset();
        if (mSocket) {
            mSocket->close();
            mSocket.reset();
        }
    }
    forgetHandshake();
    logger().log(Logger::kLevelInfo, "TCPClientService #%u: CLOSED.", mId);
    mHandshakeListener = nullptr;
    mListener = nullptr;
}

void TCPClientService::forgetHandshake() {
    mHandshakeFlags = 0;
    mExtensionCode = 0;
    mExtensionTimestamp = UINT64_MAX;
    mExtensionLength = 0;
    mExtensionData.reset();
    mAppType = 0;
}

void TCPClientService::abort() {
    std::shared_lock<std::shared_mutex> lock(mConnectionLock);
    if (mSocket) {
        mSocket->shutdown();
    }
}

int TCPClientService::start(Listener* listener, int bufferSize, uint8_t* buffer) {
    if (listener == nullptr || bufferSize < 1) {
        return eErrorCodeInvalid;
    }
    if (mListener != nullptr || mThread.joinable()) {
        return eErrorCodeBusy;
    }
    if (!mOpen.load()) {
        return eErrorCodeNotInitialized;
    }
    mWakeDescriptor = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (mWakeDescriptor < 0) {
        logger().log(Logger::kLevelError, "TCPClientService #%u: START FAILED. (%d)", mId, eErrorCodeNoMem);
        return eErrorCodeNoMem;
    }
    mExternalBuffer = buffer != nullptr;
    mBuffer = mExternalBuffer ? buffer : new uint8_t[static_cast<size_t>(bufferSize)];
    mCapacity = bufferSize;
    mOffset = 0;
    mSize = 0;
    mListener = listener;
    mLastActivity = uptimeMs();
    mRunning = true;
    try {
        mThread = std::thread(&TCPClientService::run, this);
    } catch (const std::system_error&) {
        logger().log(Logger::kLevelError, "TCPClientService #%u: START FAILED. (%d)", mId, eErrorCodeNoMem);
        stop();
        return eErrorCodeNoMem;
    }
    logger().log(Logger::kLevelInfo, "TCPClientService #%u: STARTED.", mId);
    return eErrorCodeSuccess;
}

void TCPClientService::preStop() {
    mRunning = false;
    logger().log(Logger::kLevelInfo, "TCPClientService #%u: PRE-STOPPED.", mId);
}

void TCPClientService::stop() {
    mRunning = false;
    wake();
    joinUnlessCurrent(mThread);
    if (mWakeDescriptor >= 0) {
        ::close(mWakeDescriptor);
        mWakeDescriptor = -1;
    }
    if (!mExternalBuffer) {
        delete[] mBuffer;
    }
    mBuffer = nullptr;
    mExternalBuffer = false;
    mCapacity = 0;
    mOffset = 0;
    mSize = 0;
    mListener = nullptr;
    logger().log(Logger::kLevelInfo, "TCPClientService #%u: STOPPED.", mId);
}

void TCPClientService::wake() {
    if (mWakeDescriptor >= 0) {
        const uint64_t one = 1;
        // A full counter already wakes the loop, so a refused write changes nothing.
        [[maybe_unused]] const ssize_t written = ::write(mWakeDescriptor, &one, sizeof(one));
    }
}

int TCPClientService::send(const uint8_t* data, int length, int timeoutMs) {
    if (data == nullptr || length < 1) {
        return eErrorCodeInvalid;
    }
    std::shared_lock<std::shared_mutex> lock(mConnectionLock);
    if (!mOpen.load()) {
        return eErrorCodeNotInitialized;
    }
    return mTls ? mTls->write(data, length, timeoutMs) : mSocket->send(data, length, timeoutMs);
}

int TCPClientService::recv(uint8_t* buffer, int length, int timeoutMs) {
    std::shared_lock<std::shared_mutex> lock(mConnectionLock);
    if (!mOpen.load()) {
        return eErrorCodeNotInitialized;
    }
    return mTls ? mTls->read(buffer, length, timeoutMs) : mSocket->recv(buffer, length, timeoutMs);
}

int TCPClientService::getLocalAddress(char* text, int size, uint16_t* port) {
    std::shared_lock<std::shared_mutex> lock(mConnectionLock);
    return mSocket ? mSocket->getLocalAddress(text, size, port) : eErrorCodeFault;
}

int TCPClientService::getPeerAddress(char* text, int size, uint16_t* port) {
    std::shared_lock<std::shared_mutex> lock(mConnectionLock);
    return mSocket ? mSocket->getPeerAddress(text, size, port) : eErrorCodeFault;
}

uint32_t TCPClientService::idleLimitMs() const {
    return mAppType == kAppTypeButtonClient ? kButtonClientIdleTimeoutMs : kReadIdleTimeoutMs;
}

int TCPClientService::waitReadable(int milliseconds) {
    pollfd entries[2] = {{mSocket->getDescriptor(), POLLIN, 0}, {mWakeDescriptor, POLLIN, 0}};
    const int ready = ::poll(entries, 2, milliseconds);
    if (ready == 0 || (ready < 0 && errno == EINTR)) {
        return eErrorCodeTimeout;
    }
    if (ready < 0 || (entries[0].revents & POLLNVAL) != 0) {
        return eErrorCodeEof;
    }
    if (entries[1].revents != 0) {
        uint64_t count;
        [[maybe_unused]] const ssize_t taken = ::read(mWakeDescriptor, &count, sizeof(count));
        return 1;
    }
    // An error or hang-up counts as readable: the read that follows reports it.
    return eErrorCodeSuccess;
}

void TCPClientService::fail(int error) {
    preStop();
    mListener->onTCPClientServiceError(this, error);
}

void TCPClientService::deliver(int received) {
    mSize += received;
    int consumed = 0;
    mListener->onTCPClientServiceDataReceived(this, mBuffer + mOffset, mSize, &consumed);
    if (consumed > mSize) {
        logger().log(Logger::kLevelError, "TCPClientService #%u: DATA ERROR. (RET=%d, OFFSET=%d, DATA_SIZE=%d)", mId,
                     consumed, mOffset, mSize);
        fail(eErrorCodeFault);
    } else if (consumed < 0) {
        logger().log(Logger::kLevelError, "TCPClientService #%u: DATA ERROR. (%d)", mId, consumed);
        fail(consumed);
    } else if (consumed > 0) {
        mOffset += consumed;
        mSize -= consumed;
        if (mSize == 0) {
            mOffset = 0;
        } else if (mOffset >= mSize) {
            // The consumed prefix is at least as long as the rest, so the two ranges cannot overlap.
            std::memcpy(mBuffer, mBuffer + mOffset, static_cast<size_t>(mSize));
            mOffset = 0;
        }
    }
}

void TCPClientService::run() {
    logger().log(Logger::kLevelInfo, "TCPClientService #%u: RUNLOOP BEGIN. (OFFSET=%d, DATA_SIZE=%d)", mId, mOffset,
                 mSize);
    while (mRunning.load()) {
        bool pending;
        {
            std::shared_lock<std::shared_mutex> lock(mConnectionLock);
            pending = mTls && mTls->hasPending();
        }
        if (!pending) {
            const int waited = waitReadable(kReadWaitMs);
            if (!mRunning.load() || waited == 1) {
                continue;
            }
            if (waited == eErrorCodeTimeout) {
                if (uptimeMs() - mLastActivity >= idleLimitMs()) {
                    mListener->onTCPClientServiceReadTimeout(this);
                    mLastActivity = uptimeMs();
                }
                continue;
            }
            if (waited != eErrorCodeSuccess) {
                logger().log(Logger::kLevelError, "TCPClientService #%u: ERROR. (EOF)", mId);
                fail(waited);
                continue;
            }
        }
        if (mOffset > 0 && mOffset + mSize == mCapacity) {
            // The tail is full but the front is free: a packet that starts in the rest may need the whole buffer.
            std::memmove(mBuffer, mBuffer + mOffset, static_cast<size_t>(mSize));
            mOffset = 0;
        }
        const int space = mCapacity - mOffset - mSize;
        const int received = space > 0 ? recv(mBuffer + mOffset + mSize, space, 0) : eErrorCodeEof;
        mLastActivity = uptimeMs();
        if (received > 0) {
            deliver(received);
        } else if (received == 0 || received == eErrorCodeTryAgain) {
            // Nothing complete yet (a TLS record in pieces, a spurious wake-up): not the end of the stream.
            continue;
        } else if (received == eErrorCodeEof) {
            logger().log(Logger::kLevelError, "TCPClientService #%u: RECV ERROR. (EOF)", mId);
            fail(eErrorCodeEof);
        } else {
            logger().log(Logger::kLevelError, "TCPClientService #%u: RECV ERROR. (%d)", mId, received);
            fail(received);
        }
    }
    logger().log(Logger::kLevelInfo, "TCPClientService #%u: RUNLOOP END.", mId);
}

} // namespace PLX

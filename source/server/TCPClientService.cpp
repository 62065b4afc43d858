#include "source/server/TCPClientService.h"

#include "source/Utils/Clock.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"
#include "source/Utils/Socket.h"
#include "source/transport/ExactTransfer.h"
#include "source/transport/TlsConnection.h"
#include "source/transport/TlsContext.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <openssl/ssl.h>
#include <string>
#include <system_error>

namespace PLX {

namespace {

Logger& logger() {
    return Logger::getInstance();
}

void joinUnlessCurrent(std::thread& thread) {
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) {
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
    // Once the handshake thread runs, this service may be recycled at any time: nothing here touches it after
    // the start lock is let go.
    std::lock_guard<std::mutex> starting(mStartMutex);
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
    {
        std::lock_guard<std::mutex> started(mStartMutex);
    }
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
    if (mListener != nullptr) {
        return eErrorCodeBusy;
    }
    if (!mOpen.load()) {
        return eErrorCodeNotInitialized;
    }
    char owner[kTlsOwnerTextSize];
    std::snprintf(owner, sizeof(owner), "TCPClientService #%u", mId);
    // A button client hears of a second's silence.
    const uint32_t idleLimit = mAppType == kAppTypeButtonClient ? kButtonClientIdleTimeoutMs : kReadIdleTimeoutMs;
    mListener = listener;
    const int result = mReadLoop.start(this, owner, bufferSize, buffer, idleLimit);
    if (result != eErrorCodeSuccess) {
        logger().log(Logger::kLevelError, "TCPClientService #%u: START FAILED. (%d)", mId, result);
        mListener = nullptr;
        return result;
    }
    logger().log(Logger::kLevelInfo, "TCPClientService #%u: STARTED.", mId);
    return eErrorCodeSuccess;
}

void TCPClientService::preStop() {
    mReadLoop.preStop();
    logger().log(Logger::kLevelInfo, "TCPClientService #%u: PRE-STOPPED.", mId);
}

void TCPClientService::stop() {
    mReadLoop.stop();
    mListener = nullptr;
    logger().log(Logger::kLevelInfo, "TCPClientService #%u: STOPPED.", mId);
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

int TCPClientService::readDescriptor() {
    return mSocket->getDescriptor();
}

bool TCPClientService::hasPending() {
    std::shared_lock<std::shared_mutex> lock(mConnectionLock);
    return mTls && mTls->hasPending();
}

int TCPClientService::readOnce(uint8_t* buffer, int length) {
    return recv(buffer, length, 0);
}

void TCPClientService::onReadLoopData(const uint8_t* data, int length, int* consumed) {
    mListener->onTCPClientServiceDataReceived(this, data, length, consumed);
}

void TCPClientService::onReadLoopIdle() {
    mListener->onTCPClientServiceReadTimeout(this);
}

void TCPClientService::onReadLoopError(int error) {
    preStop();
    mListener->onTCPClientServiceError(this, error);
}

} // namespace PLX

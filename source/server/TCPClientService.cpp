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

void joinUnlessCurrent(PooledThread& thread) {
    if (thread.joinable() && !thread.isCurrent()) {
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
    if (mCore.hasSocket()) {
        return eErrorCodeBusy;
    }
    mHandshakeListener = listener;
    mId = id;
    mCore.adoptSocket(std::move(socket));
    // Once the handshake thread runs, this service may be recycled at any time: nothing here touches it after
    // the start lock is let go.
    std::lock_guard<std::mutex> starting(mStartMutex);
    try {
        mHandshakeThread.start([this] { runHandshake(); });
    } catch (const std::system_error&) {
        logger().log(Logger::kLevelError, "TCPClientService #%u: PRE-OPEN FAILED. (%d)", mId, eErrorCodeNoMem);
        mCore.close();
        return eErrorCodeNoMem;
    }
    logger().log(Logger::kLevelInfo, "TCPClientService #%u: PRE-OPENED.", mId);
    return eErrorCodeSuccess;
}

void TCPClientService::runHandshake() {
    { std::lock_guard<std::mutex> started(mStartMutex); }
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
    int result = mCore.setSocketOptions([](const char*) {});
    if (result != eErrorCodeSuccess) {
        return result;
    }
    if (!hasHandshakeKeys()) {
        logger().log(Logger::kLevelError, "TCPClientService #%u: HANDSHAKE - NO KEY MATERIAL.", mId);
        return eErrorCodeNotInitialized;
    }
    const uint32_t start = uptimeMs();
    mHandshakeStart = start;
    mHandshakeStarted = true;
    result = receiveRequest(request, start);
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
    const int result = receiveExactly(*mCore.socket(), wire, kHandshakeRequestSize, start, kHandshakeBudgetMs);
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
    int result = sendExactly(*mCore.socket(), block, kHandshakeReplySize, start, kHandshakeBudgetMs);
    if (result != eErrorCodeSuccess || !command || (reply.flags & kHandshakeFlagExtension) == 0) {
        return result;
    }
    if ((reply.flags & kHandshakeFlagExtensionData) != 0) {
        result = mCore.sendExtension(data, length, start, kHandshakeBudgetMs);
        if (result != eErrorCodeSuccess) {
            return result;
        }
    }
    if ((request.flags & kHandshakeFlagExtensionData) == 0) {
        return eErrorCodeSuccess;
    }
    result = mCore.receiveExtension(start, kHandshakeBudgetMs, *this);
    // The sender's data is its application type, one byte.
    if (result == eErrorCodeSuccess && getHandshakeDataLength() > 0) {
        mAppType = getHandshakeData()[0];
    }
    return result;
}

int TCPClientService::open(SSL* ssl) {
    const bool hasSocket = mCore.hasSocket();
    if (!hasSocket || mCore.isOpen()) {
        SSL_free(ssl);
        return hasSocket ? eErrorCodeBusy : eErrorCodeNotInitialized;
    }
    const int result = ssl != nullptr ? openTls(ssl) : eErrorCodeSuccess;
    if (result != eErrorCodeSuccess) {
        logger().log(Logger::kLevelError, "TCPClientService #%u: OPEN FAILED. (%d)", mId, result);
        close();
        return result;
    }
    mCore.setOpen();
    logger().log(Logger::kLevelInfo, "TCPClientService #%u: OPENED.", mId);
    return eErrorCodeSuccess;
}

int TCPClientService::openTls(SSL* ssl) {
    char owner[kTlsOwnerTextSize];
    std::snprintf(owner, sizeof(owner), "TCPClientService #%u", mId);
    requirePeerCertificate(ssl);
    // The socket stays non-blocking: the serialised TLS path waits between calls, never inside OpenSSL.
    std::unique_ptr<TlsConnection> tls = TlsConnection::create(ssl, mCore.socket()->getDescriptor(), this);
    unsigned long error = 0;
    std::string errorText = "no session";
    // The TLS accept belongs to the peer's unauthenticated start: it gets what the handshake left of the budget.
    uint32_t limit = kTlsAcceptTimeoutMs;
    if (mHandshakeStarted) {
        const uint32_t spent = uptimeMs() - mHandshakeStart;
        limit = std::min(limit, spent < kHandshakeBudgetMs ? kHandshakeBudgetMs - spent : 0);
    }
    const int accepted = !tls         ? eErrorCodeFault
                         : limit == 0 ? eErrorCodeTimeout
                                      : tls->accept(limit, &error, &errorText);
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
    mCore.adoptTls(std::move(tls));
    return eErrorCodeSuccess;
}

void TCPClientService::close() {
    // Ends a handshake still waiting for its peer, so that joining it never takes the whole budget.
    abort();
    stop();
    joinUnlessCurrent(mHandshakeThread);
    mCore.close();
    forgetSender();
    logger().log(Logger::kLevelInfo, "TCPClientService #%u: CLOSED.", mId);
    mHandshakeListener = nullptr;
    mListener = nullptr;
}

void TCPClientService::forgetSender() {
    forgetHandshake();
    mAppType = 0;
}

void TCPClientService::abort() {
    mCore.shutdown();
}

int TCPClientService::start(Listener* listener, int bufferSize, uint8_t* buffer) {
    if (listener == nullptr || bufferSize < 1) {
        return eErrorCodeInvalid;
    }
    if (mListener != nullptr) {
        return eErrorCodeBusy;
    }
    if (!mCore.isOpen()) {
        return eErrorCodeNotInitialized;
    }
    char owner[kTlsOwnerTextSize];
    std::snprintf(owner, sizeof(owner), "TCPClientService #%u", mId);
    // A button client hears of a second's silence.
    const uint32_t idleLimit = mAppType == eAppTypeButtonClient ? kButtonClientIdleTimeoutMs : kReadIdleTimeoutMs;
    mListener = listener;
    const int result = mCore.startReading(owner, bufferSize, buffer, idleLimit);
    if (result != eErrorCodeSuccess) {
        logger().log(Logger::kLevelError, "TCPClientService #%u: START FAILED. (%d)", mId, result);
        mListener = nullptr;
        return result;
    }
    logger().log(Logger::kLevelInfo, "TCPClientService #%u: STARTED.", mId);
    return eErrorCodeSuccess;
}

void TCPClientService::preStop() {
    mCore.preStopReading();
    logger().log(Logger::kLevelInfo, "TCPClientService #%u: PRE-STOPPED.", mId);
}

void TCPClientService::stop() {
    mCore.stopReading();
    mListener = nullptr;
    logger().log(Logger::kLevelInfo, "TCPClientService #%u: STOPPED.", mId);
}

int TCPClientService::send(const uint8_t* data, int length, int timeoutMs) {
    return mCore.send(data, length, timeoutMs);
}

int TCPClientService::recv(uint8_t* buffer, int length, int timeoutMs) {
    return mCore.recv(buffer, length, timeoutMs);
}

int TCPClientService::getLocalAddress(char* text, int size, uint16_t* port) {
    return mCore.getLocalAddress(text, size, port);
}

int TCPClientService::getPeerAddress(char* text, int size, uint16_t* port) {
    return mCore.getPeerAddress(text, size, port);
}

void TCPClientService::onConnectionData(uint8_t* data, int length, int* consumed) {
    mListener->onTCPClientServiceDataReceived(this, data, length, consumed);
}

void TCPClientService::onConnectionIdle() {
    mListener->onTCPClientServiceReadTimeout(this);
}

void TCPClientService::onConnectionError(int error) {
    preStop();
    mListener->onTCPClientServiceError(this, error);
}

} // namespace PLX

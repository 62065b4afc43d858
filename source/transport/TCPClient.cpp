#include "source/transport/TCPClient.h"

#include "source/Utils/Clock.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"
#include "source/Utils/Socket.h"
#include "source/transport/ChannelHandshake.h"
#include "source/transport/ExactTransfer.h"
#include "source/transport/TlsConnection.h"
#include "source/transport/TlsContext.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <system_error>
#include <unistd.h>

namespace PLX {

namespace {

// Log lines name the object by its address.
const void* self(const void* object) {
    return object;
}

// The client as TLS log lines name it.
struct OwnerText {
    char text[kTlsOwnerTextSize];
};

OwnerText ownerText(const TCPClient* client) {
    OwnerText owner;
    std::snprintf(owner.text, sizeof(owner.text), "TCPClient %p", static_cast<const void*>(client));
    return owner;
}

} // namespace

TCPClient::TCPClient() = default;

TCPClient::~TCPClient() {
    close();
    releaseSSLContext();
    logger().log(Logger::kLevelInfo, "TCPClient %p: RELEASED.", self(this));
}

int TCPClient::createSSLContext(const char* caPem, const char* certificatePem, const char* privateKeyPem,
                                const char* privateKeyPassword, const char* dhPem, bool verifyPeer) {
    SSL_CTX* context = nullptr;
    const int result = shareTlsContext(TlsRole::eClient, ownerText(this).text, caPem, certificatePem, privateKeyPem,
                                       privateKeyPassword, dhPem, verifyPeer, &context);
    if (result != eErrorCodeSuccess) {
        return result;
    }
    releaseSSLContext();
    mContext = context;
    return eErrorCodeSuccess;
}

void TCPClient::releaseSSLContext() {
    if (mContext != nullptr) {
        SSL_CTX_free(mContext);
        mContext = nullptr;
    }
}

int TCPClient::connect(const char* host, uint16_t port, uint32_t channelCode, uint32_t id1, uint32_t id2, bool useIPv6,
                       const char* extensionData, int extensionLength) {
    if (host == nullptr || host[0] == '\0' || port == 0) {
        return eErrorCodeInvalid;
    }
    if (mCore.isOpen() || mCore.hasSocket()) {
        return eErrorCodeBusy;
    }
    logger().log(Logger::kLevelInfo, "TCPClient %p: CONNECTING TO %s:%u...", self(this), host, port);
    int result = openSocket(useIPv6);
    if (result == eErrorCodeSuccess) {
        logger().log(Logger::kLevelInfo, "TCPClient %p: SOCKET OPENED.", self(this));
        logger().log(Logger::kLevelInfo, "TCPClient %p: CONNECTING...", self(this));
        result = connectSocket(host, port);
    }
    if (result == eErrorCodeSuccess) {
        mId1 = id1;
        mId2 = id2;
        logger().log(Logger::kLevelInfo, "TCPClient %p: HANDSHAKE BEGIN", self(this));
        result = handshake(channelCode, extensionData, extensionLength);
        logger().log(Logger::kLevelInfo, "TCPClient %p: HANDSHAKE END. (%d)", self(this), result);
    }
    if (result == eErrorCodeSuccess && mContext != nullptr) {
        result = startTls();
    }
    if (result != eErrorCodeSuccess) {
        logger().log(Logger::kLevelError, "TCPClient %p: OPEN FAILED. (%d)", self(this), result);
        close();
        return result;
    }
    mCore.setOpen();
    logger().log(Logger::kLevelInfo, "TCPClient %p: OPENED.", self(this));
    return eErrorCodeSuccess;
}

int TCPClient::openSocket(bool useIPv6) {
    auto socket = std::make_unique<Socket>();
    int result = socket->open(useIPv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    if (result != eErrorCodeSuccess) {
        return result;
    }
    logger().log(Logger::kLevelInfo, "TCPClient %p: SOCKET - OPEN", self(this));
    mCore.adoptSocket(std::move(socket));
    return mCore.setSocketOptions([this](const char* option) {
        logger().log(Logger::kLevelInfo, "TCPClient %p: SOCKET - %s", self(this), option);
    });
}

int TCPClient::connectSocket(const char* host, uint16_t port) {
    const uint32_t start = uptimeMs();
    Socket& socket = *mCore.socket();
    int result = socket.connect(host, port);
    if (result == eErrorCodeInProgress) {
        if (uptimeMs() - start > kConnectTimeoutMs) {
            logger().log(Logger::kLevelError, "TCPClient %p: TIMEOUT.", self(this));
            return eErrorCodeTimeout;
        }
        // Waits in slices so that the budget follows the uptime clock.
        do {
            const int slice = budgetSliceLeft(start, kConnectTimeoutMs);
            result = slice > 0 ? socket.waitConnected(slice) : eErrorCodeTimeout;
        } while (result == eErrorCodeTimeout && budgetSliceLeft(start, kConnectTimeoutMs) > 0);
    }
    if (result == eErrorCodeSuccess) {
        logger().log(Logger::kLevelInfo, "TCPClient %p: CONNECTED. (%u)", self(this), uptimeMs() - start);
    }
    return result;
}

int TCPClient::handshake(uint32_t channelCode, const char* data, int length) {
    if (!hasHandshakeKeys()) {
        logger().log(Logger::kLevelError, "TCPClient %p: HANDSHAKE - NO KEY MATERIAL.", self(this));
        return eErrorCodeNotInitialized;
    }
    HandshakeRequest request;
    request.code = channelCode;
    request.id1 = mId1;
    request.id2 = mId2;
    if (channelCode == kChannelTypeCodeCommand) {
        const bool sendsData = data != nullptr && length < kHandshakeMaxExtensionLength;
        request.flags = sendsData ? kHandshakeFlagExtension | kHandshakeFlagExtensionData : kHandshakeFlagExtension;
    }
    uint8_t block[kHandshakeRequestSize];
    packHandshakeRequest(request, block);
    request.checksum = computeHandshakeRequestChecksum(block);
    packHandshakeRequest(request, block);
    int result = encryptHandshakeRequest(block, block);
    if (result < 0) {
        return result;
    }
    Socket& socket = *mCore.socket();
    const uint32_t start = uptimeMs();
    result = sendExactly(socket, block, kHandshakeRequestSize, start, kHandshakeTimeoutMs);
    if (result != eErrorCodeSuccess) {
        return result;
    }

    uint8_t replyBlock[kHandshakeReplySize];
    result = receiveExactly(socket, replyBlock, kHandshakeReplySize, start, kHandshakeTimeoutMs);
    if (result != eErrorCodeSuccess) {
        return result;
    }
    decryptHandshakeReply(replyBlock, replyBlock);
    const HandshakeReply reply = unpackHandshakeReply(replyBlock);
    const uint16_t computed = computeHandshakeReplyChecksum(replyBlock);
    if (computed != reply.checksum) {
        logger().log(Logger::kLevelError, "TCPClient %p: HANDSHAKE - CHECKSUM ERROR. %u != %u", self(this), computed,
                     reply.checksum);
        return eErrorCodeInvalid;
    }
    if (reply.result != 0) {
        logger().log(Logger::kLevelError, "TCPClient %p: REJECT. (%d)", self(this), reply.result);
        return reply.result;
    }
    mHandshakeFlags = reply.flags;
    if (channelCode == kChannelTypeCodeCommand && (reply.flags & kHandshakeFlagExtension) != 0) {
        if ((reply.flags & kHandshakeFlagExtensionData) != 0) {
            result = mCore.receiveExtension(start, kHandshakeTimeoutMs, *this);
            if (result != eErrorCodeSuccess) {
                return result;
            }
        }
        if ((request.flags & kHandshakeFlagExtensionData) != 0) {
            const int count = std::clamp(length, 0, kHandshakeMaxExtensionLength - 1);
            result = mCore.sendExtension(reinterpret_cast<const uint8_t*>(data), count, start, kHandshakeTimeoutMs);
            if (result != eErrorCodeSuccess) {
                return result;
            }
        }
    }
    return uptimeMs() - start > kHandshakeTimeoutMs ? eErrorCodeTimeout : eErrorCodeSuccess;
}

SSL* TCPClient::createSSL() {
    return createTlsSession(mContext, ownerText(this).text);
}

int TCPClient::startTls() {
    std::unique_ptr<TlsConnection> tls = TlsConnection::create(createSSL(), mCore.socket()->getDescriptor(), this);
    if (!tls) {
        return eErrorCodeNoMem;
    }
    unsigned long error = 0;
    std::string errorText;
    const int result = tls->handshake(kTlsHandshakeTimeoutMs, &error, &errorText);
    if (result == eErrorCodeTimeout) {
        logger().log(Logger::kLevelError, "TCPClient %p: TLS HANDSHAKE TIMEOUT.", self(this));
        return result;
    }
    if (result != eErrorCodeSuccess) {
        logger().log(Logger::kLevelError, "TCPClient %p: TLS HANDSHAKE FAILED. (%lu - %s)", self(this), error,
                     errorText.c_str());
        return eErrorCodeFault;
    }
    if (!verifyPeerCertificate(tls->ssl())) {
        logger().log(Logger::kLevelError, "TCPClient %p: VERIFICATION FAILED.", self(this));
        return eErrorCodeAccess;
    }
    logger().log(Logger::kLevelInfo, "TCPClient %p: VERIFIED.", self(this));
    mCore.adoptTls(std::move(tls));
    return eErrorCodeSuccess;
}

bool TCPClient::verifyPeerCertificate(SSL* ssl) {
    return verifyTlsPeer(ssl, ownerText(this).text);
}

void TCPClient::close() {
    stop();
    mCore.close();
    releaseSSLContext();
    forgetHandshake();
    logger().log(Logger::kLevelInfo, "TCPClient %p: CLOSED.", self(this));
    mId1 = kNoId;
    mId2 = kNoId;
    mListener = nullptr;
}

int TCPClient::start(Listener* listener, int bufferSize, uint8_t* buffer) {
    if (listener == nullptr || bufferSize < 1) {
        return eErrorCodeInvalid;
    }
    if (!mCore.isOpen()) {
        return eErrorCodeNotInitialized;
    }
    mListener = listener;
    const int result = mCore.startReading(ownerText(this).text, bufferSize, buffer, kReadIdleTimeoutMs);
    if (result == eErrorCodeNoMem) {
        logger().log(Logger::kLevelError, "TCPClient %p: START FAILED. (%d)", self(this), result);
    }
    return result;
}

void TCPClient::preStop() {
    mCore.preStopReading();
    logger().log(Logger::kLevelInfo, "TCPClient %p: PRE-STOPPED.", self(this));
}

void TCPClient::shutdown() {
    mCore.shutdown();
}

int TCPClient::stop() {
    mCore.stopReading();
    logger().log(Logger::kLevelInfo, "TCPClient %p: STOPPED.", self(this));
    mListener = nullptr;
    return eErrorCodeSuccess;
}

int TCPClient::send(const uint8_t* data, int length, int timeoutMs) {
    return mCore.send(data, length, timeoutMs);
}

int TCPClient::recv(uint8_t* buffer, int length, int timeoutMs) {
    return mCore.recv(buffer, length, timeoutMs);
}

void TCPClient::onConnectionData(uint8_t* data, int length, int* consumed) {
    mListener->onTCPClientDataReceived(this, data, length, consumed);
}

void TCPClient::onConnectionIdle() {
    mListener->onTCPClientReadTimeout(this);
}

void TCPClient::onConnectionError(int error) {
    preStop();
    mListener->onTCPClientError(this, error);
}

} // namespace PLX

#include "source/transport/ConnectionCore.h"

#include "source/Utils/Clock.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Socket.h"
#include "source/transport/ChannelHandshake.h"
#include "source/transport/ExactTransfer.h"
#include "source/transport/TlsConnection.h"

#include <mutex>

namespace PLX {

ConnectionCore::ConnectionCore(Owner* owner) : mOwner(owner) {}

ConnectionCore::~ConnectionCore() {
    mReadLoop.stop();
    close();
}

void ConnectionCore::adoptSocket(std::unique_ptr<Socket> socket) {
    std::unique_lock<std::shared_mutex> lock(mLock);
    mSocket = std::move(socket);
}

bool ConnectionCore::hasSocket() const {
    std::shared_lock<std::shared_mutex> lock(mLock);
    return mSocket != nullptr;
}

int ConnectionCore::setSocketOptions(const std::function<void(const char* option)>& done) {
    struct Option {
        int (Socket::*set)(bool);
        const char* name;
    };
    static constexpr Option kOptions[] = {
        {&Socket::setReuseAddress, "SET REUSE ADDRESS"},
        {&Socket::setNoSigPipe, "SET NO SIG PIPE"},
        {&Socket::setNonBlocking, "SET NONBLOCK"},
        {&Socket::setTcpNoDelay, "SET TCP NO DELAY"},
    };
    for (const Option& option : kOptions) {
        const int result = (mSocket.get()->*option.set)(true);
        if (result != eErrorCodeSuccess) {
            return result;
        }
        done(option.name);
    }
    return eErrorCodeSuccess;
}

void ConnectionCore::adoptTls(std::unique_ptr<TlsConnection> tls) {
    std::unique_lock<std::shared_mutex> lock(mLock);
    mTls = std::move(tls);
}

void ConnectionCore::setOpen() {
    std::unique_lock<std::shared_mutex> lock(mLock);
    mOpen = true;
}

void ConnectionCore::close() {
    std::unique_lock<std::shared_mutex> lock(mLock);
    mOpen = false;
    mTls.reset();
    if (mSocket) {
        mSocket->close();
        mSocket.reset();
    }
}

void ConnectionCore::shutdown() {
    std::shared_lock<std::shared_mutex> lock(mLock);
    if (mSocket) {
        mSocket->shutdown();
    }
}

int ConnectionCore::send(const uint8_t* data, int length, int timeoutMs) {
    if (data == nullptr || length < 1) {
        return eErrorCodeInvalid;
    }
    std::shared_lock<std::shared_mutex> lock(mLock);
    if (!mOpen.load()) {
        return eErrorCodeNotInitialized;
    }
    return mTls ? mTls->write(data, length, timeoutMs) : mSocket->send(data, length, timeoutMs);
}

int ConnectionCore::recv(uint8_t* buffer, int length, int timeoutMs) {
    std::shared_lock<std::shared_mutex> lock(mLock);
    if (!mOpen.load()) {
        return eErrorCodeNotInitialized;
    }
    return mTls ? mTls->read(buffer, length, timeoutMs) : mSocket->recv(buffer, length, timeoutMs);
}

int ConnectionCore::getLocalAddress(char* text, int size, uint16_t* port) const {
    std::shared_lock<std::shared_mutex> lock(mLock);
    return mSocket ? mSocket->getLocalAddress(text, size, port) : eErrorCodeFault;
}

int ConnectionCore::getPeerAddress(char* text, int size, uint16_t* port) const {
    std::shared_lock<std::shared_mutex> lock(mLock);
    return mSocket ? mSocket->getPeerAddress(text, size, port) : eErrorCodeFault;
}

int ConnectionCore::startReading(const char* owner, int bufferSize, uint8_t* buffer, uint32_t idleLimitMs) {
    return mReadLoop.start(this, owner, bufferSize, buffer, idleLimitMs);
}

int ConnectionCore::sendExtension(const uint8_t* data, int count, uint32_t start, uint32_t budgetMs) {
    HandshakeExtension extension;
    extension.timestamp = static_cast<uint64_t>(currentTimeMs());
    extension.length = static_cast<uint16_t>(count);
    uint8_t block[kHandshakeExtensionSize + kHandshakeMaxExtensionLength];
    packHandshakeExtension(extension, block);
    // Header and data are ciphered as two blocks but leave in one write.
    encryptHandshakeData(block, kHandshakeExtensionSize, block);
    if (count > 0) {
        encryptHandshakeData(data, count, block + kHandshakeExtensionSize);
    }
    return sendExactly(*mSocket, block, kHandshakeExtensionSize + count, start, budgetMs);
}

int ConnectionCore::receiveExtension(uint32_t start, uint32_t budgetMs, HandshakeResults& results) {
    uint8_t header[kHandshakeExtensionSize];
    int result = receiveExactly(*mSocket, header, kHandshakeExtensionSize, start, budgetMs);
    if (result != eErrorCodeSuccess) {
        return result;
    }
    decryptHandshakeData(header, kHandshakeExtensionSize, header);
    const HandshakeExtension extension = unpackHandshakeExtension(header);
    if (extension.length > kHandshakeMaxExtensionLength) {
        return eErrorCodeInvalid;
    }
    results.mExtensionCode = extension.code;
    results.mExtensionTimestamp = extension.timestamp;
    results.mExtensionLength = 0;
    results.mExtensionData.reset();
    if (extension.length == 0) {
        return eErrorCodeSuccess;
    }
    // Whole multiples of 1024 bytes, as the peers allocate them.
    const int capacity = (extension.length + kHandshakeMaxExtensionLength - 1) / kHandshakeMaxExtensionLength *
                         kHandshakeMaxExtensionLength;
    auto received = std::make_unique<uint8_t[]>(static_cast<size_t>(capacity));
    result = receiveExactly(*mSocket, received.get(), extension.length, start, budgetMs);
    if (result != eErrorCodeSuccess) {
        return result;
    }
    decryptHandshakeData(received.get(), extension.length, received.get());
    results.mExtensionData = std::move(received);
    results.mExtensionLength = extension.length;
    return eErrorCodeSuccess;
}

int ConnectionCore::readDescriptor() {
    std::shared_lock<std::shared_mutex> lock(mLock);
    return mSocket ? mSocket->getDescriptor() : -1;
}

bool ConnectionCore::hasPending() {
    std::shared_lock<std::shared_mutex> lock(mLock);
    return mTls && mTls->hasPending();
}

int ConnectionCore::readOnce(uint8_t* buffer, int length) {
    return recv(buffer, length, 0);
}

void ConnectionCore::onReadLoopData(uint8_t* data, int length, int* consumed) {
    mOwner->onConnectionData(data, length, consumed);
}

void ConnectionCore::onReadLoopIdle() {
    mOwner->onConnectionIdle();
}

void ConnectionCore::onReadLoopError(int error) {
    mOwner->onConnectionError(error);
}

} // namespace PLX

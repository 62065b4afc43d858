#include "source/transport/TCPClient.h"

#include "source/Utils/Clock.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"
#include "source/Utils/Socket.h"
#include "source/transport/ChannelHandshake.h"
#include "source/transport/TlsConnection.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>

namespace PLX {

namespace {

// Log lines name the object by its address.
const void* self(const void* object) {
    return object;
}

constexpr int kSelfSignedCertificate = X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT;      // 18
constexpr int kSelfSignedCertificateInChain = X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN; // 19

Logger& logger() {
    return Logger::getInstance();
}

// The number and text of the oldest queued OpenSSL error, for the "(%lu - %s)" log lines.
struct TlsError {
    unsigned long code = 0;
    char text[256] = "no error";
};

TlsError takeTlsError() {
    TlsError error;
    error.code = ERR_get_error();
    if (error.code != 0) {
        ERR_error_string_n(error.code, error.text, sizeof(error.text));
    }
    ERR_clear_error();
    return error;
}

// Supplies the key's password, and nothing at all when there is none: OpenSSL's default would ask the terminal.
int passwordCallback(char* buffer, int size, int, void* password) {
    if (password == nullptr || size <= 0) {
        return 0;
    }
    const size_t length = std::strlen(static_cast<const char*>(password));
    if (length >= static_cast<size_t>(size)) {
        return 0;
    }
    std::memcpy(buffer, password, length);
    return static_cast<int>(length);
}

int noPasswordCallback(char*, int, int, void*) {
    return 0;
}

int verifyCallback(int preverified, X509_STORE_CTX*) {
    if (preverified == 0) {
        logger().log(Logger::kLevelError, "VERIFY: %d.", preverified);
    }
    return preverified;
}

// The part of a budget not yet spent, at most one read-loop wait; 0 when it is spent.
int sliceLeft(uint32_t start, uint32_t budgetMs) {
    const uint32_t elapsed = uptimeMs() - start;
    if (elapsed >= budgetMs) {
        return 0;
    }
    return static_cast<int>(std::min<uint32_t>(budgetMs - elapsed, TCPClient::kReadWaitMs));
}

// Moves exactly length bytes within what is left of a budget: wait(slice) waits for the socket, move(done) moves
// what one call can and returns its count. 0, eErrorCodeTimeout, or the first failure's code.
template <typename Wait, typename Move>
int moveExactly(int length, uint32_t start, uint32_t budgetMs, Wait wait, Move move) {
    int done = 0;
    while (done < length) {
        const int slice = sliceLeft(start, budgetMs);
        if (slice == 0) {
            return eErrorCodeTimeout;
        }
        const int waited = wait(slice);
        if (waited == eErrorCodeTimeout) {
            continue;
        }
        if (waited != eErrorCodeSuccess) {
            return waited;
        }
        const int count = move(done);
        if (count < 0) {
            return count;
        }
        done += count;
    }
    return eErrorCodeSuccess;
}

struct BioDeleter {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using BioPointer = std::unique_ptr<BIO, BioDeleter>;

BioPointer memoryBio(const char* text) {
    return BioPointer(BIO_new_mem_buf(text, -1));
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
    if (caPem == nullptr || certificatePem == nullptr || privateKeyPem == nullptr) {
        return eErrorCodeInvalid;
    }
    ERR_clear_error();
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (context == nullptr) {
        logger().log(Logger::kLevelError, "TCPClient %p: Could not create SSL/TLS context: %s.", self(this),
                     takeTlsError().text);
        return eErrorCodeNoMem;
    }
    auto failWith = [&](int code, const char* format) {
        const TlsError error = takeTlsError();
        logger().log(Logger::kLevelError, format, self(this), error.code, error.text);
        SSL_CTX_free(context);
        return code;
    };

    if (SSL_CTX_set_cipher_list(context, kCipherList) != 1) {
        return failWith(eErrorCodeFault, "TCPClient %p: Could not set cipher list. (%lu - %s)");
    }

    BioPointer bio = memoryBio(caPem);
    if (!bio) {
        return failWith(eErrorCodeNoMem, "TCPClient %p: Could not create the BIO instance. (%lu - %s)");
    }
    STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(bio.get(), nullptr, noPasswordCallback, nullptr);
    if (infos == nullptr || sk_X509_INFO_num(infos) == 0) {
        sk_X509_INFO_pop_free(infos, X509_INFO_free);
        return failWith(eErrorCodeFault, "TCPClient %p: Could not read the information of X509. (%lu - %s)");
    }
    X509_STORE* store = SSL_CTX_get_cert_store(context);
    if (store == nullptr) {
        sk_X509_INFO_pop_free(infos, X509_INFO_free);
        return failWith(eErrorCodeNotExist, "TCPClient %p: Could not read X509 STORE. (%lu - %s)");
    }
    for (int i = 0; i < sk_X509_INFO_num(infos); ++i) {
        const X509_INFO* info = sk_X509_INFO_value(infos, i);
        if (info->x509 != nullptr) {
            X509_STORE_add_cert(store, info->x509);
        }
        if (info->crl != nullptr) {
            X509_STORE_add_crl(store, info->crl);
        }
    }
    sk_X509_INFO_pop_free(infos, X509_INFO_free);

    bio = memoryBio(certificatePem);
    if (!bio) {
        return failWith(eErrorCodeNoMem, "TCPClient %p: Could not create the BIO instance. (%lu - %s)");
    }
    X509* certificate = PEM_read_bio_X509(bio.get(), nullptr, noPasswordCallback, nullptr);
    if (certificate == nullptr) {
        return failWith(eErrorCodeFault, "TCPClient %p: Could not read the PEM data from BIO. (%lu - %s)");
    }
    const int used = SSL_CTX_use_certificate(context, certificate);
    X509_free(certificate);
    if (used != 1) {
        return failWith(eErrorCodeFault, "TCPClient %p: Could not setup the certificate. (%lu - %s)");
    }

    bio = memoryBio(privateKeyPem);
    if (!bio) {
        return failWith(eErrorCodeNoMem, "TCPClient %p: Could not create the BIO instance. (%lu - %s)");
    }
    EVP_PKEY* key =
        PEM_read_bio_PrivateKey(bio.get(), nullptr, passwordCallback, const_cast<char*>(privateKeyPassword));
    if (key == nullptr) {
        return failWith(eErrorCodeFault, "TCPClient %p: Could not read the PEM data from BIO. (%lu - %s)");
    }
    const int keyUsed = SSL_CTX_use_PrivateKey(context, key);
    EVP_PKEY_free(key);
    if (keyUsed != 1) {
        return failWith(eErrorCodeFault, "TCPClient %p: Could not setup the private key. (%lu - %s)");
    }
    if (SSL_CTX_check_private_key(context) != 1) {
        return failWith(eErrorCodeFault, "TCPClient %p: The private key is invalid. (%lu - %s)");
    }

    if (dhPem != nullptr) {
        bio = memoryBio(dhPem);
        if (!bio) {
            return failWith(eErrorCodeNoMem, "TCPClient %p: Could not create the BIO instance. (%lu - %s)");
        }
        EVP_PKEY* parameters = PEM_read_bio_Parameters(bio.get(), nullptr);
        if (parameters == nullptr || EVP_PKEY_is_a(parameters, "DH") != 1) {
            EVP_PKEY_free(parameters);
            return failWith(eErrorCodeFault, "TCPClient %p: Could not read the PEM data from BIO. (%lu - %s)");
        }
        // On success the context owns the parameters.
        if (SSL_CTX_set0_tmp_dh_pkey(context, parameters) != 1) {
            EVP_PKEY_free(parameters);
            return failWith(eErrorCodeFault, "TCPClient %p: Could not setup the DH. (%lu - %s)");
        }
    }

    SSL_CTX_set_default_passwd_cb(context, noPasswordCallback);
    SSL_CTX_set_default_passwd_cb_userdata(context, this);
    if (verifyPeer) {
        SSL_CTX_set_verify(context, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT | SSL_VERIFY_CLIENT_ONCE,
                           verifyCallback);
    }
    // The depth holds in both modes, since the chain is checked after every handshake.
    SSL_CTX_set_verify_depth(context, kVerifyDepth);
    SSL_CTX_set_options(context, SSL_OP_ALL);
    SSL_CTX_set_mode(context, SSL_MODE_AUTO_RETRY | SSL_MODE_RELEASE_BUFFERS);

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
    if (mConnected.load() || mSocket) {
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
    {
        std::unique_lock<std::shared_mutex> lock(mConnectionLock);
        mConnected = true;
    }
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
    {
        std::unique_lock<std::shared_mutex> lock(mConnectionLock);
        mSocket = std::move(socket);
    }
    struct Step {
        int (Socket::*set)(bool);
        const char* done;
    };
    static constexpr Step kSteps[] = {
        {&Socket::setReuseAddress, "TCPClient %p: SOCKET - SET REUSE ADDRESS"},
        {&Socket::setNoSigPipe, "TCPClient %p: SOCKET - SET NO SIG PIPE"},
        {&Socket::setNonBlocking, "TCPClient %p: SOCKET - SET NONBLOCK"},
        // Small command messages and frames must not wait for the acknowledgement of earlier ones.
        {&Socket::setTcpNoDelay, "TCPClient %p: SOCKET - SET TCP NO DELAY"},
    };
    for (const Step& step : kSteps) {
        result = (mSocket.get()->*step.set)(true);
        if (result != eErrorCodeSuccess) {
            return result;
        }
        logger().log(Logger::kLevelInfo, step.done, this);
    }
    return eErrorCodeSuccess;
}

int TCPClient::connectSocket(const char* host, uint16_t port) {
    const uint32_t start = uptimeMs();
    int result = mSocket->connect(host, port);
    if (result == eErrorCodeInProgress) {
        if (uptimeMs() - start > kConnectTimeoutMs) {
            logger().log(Logger::kLevelError, "TCPClient %p: TIMEOUT.", self(this));
            return eErrorCodeTimeout;
        }
        // Waits in slices so that the budget follows the uptime clock.
        do {
            const int slice = sliceLeft(start, kConnectTimeoutMs);
            result = slice > 0 ? mSocket->waitConnected(slice) : eErrorCodeTimeout;
        } while (result == eErrorCodeTimeout && sliceLeft(start, kConnectTimeoutMs) > 0);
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
    const uint32_t start = uptimeMs();
    result = sendExactly(block, kHandshakeRequestSize, start, kHandshakeTimeoutMs);
    if (result != eErrorCodeSuccess) {
        return result;
    }

    uint8_t replyBlock[kHandshakeReplySize];
    result = receiveExactly(replyBlock, kHandshakeReplySize, start, kHandshakeTimeoutMs);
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
            result = receiveExtension(start);
            if (result != eErrorCodeSuccess) {
                return result;
            }
        }
        if ((request.flags & kHandshakeFlagExtensionData) != 0) {
            result = sendExtension(data, length, start);
            if (result != eErrorCodeSuccess) {
                return result;
            }
        }
    }
    return uptimeMs() - start > kHandshakeTimeoutMs ? eErrorCodeTimeout : eErrorCodeSuccess;
}

int TCPClient::receiveExtension(uint32_t start) {
    uint8_t header[kHandshakeExtensionSize];
    int result = receiveExactly(header, kHandshakeExtensionSize, start, kHandshakeTimeoutMs);
    if (result != eErrorCodeSuccess) {
        return result;
    }
    decryptHandshakeData(header, kHandshakeExtensionSize, header);
    const HandshakeExtension extension = unpackHandshakeExtension(header);
    if (extension.length > kHandshakeMaxExtensionLength) {
        return eErrorCodeInvalid;
    }
    mExtensionCode = extension.code;
    mExtensionTimestamp = extension.timestamp;
    mExtensionLength = extension.length;
    mExtensionData.reset();
    if (extension.length == 0) {
        return eErrorCodeSuccess;
    }
    // Whole multiples of 1024 bytes, as the receiving side allocates them.
    const int capacity = (extension.length + kHandshakeMaxExtensionLength - 1) / kHandshakeMaxExtensionLength *
                         kHandshakeMaxExtensionLength;
    auto received = std::make_unique<uint8_t[]>(static_cast<size_t>(capacity));
    result = receiveExactly(received.get(), extension.length, start, kHandshakeTimeoutMs);
    if (result != eErrorCodeSuccess) {
        mExtensionLength = 0;
        return result;
    }
    decryptHandshakeData(received.get(), extension.length, received.get());
    mExtensionData = std::move(received);
    return eErrorCodeSuccess;
}

int TCPClient::sendExtension(const char* data, int length, uint32_t start) {
    const int count = std::clamp(length, 0, kHandshakeMaxExtensionLength - 1);
    HandshakeExtension extension;
    extension.timestamp = static_cast<uint64_t>(currentTimeMs());
    extension.length = static_cast<uint16_t>(count);
    uint8_t block[kHandshakeExtensionSize + kHandshakeMaxExtensionLength];
    packHandshakeExtension(extension, block);
    // Header and data are ciphered as two blocks but leave in one write.
    encryptHandshakeData(block, kHandshakeExtensionSize, block);
    if (count > 0) {
        encryptHandshakeData(reinterpret_cast<const uint8_t*>(data), count, block + kHandshakeExtensionSize);
    }
    return sendExactly(block, kHandshakeExtensionSize + count, start, kHandshakeTimeoutMs);
}

int TCPClient::sendExactly(const uint8_t* data, int length, uint32_t start, uint32_t budgetMs) {
    return moveExactly(
        length, start, budgetMs, [this](int slice) { return mSocket->waitWritable(slice); },
        [&](int done) { return mSocket->send(data + done, length - done, 0); });
}

int TCPClient::receiveExactly(uint8_t* buffer, int length, uint32_t start, uint32_t budgetMs) {
    return moveExactly(
        length, start, budgetMs, [this](int slice) { return mSocket->waitReadable(slice); },
        [&](int done) { return mSocket->recv(buffer + done, length - done, 0); });
}

SSL* TCPClient::createSSL() {
    if (mContext == nullptr) {
        return nullptr;
    }
    SSL* ssl = SSL_new(mContext);
    if (ssl == nullptr) {
        const TlsError error = takeTlsError();
        logger().log(Logger::kLevelError, "TCPClient %p: Could not create SSL/TLS session object. (%lu - %s)",
                     self(this), error.code, error.text);
    }
    return ssl;
}

int TCPClient::startTls() {
    std::unique_ptr<TlsConnection> tls = TlsConnection::create(createSSL(), mSocket->getDescriptor(), this);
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
    std::unique_lock<std::shared_mutex> lock(mConnectionLock);
    mTls = std::move(tls);
    return eErrorCodeSuccess;
}

bool TCPClient::verifyPeerCertificate(SSL* ssl) {
    if (ssl == nullptr) {
        return false;
    }
    if (SSL_get0_peer_certificate(ssl) == nullptr) {
        logger().log(Logger::kLevelError, "TCPClient %p: There is no peer certificate.", self(this));
        return false;
    }
    const long result = SSL_get_verify_result(ssl);
    if (result == kSelfSignedCertificate || result == kSelfSignedCertificateInChain) {
        logger().log(Logger::kLevelError, "TCPClient %p: It is a self signed certificate. (%ld)", self(this), result);
        return false;
    }
    if (result != X509_V_OK) {
        logger().log(Logger::kLevelError, "TCPClient %p: Incorrect certificate. (%ld)", self(this), result);
        return false;
    }
    logger().log(Logger::kLevelInfo, "TCPClient %p: Verify: OK.", self(this));
    return true;
}

void TCPClient::close() {
    stop();
    {
        std::unique_lock<std::shared_mutex> lock(mConnectionLock);
        mConnected = false;
        mTls.reset();
        if (mSocket) {
            mSocket->close();
            mSocket.reset();
        }
    }
    releaseSSLContext();
    forgetHandshake();
    logger().log(Logger::kLevelInfo, "TCPClient %p: CLOSED.", self(this));
    mId1 = kNoId;
    mId2 = kNoId;
    mListener = nullptr;
}

void TCPClient::forgetHandshake() {
    mHandshakeFlags = 0;
    mExtensionCode = 0;
    mExtensionLength = 0;
    mExtensionTimestamp = UINT64_MAX;
    mExtensionData.reset();
}

int TCPClient::start(Listener* listener, int bufferSize, uint8_t* buffer) {
    if (listener == nullptr || bufferSize < 1) {
        return eErrorCodeInvalid;
    }
    if (mThread.joinable()) {
        return eErrorCodeBusy;
    }
    if (!mConnected.load()) {
        return eErrorCodeNotInitialized;
    }
    mWakeDescriptor = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (mWakeDescriptor < 0) {
        logger().log(Logger::kLevelError, "TCPClient %p: START FAILED. (%d)", self(this), eErrorCodeNoMem);
        return eErrorCodeNoMem;
    }
    mExternalBuffer = buffer != nullptr;
    mBuffer = mExternalBuffer ? buffer : new uint8_t[static_cast<size_t>(bufferSize)];
    mCapacity = bufferSize;
    mSize = 0;
    mListener = listener;
    // Counted from here rather than from the thread's first pass, so that silence is measured from start.
    mLastData = uptimeMs();
    mRunning = true;
    try {
        mThread = std::thread(&TCPClient::run, this);
    } catch (const std::system_error&) {
        logger().log(Logger::kLevelError, "TCPClient %p: START FAILED. (%d)", self(this), eErrorCodeNoMem);
        stop();
        return eErrorCodeNoMem;
    }
    return eErrorCodeSuccess;
}

void TCPClient::preStop() {
    mRunning = false;
    logger().log(Logger::kLevelInfo, "TCPClient %p: PRE-STOPPED.", self(this));
}

void TCPClient::shutdown() {
    std::shared_lock<std::shared_mutex> lock(mConnectionLock);
    if (mSocket) {
        mSocket->shutdown();
    }
}

int TCPClient::stop() {
    mRunning = false;
    wake();
    if (mThread.joinable()) {
        mThread.join();
    }
    logger().log(Logger::kLevelInfo, "TCPClient %p: STOPPED.", self(this));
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
    mSize = 0;
    mListener = nullptr;
    return eErrorCodeSuccess;
}

void TCPClient::wake() {
    if (mWakeDescriptor >= 0) {
        const uint64_t one = 1;
        // A full counter already wakes the loop, so a refused write changes nothing.
        [[maybe_unused]] const ssize_t written = ::write(mWakeDescriptor, &one, sizeof(one));
    }
}

int TCPClient::send(const uint8_t* data, int length, int timeoutMs) {
    if (data == nullptr || length < 1) {
        return eErrorCodeInvalid;
    }
    std::shared_lock<std::shared_mutex> lock(mConnectionLock);
    if (!mConnected.load()) {
        return eErrorCodeNotInitialized;
    }
    return mTls ? mTls->write(data, length, timeoutMs) : mSocket->send(data, length, timeoutMs);
}

int TCPClient::recv(uint8_t* buffer, int length, int timeoutMs) {
    std::shared_lock<std::shared_mutex> lock(mConnectionLock);
    if (!mConnected.load()) {
        return eErrorCodeNotInitialized;
    }
    return mTls ? mTls->read(buffer, length, timeoutMs) : mSocket->recv(buffer, length, timeoutMs);
}

int TCPClient::waitReadable(int milliseconds) {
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

int TCPClient::readOnce(uint8_t* buffer, int length) {
    return recv(buffer, length, 0);
}

void TCPClient::fail(int error) {
    preStop();
    mListener->onTCPClientError(this, error);
}

void TCPClient::deliver(int received) {
    mSize += received;
    int consumed = 0;
    mListener->onTCPClientDataReceived(this, mBuffer, mSize, &consumed);
    if (consumed > mSize) {
        logger().log(Logger::kLevelError, "TCPClient %p: DATA ERROR. (RET=%d, OFFSET=%d, DATA_SIZE=%d)", self(this),
                     consumed, 0, mSize);
        fail(eErrorCodeFault);
    } else if (consumed < 0) {
        logger().log(Logger::kLevelError, "TCPClient %p: DATA ERROR. (%d)", self(this), consumed);
        fail(consumed);
    } else if (consumed > 0) {
        mSize -= consumed;
        // The rest always moves to the front, so the whole buffer is free for a packet that starts behind it.
        if (mSize > 0) {
            std::memmove(mBuffer, mBuffer + consumed, static_cast<size_t>(mSize));
        }
    }
}

void TCPClient::run() {
    logger().log(Logger::kLevelInfo, "TCPClient %p: RUNLOOP BEGIN. (OFFSET=%d, DATA_SIZE=%d)", self(this), 0, mSize);
    while (mRunning.load()) {
        if (mSize == mCapacity) {
            // A full buffer the listener took nothing from can never make progress.
            logger().log(Logger::kLevelError, "TCPClient %p: DATA ERROR. (%d)", self(this), eErrorCodeOverflow);
            fail(eErrorCodeOverflow);
            break;
        }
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
                if (uptimeMs() - mLastData >= kReadIdleTimeoutMs) {
                    mListener->onTCPClientReadTimeout(this);
                    mLastData = uptimeMs();
                }
                continue;
            }
            if (waited != eErrorCodeSuccess) {
                if (waited == eErrorCodeEof) {
                    logger().log(Logger::kLevelError, "TCPClient %p: ERROR. (EOF)", self(this));
                } else {
                    logger().log(Logger::kLevelError, "TCPClient %p: ERROR. (%d)", self(this), waited);
                }
                fail(waited);
                continue;
            }
        }
        const int received = readOnce(mBuffer + mSize, mCapacity - mSize);
        if (received > 0) {
            mLastData = uptimeMs();
            deliver(received);
        } else if (received == 0 || received == eErrorCodeTryAgain) {
            // Nothing complete arrived yet (a TLS record in pieces, a spurious wake-up): not the end of the stream.
            continue;
        } else if (received == eErrorCodeEof) {
            logger().log(Logger::kLevelError, "TCPClient %p: RECV ERROR. (EOF)", self(this));
            fail(eErrorCodeEof);
        } else {
            logger().log(Logger::kLevelError, "TCPClient %p: RECV ERROR. (%d)", self(this), received);
            fail(received);
        }
    }
    logger().log(Logger::kLevelInfo, "TCPClient %p: RUNLOOP END.", self(this));
}

} // namespace PLX

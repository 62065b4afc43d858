#pragma once

// The receiver's end of a TLS connection, written directly on OpenSSL (none of our TLS code): a server context
// from PEM files and blocking sessions on sockets that a ChannelPeer hands over after the channel handshake. Tests
// of the connecting side use it where they need to steer the peer (echo, stop reading, close at once); the
// command-line s_server covers the plain interoperability cases.
//
// The peer's writes go through OpenSSL's own socket BIO, which does not suppress SIGPIPE; accept() blocks the
// signal on the calling (peer) thread only, so a test still sees a SIGPIPE our client would raise.

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

struct TlsTestPeerOptions {
    std::string certificate;     // PEM file
    std::string key;             // PEM file
    std::string passwordFile;    // first line is the key's password; empty when the key is in the clear
    std::string clientCa;        // when set, the client must present a certificate this CA signed
    std::string ciphers;         // TLS 1.2 cipher list; empty for OpenSSL's default
    std::string dhParameters;    // PEM file, for the DHE suites
    int socketTimeoutMs = 20000; // every blocking read and write of a session
};

class TlsTestSession {
public:
    explicit TlsTestSession(SSL* ssl) : mSsl(ssl) {}
    ~TlsTestSession() {
        SSL_free(mSsl);
        ERR_clear_error();
    }
    TlsTestSession(const TlsTestSession&) = delete;
    TlsTestSession& operator=(const TlsTestSession&) = delete;

    // The count read (at least 1), or 0 when the peer closed or the time-out passed.
    int readSome(uint8_t* buffer, int length) {
        const int count = SSL_read(mSsl, buffer, length);
        return count > 0 ? count : 0;
    }
    bool readExactly(uint8_t* buffer, int length) {
        for (int done = 0; done < length;) {
            const int count = readSome(buffer + done, length - done);
            if (count == 0) {
                return false;
            }
            done += count;
        }
        return true;
    }
    bool write(const void* data, int length) { return length == 0 || SSL_write(mSsl, data, length) == length; }
    bool write(const std::vector<uint8_t>& bytes) { return write(bytes.data(), static_cast<int>(bytes.size())); }
    void closeNotify() { SSL_shutdown(mSsl); }
    SSL* ssl() const { return mSsl; }

private:
    SSL* mSsl;
};

class TlsTestPeer {
public:
    explicit TlsTestPeer(const TlsTestPeerOptions& options) : mContext(SSL_CTX_new(TLS_server_method())) {
        if (mContext == nullptr) {
            throw std::runtime_error("SSL_CTX_new");
        }
        mPassword = readPassword(options.passwordFile);
        SSL_CTX_set_default_passwd_cb(mContext, passwordCallback);
        SSL_CTX_set_default_passwd_cb_userdata(mContext, &mPassword);
        if (SSL_CTX_use_certificate_chain_file(mContext, options.certificate.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(mContext, options.key.c_str(), SSL_FILETYPE_PEM) != 1 ||
            (!options.ciphers.empty() && SSL_CTX_set_cipher_list(mContext, options.ciphers.c_str()) != 1)) {
            SSL_CTX_free(mContext);
            throw std::runtime_error("server certificate, key or ciphers");
        }
        if (!options.clientCa.empty()) {
            SSL_CTX_load_verify_locations(mContext, options.clientCa.c_str(), nullptr);
            SSL_CTX_set_verify(mContext, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
        }
        if (!options.dhParameters.empty()) {
            BIO* bio = BIO_new_file(options.dhParameters.c_str(), "r");
            EVP_PKEY* parameters = bio != nullptr ? PEM_read_bio_Parameters(bio, nullptr) : nullptr;
            BIO_free(bio);
            if (parameters == nullptr || SSL_CTX_set0_tmp_dh_pkey(mContext, parameters) != 1) {
                EVP_PKEY_free(parameters);
            }
        }
        mTimeoutMs = options.socketTimeoutMs;
    }
    ~TlsTestPeer() { SSL_CTX_free(mContext); }
    TlsTestPeer(const TlsTestPeer&) = delete;
    TlsTestPeer& operator=(const TlsTestPeer&) = delete;

    // The server side of the TLS handshake on a connected socket (made blocking, with the options' time-outs);
    // null when it fails.
    std::unique_ptr<TlsTestSession> accept(int descriptor) {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        const int flags = fcntl(descriptor, F_GETFL);
        fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
        timeval timeout{mTimeoutMs / 1000, (mTimeoutMs % 1000) * 1000};
        setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
        SSL* ssl = SSL_new(mContext);
        if (ssl == nullptr) {
            return nullptr;
        }
        SSL_set_fd(ssl, descriptor);
        if (SSL_accept(ssl) != 1) {
            SSL_free(ssl);
            ERR_clear_error();
            return nullptr;
        }
        return std::make_unique<TlsTestSession>(ssl);
    }

private:
    static std::string readPassword(const std::string& path) {
        if (path.empty()) {
            return {};
        }
        FILE* file = std::fopen(path.c_str(), "r");
        if (file == nullptr) {
            throw std::runtime_error("password file");
        }
        char line[256] = {};
        if (std::fgets(line, sizeof(line), file) == nullptr) {
            line[0] = '\0';
        }
        std::fclose(file);
        std::string password(line);
        while (!password.empty() && (password.back() == '\n' || password.back() == '\r')) {
            password.pop_back();
        }
        return password;
    }

    static int passwordCallback(char* buffer, int size, int, void* data) {
        const std::string& password = *static_cast<const std::string*>(data);
        if (password.size() >= static_cast<size_t>(size)) {
            return 0;
        }
        password.copy(buffer, password.size());
        return static_cast<int>(password.size());
    }

    SSL_CTX* mContext;
    std::string mPassword;
    int mTimeoutMs = 20000;
};

} // namespace testsupport

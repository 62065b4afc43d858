#include "source/transport/TlsContext.h"

#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

namespace PLX {

namespace {

constexpr int kSelfSignedCertificate = X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT;      // 18
constexpr int kSelfSignedCertificateInChain = X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN; // 19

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

constexpr int kPeerVerifyMode = SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT;

struct BioDeleter {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using BioPointer = std::unique_ptr<BIO, BioDeleter>;

BioPointer memoryBio(const char* text) {
    return BioPointer(BIO_new_mem_buf(text, -1));
}

// Builds one context step by step; each failing step logs its line and leaves the code in result.
class ContextBuilder {
public:
    ContextBuilder(const char* owner, SSL_CTX* context) : mOwner(owner), mContext(context) {}
    ~ContextBuilder() { SSL_CTX_free(mContext); }
    ContextBuilder(const ContextBuilder&) = delete;
    ContextBuilder& operator=(const ContextBuilder&) = delete;

    SSL_CTX* release() {
        SSL_CTX* context = mContext;
        mContext = nullptr;
        return context;
    }

    int fail(int code, const char* what) {
        const TlsError error = takeTlsError();
        logger().log(Logger::kLevelError, "%s: %s (%lu - %s)", mOwner, what, error.code, error.text);
        return code;
    }

    int addTrustList(const char* caPem) {
        BioPointer bio = memoryBio(caPem);
        if (!bio) {
            return fail(eErrorCodeNoMem, "Could not create the BIO instance.");
        }
        STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(bio.get(), nullptr, noPasswordCallback, nullptr);
        if (infos == nullptr || sk_X509_INFO_num(infos) == 0) {
            sk_X509_INFO_pop_free(infos, X509_INFO_free);
            return fail(eErrorCodeFault, "Could not read the information of X509.");
        }
        X509_STORE* store = SSL_CTX_get_cert_store(mContext);
        if (store == nullptr) {
            sk_X509_INFO_pop_free(infos, X509_INFO_free);
            return fail(eErrorCodeNotExist, "Could not read X509 STORE.");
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
        return eErrorCodeSuccess;
    }

    int useCertificate(const char* certificatePem) {
        BioPointer bio = memoryBio(certificatePem);
        if (!bio) {
            return fail(eErrorCodeNoMem, "Could not create the BIO instance.");
        }
        X509* certificate = PEM_read_bio_X509(bio.get(), nullptr, noPasswordCallback, nullptr);
        if (certificate == nullptr) {
            return fail(eErrorCodeFault, "Could not read the PEM data from BIO.");
        }
        const int used = SSL_CTX_use_certificate(mContext, certificate);
        X509_free(certificate);
        return used == 1 ? eErrorCodeSuccess : fail(eErrorCodeFault, "Could not setup the certificate.");
    }

    int usePrivateKey(const char* privateKeyPem, const char* password) {
        BioPointer bio = memoryBio(privateKeyPem);
        if (!bio) {
            return fail(eErrorCodeNoMem, "Could not create the BIO instance.");
        }
        EVP_PKEY* key = PEM_read_bio_PrivateKey(bio.get(), nullptr, passwordCallback, const_cast<char*>(password));
        if (key == nullptr) {
            return fail(eErrorCodeFault, "Could not read the PEM data from BIO.");
        }
        const int used = SSL_CTX_use_PrivateKey(mContext, key);
        EVP_PKEY_free(key);
        if (used != 1) {
            return fail(eErrorCodeFault, "Could not setup the private key.");
        }
        return SSL_CTX_check_private_key(mContext) == 1 ? eErrorCodeSuccess
                                                        : fail(eErrorCodeFault, "The private key is invalid.");
    }

    int useDhParameters(const char* dhPem) {
        BioPointer bio = memoryBio(dhPem);
        if (!bio) {
            return fail(eErrorCodeNoMem, "Could not create the BIO instance.");
        }
        EVP_PKEY* parameters = PEM_read_bio_Parameters(bio.get(), nullptr);
        if (parameters == nullptr || EVP_PKEY_is_a(parameters, "DH") != 1) {
            EVP_PKEY_free(parameters);
            return fail(eErrorCodeFault, "Could not read the PEM data from BIO.");
        }
        // On success the context owns the parameters; OpenSSL refuses groups its security level finds too small.
        if (SSL_CTX_set0_tmp_dh_pkey(mContext, parameters) != 1) {
            EVP_PKEY_free(parameters);
            return fail(eErrorCodeFault, "Could not setup the DH.");
        }
        return eErrorCodeSuccess;
    }

private:
    const char* mOwner;
    SSL_CTX* mContext;
};

// What a shared context was made from: a digest over the role, the peer check and every text (each with its
// length, a missing one marked apart from an empty one), so the key material itself is not kept a second time.
using ContextInputs = std::array<unsigned char, 32>;

bool digestInputs(TlsRole role, bool verifyPeer, const char* const* texts, int count, ContextInputs* digest) {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    bool done = context != nullptr && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1;
    const unsigned char flags[2] = {static_cast<unsigned char>(role == TlsRole::eServer),
                                    static_cast<unsigned char>(verifyPeer)};
    done = done && EVP_DigestUpdate(context, flags, sizeof(flags)) == 1;
    for (int i = 0; done && i < count; ++i) {
        const uint64_t length = texts[i] != nullptr ? std::strlen(texts[i]) : UINT64_MAX;
        done = EVP_DigestUpdate(context, &length, sizeof(length)) == 1 &&
               (texts[i] == nullptr || EVP_DigestUpdate(context, texts[i], length) == 1);
    }
    unsigned int size = 0;
    done = done && EVP_DigestFinal_ex(context, digest->data(), &size) == 1 && size == digest->size();
    EVP_MD_CTX_free(context);
    return done;
}

// The one shared context. Never freed at exit: OpenSSL may have cleaned up by then.
struct SharedContext {
    std::mutex mutex;
    ContextInputs inputs{};
    SSL_CTX* context = nullptr;
};

SharedContext& sharedContext() {
    static SharedContext* shared = new SharedContext;
    return *shared;
}

} // namespace

int createTlsContext(TlsRole role, const char* owner, const char* caPem, const char* certificatePem,
                     const char* privateKeyPem, const char* privateKeyPassword, const char* dhPem, bool verifyPeer,
                     SSL_CTX** context) {
    if (owner == nullptr || caPem == nullptr || certificatePem == nullptr || privateKeyPem == nullptr ||
        context == nullptr) {
        return eErrorCodeInvalid;
    }
    ERR_clear_error();
    SSL_CTX* made = SSL_CTX_new(role == TlsRole::eServer ? TLS_server_method() : TLS_client_method());
    if (made == nullptr) {
        logger().log(Logger::kLevelError, "%s: Could not create SSL/TLS context: %s.", owner, takeTlsError().text);
        return eErrorCodeNoMem;
    }
    ContextBuilder builder(owner, made);
    if (SSL_CTX_set_cipher_list(made, kTlsCipherList) != 1) {
        return builder.fail(eErrorCodeFault, "Could not set cipher list.");
    }
    int result = builder.addTrustList(caPem);
    if (result == eErrorCodeSuccess) {
        result = builder.useCertificate(certificatePem);
    }
    if (result == eErrorCodeSuccess) {
        result = builder.usePrivateKey(privateKeyPem, privateKeyPassword);
    }
    if (result == eErrorCodeSuccess && dhPem != nullptr) {
        result = builder.useDhParameters(dhPem);
    }
    if (result != eErrorCodeSuccess) {
        return result;
    }
    SSL_CTX_set_default_passwd_cb(made, noPasswordCallback);
    SSL_CTX_set_default_passwd_cb_userdata(made, nullptr);
    if (verifyPeer) {
        SSL_CTX_set_verify(made, kPeerVerifyMode | SSL_VERIFY_CLIENT_ONCE, verifyCallback);
    }
    // The depth holds in both modes, since the chain is checked after every handshake.
    SSL_CTX_set_verify_depth(made, kTlsVerifyDepth);
    SSL_CTX_set_options(made, SSL_OP_ALL);
    SSL_CTX_set_mode(made, SSL_MODE_AUTO_RETRY | SSL_MODE_RELEASE_BUFFERS);
    *context = builder.release();
    return eErrorCodeSuccess;
}

int shareTlsContext(TlsRole role, const char* owner, const char* caPem, const char* certificatePem,
                    const char* privateKeyPem, const char* privateKeyPassword, const char* dhPem, bool verifyPeer,
                    SSL_CTX** context) {
    if (owner == nullptr || caPem == nullptr || certificatePem == nullptr || privateKeyPem == nullptr ||
        context == nullptr) {
        return eErrorCodeInvalid;
    }
    const char* const texts[] = {caPem, certificatePem, privateKeyPem, privateKeyPassword, dhPem};
    ContextInputs inputs{};
    if (!digestInputs(role, verifyPeer, texts, 5, &inputs)) {
        // Without a digest nothing can be matched: a context of the caller's own.
        return createTlsContext(role, owner, caPem, certificatePem, privateKeyPem, privateKeyPassword, dhPem,
                                verifyPeer, context);
    }
    SharedContext& shared = sharedContext();
    std::lock_guard<std::mutex> lock(shared.mutex);
    if (shared.context == nullptr || shared.inputs != inputs) {
        SSL_CTX* made = nullptr;
        const int result = createTlsContext(role, owner, caPem, certificatePem, privateKeyPem, privateKeyPassword,
                                            dhPem, verifyPeer, &made);
        if (result != eErrorCodeSuccess) {
            return result;
        }
        // Connections still using the previous context keep their own references to it.
        SSL_CTX_free(shared.context);
        shared.context = made;
        shared.inputs = inputs;
    }
    SSL_CTX_up_ref(shared.context);
    *context = shared.context;
    return eErrorCodeSuccess;
}

SSL* createTlsSession(SSL_CTX* context, const char* owner) {
    if (context == nullptr) {
        return nullptr;
    }
    SSL* ssl = SSL_new(context);
    if (ssl == nullptr) {
        const TlsError error = takeTlsError();
        logger().log(Logger::kLevelError, "%s: Could not create SSL/TLS session object. (%lu - %s)",
                     owner != nullptr ? owner : "TLS", error.code, error.text);
    }
    return ssl;
}

void requirePeerCertificate(SSL* ssl) {
    if (ssl != nullptr) {
        SSL_set_verify(ssl, kPeerVerifyMode, verifyCallback);
        SSL_set_verify_depth(ssl, kTlsVerifyDepth);
    }
}

bool verifyTlsPeer(SSL* ssl, const char* owner) {
    if (ssl == nullptr || owner == nullptr) {
        return false;
    }
    if (SSL_get0_peer_certificate(ssl) == nullptr) {
        logger().log(Logger::kLevelError, "%s: There is no peer certificate.", owner);
        return false;
    }
    const long result = SSL_get_verify_result(ssl);
    if (result == kSelfSignedCertificate || result == kSelfSignedCertificateInChain) {
        logger().log(Logger::kLevelError, "%s: It is a self signed certificate. (%ld)", owner, result);
        return false;
    }
    if (result != X509_V_OK) {
        logger().log(Logger::kLevelError, "%s: Incorrect certificate. (%ld)", owner, result);
        return false;
    }
    logger().log(Logger::kLevelInfo, "%s: Verify: OK.", owner);
    return true;
}

} // namespace PLX

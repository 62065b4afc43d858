#pragma once

#include <cstdint>

#include <openssl/types.h>

namespace PLX {

// Checks an RSA signature over the SHA-256 digest of a buffer or a file with the public key of an X.509
// certificate given as PEM text (PKCS #1 v1.5, the key type's default scheme). Every failed check writes one
// "[E] SIGNATURE VERIFER: " fault line with OpenSSL's text. Used by one thread at a time.
class SignatureVerifer {
public:
    // Files are digested in pieces of this size.
    static constexpr int kReadBufferSize = 8192;

    SignatureVerifer() = default;
    ~SignatureVerifer();
    SignatureVerifer(const SignatureVerifer&) = delete;
    SignatureVerifer& operator=(const SignatureVerifer&) = delete;

    // 0; eErrorCodeInvalid when the text is missing or length < 1; eErrorCodeBusy when a certificate is already
    // loaded; eErrorCodeNoMem when the text holds no readable certificate or its key cannot be taken.
    int loadCertificate(const char* pem, int length);
    void release();

    // 0 when the signature is valid. eErrorCodeInvalid for missing arguments or an error inside the check;
    // eErrorCodeNotInitialized without a certificate; eErrorCodeFault for a signature that does not verify (or
    // a digest that cannot be set up); eErrorCodeNoMem when no context can be had.
    int verifyData(const uint8_t* data, int length, const uint8_t* signature, int signatureLength);
    // As verifyData over a file's bytes; also eErrorCodeAccess when the file cannot be opened and eErrorCodeIO
    // when reading it fails part-way.
    int verifyFile(const char* path, const uint8_t* signature, int signatureLength);

    // Writes OpenSSL's oldest queued error as an "[E] SIGNATURE VERIFER: " fault line and empties the queue, so
    // that no stale error confuses the next OpenSSL call on this thread.
    void printError();

private:
    int finish(EVP_MD_CTX* context, const uint8_t* signature, int signatureLength);

    X509* mCertificate = nullptr;
    EVP_PKEY* mKey = nullptr;
};

} // namespace PLX

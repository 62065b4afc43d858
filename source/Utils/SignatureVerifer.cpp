#include "source/Utils/SignatureVerifer.h"

#include "source/Utils/ErrorCode.h"
#include "source/Utils/FaultLog.h"

#include <cstdio>
#include <memory>
#include <vector>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace PLX {

namespace {

constexpr size_t kErrorTextSize = 4096;

struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_MD_CTX, ContextFree>;

struct FileClose {
    void operator()(FILE* file) const { std::fclose(file); }
};

} // namespace

SignatureVerifer::~SignatureVerifer() {
    release();
}

int SignatureVerifer::loadCertificate(const char* pem, int length) {
    if (pem == nullptr || length <= 0) {
        return eErrorCodeInvalid;
    }
    if (mCertificate != nullptr) {
        return eErrorCodeBusy;
    }
    BIO* bio = BIO_new_mem_buf(pem, length);
    if (bio == nullptr) {
        return eErrorCodeNoMem;
    }
    mCertificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    mKey = mCertificate != nullptr ? X509_get_pubkey(mCertificate) : nullptr;
    if (mKey == nullptr) {
        release();
        ERR_clear_error();
        return eErrorCodeNoMem;
    }
    return eErrorCodeSuccess;
}

void SignatureVerifer::release() {
    EVP_PKEY_free(mKey);
    mKey = nullptr;
    X509_free(mCertificate);
    mCertificate = nullptr;
}

int SignatureVerifer::verifyData(const uint8_t* data, int length, const uint8_t* signature, int signatureLength) {
    if (data == nullptr || length <= 0 || signature == nullptr || signatureLength <= 0) {
        return eErrorCodeInvalid;
    }
    if (mKey == nullptr) {
        return eErrorCodeNotInitialized;
    }
    Context context(EVP_MD_CTX_new());
    int result = eErrorCodeSuccess;
    if (!context) {
        result = eErrorCodeNoMem;
    } else if (EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, mKey) != 1 ||
               EVP_DigestVerifyUpdate(context.get(), data, static_cast<size_t>(length)) != 1) {
        result = eErrorCodeFault;
    } else {
        return finish(context.get(), signature, signatureLength);
    }
    printError();
    return result;
}

int SignatureVerifer::verifyFile(const char* path, const uint8_t* signature, int signatureLength) {
    if (path == nullptr || *path == '\0' || signature == nullptr || signatureLength <= 0) {
        return eErrorCodeInvalid;
    }
    if (mKey == nullptr) {
        return eErrorCodeNotInitialized;
    }
    std::vector<uint8_t> buffer(kReadBufferSize);
    Context context(EVP_MD_CTX_new());
    int result = eErrorCodeSuccess;
    if (!context) {
        result = eErrorCodeNotExist;
    } else if (EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, mKey) != 1) {
        result = eErrorCodeFault;
    } else {
        std::unique_ptr<FILE, FileClose> file(std::fopen(path, "rb"));
        if (!file) {
            result = eErrorCodeAccess;
        } else {
            size_t got;
            while ((got = std::fread(buffer.data(), 1, buffer.size(), file.get())) > 0) {
                if (EVP_DigestVerifyUpdate(context.get(), buffer.data(), got) != 1) {
                    result = eErrorCodeFault;
                    break;
                }
            }
            if (result == eErrorCodeSuccess && std::ferror(file.get())) {
                result = eErrorCodeIO;
            }
        }
        if (result == eErrorCodeSuccess) {
            return finish(context.get(), signature, signatureLength);
        }
    }
    printError();
    return result;
}

int SignatureVerifer::finish(EVP_MD_CTX* context, const uint8_t* signature, int signatureLength) {
    const int verdict = EVP_DigestVerifyFinal(context, signature, static_cast<size_t>(signatureLength));
    if (verdict == 1) {
        return eErrorCodeSuccess;
    }
    printError();
    return verdict == 0 ? eErrorCodeFault : eErrorCodeInvalid;
}

void SignatureVerifer::printError() {
    char text[kErrorTextSize];
    ERR_error_string_n(ERR_get_error(), text, sizeof(text));
    ERR_clear_error();
    faultLine("[E] SIGNATURE VERIFER: %s\n", text);
}

} // namespace PLX

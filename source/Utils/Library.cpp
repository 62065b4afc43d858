#include "source/Utils/Library.h"

#include "source/Utils/Base64.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/KeyMaterial.h"
#include "source/Utils/SignatureVerifer.h"

namespace PLX {

int getOSType() {
    return kOSType;
}

uint32_t getLibraryVersion() {
    return kLibraryVersion;
}

bool verifySignature(const uint8_t* data, int length, const uint8_t* signature, int signatureLength) {
    const std::string& certificate = KeyMaterial::shared().updateSigningCertificate();
    SignatureVerifer verifier;
    return verifier.loadCertificate(certificate.data(), static_cast<int>(certificate.size())) == eErrorCodeSuccess &&
           verifier.verifyData(data, length, signature, signatureLength) == eErrorCodeSuccess;
}

int base64EncodeData(const uint8_t* input, int inputLength, char* output, int outputSize) {
    return base64Encode(input, inputLength, output, outputSize);
}

int base64DecodeData(const char* input, int inputLength, uint8_t* output, int outputSize) {
    return base64Decode(input, inputLength, output, outputSize);
}

} // namespace PLX

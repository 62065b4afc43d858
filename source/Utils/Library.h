#pragma once

#include <cstdint>

namespace PLX {

// The operating-system code of this build, sent as the OS type of the session's capabilities.
constexpr int kOSType = 2;
// Library version 2.6.1.0, one byte per part from the most significant.
constexpr uint32_t kLibraryVersion = 33947904;

int getOSType();
uint32_t getLibraryVersion();

// True when signature (RSA over the SHA-256 digest) is valid for the data under the update-signing certificate
// of the process's key material; any failure, a missing certificate included, gives false.
bool verifySignature(const uint8_t* data, int length, const uint8_t* signature, int signatureLength);

// The library's Base64 entry points for the application; they return what base64Encode and base64Decode return.
int base64EncodeData(const uint8_t* input, int inputLength, char* output, int outputSize);
int base64DecodeData(const char* input, int inputLength, uint8_t* output, int outputSize);

} // namespace PLX

#include "source/Utils/DataEncryptor.h"

#include "source/Utils/ErrorCode.h"

namespace PLX {

int DataEncryptor::init(const uint8_t*, const uint64_t*) {
    return eErrorCodeSuccess;
}

void DataEncryptor::release() {}

int DataEncryptor::encrypt(const uint8_t* input, int length, uint8_t* output) {
    return DataStreamCipher::copy(input, length, output);
}

void DataEncryptor::beginPieces() {}

int DataEncryptor::encryptPiece(const uint8_t* input, int length, uint8_t* output) {
    return DataStreamCipher::copy(input, length, output);
}

std::unique_ptr<DataEncryptor> DataEncryptor::create(int encryptionType) {
    return DataStreamCipher::create<DataEncryptor, DataEncryptorChaCha20, DataEncryptorSalsa20>(encryptionType);
}

} // namespace PLX

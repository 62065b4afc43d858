#include "source/Utils/DataDecryptor.h"

#include "source/Utils/ErrorCode.h"

namespace PLX {

int DataDecryptor::init(const uint8_t*, const uint64_t*) {
    return eErrorCodeSuccess;
}

void DataDecryptor::release() {}

int DataDecryptor::decrypt(const uint8_t* input, int length, uint8_t* output) {
    return DataStreamCipher::copy(input, length, output);
}

void DataDecryptor::beginPieces() {}

int DataDecryptor::decryptPiece(const uint8_t* input, int length, uint8_t* output) {
    return DataStreamCipher::copy(input, length, output);
}

std::unique_ptr<DataDecryptor> DataDecryptor::create(int encryptionType) {
    return DataStreamCipher::create<DataDecryptor, DataDecryptorChaCha20, DataDecryptorSalsa20>(encryptionType);
}

} // namespace PLX

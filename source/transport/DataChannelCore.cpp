#include "source/transport/DataChannelCore.h"

#include "source/Utils/DataDecryptor.h"
#include "source/Utils/DataEncryptor.h"
#include "source/Utils/ErrorCode.h"
#include "source/transport/LittleEndian.h"

namespace PLX {

bool DataChannelCore::isClockSync(uint8_t content) {
    return content != kDataPacketContentEnd && (content & kDataPacketContentClockSync) != 0;
}

uint64_t DataChannelCore::clockSyncFirst(const uint8_t* payload) {
    return readLittleEndian<uint64_t>(payload);
}

DataChannelCore::DataChannelCore() = default;

DataChannelCore::~DataChannelCore() = default;

int DataChannelCore::sendClockSync(uint64_t first, uint64_t second) {
    uint8_t payload[kClockSyncSize];
    writeLittleEndian<uint64_t>(payload, first);
    writeLittleEndian<uint64_t>(payload + 8, second);
    return sendPacket(kDataPacketContentClockSync, 0, 0, payload, kClockSyncSize, 0);
}

int DataChannelCore::sendPacket(uint8_t content, uint8_t flags, uint64_t timestamp, const uint8_t* data, int length,
                                uint32_t serial) {
    return mPacketHandler.send(content, flags, timestamp, data, length, serial);
}

int DataChannelCore::setupCipher(const DataChannelParams* params) {
    mEncryptionType = params->encryptionType;
    mEncryptor = DataEncryptor::create(mEncryptionType);
    mDecryptor = DataDecryptor::create(mEncryptionType);
    mEncryptor->init(params->key, &params->sendCounter);
    mDecryptor->init(params->key, &params->receiveCounter);
    return eErrorCodeSuccess;
}

void DataChannelCore::releaseCipher() {
    mEncryptor.reset();
    mDecryptor.reset();
    mEncryptionType = 0;
}

int DataChannelCore::startFraming(DataPacketHandler::Listener* listener, DataPacketHandler::Delegate* delegate,
                                  int maximumPacketSize) {
    return mPacketHandler.init(listener, delegate, mEncryptor.get(), mDecryptor.get(), maximumPacketSize);
}

} // namespace PLX

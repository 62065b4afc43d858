#include "source/transport/DataPacketHandler.h"

#include "source/Utils/DataDecryptor.h"
#include "source/Utils/DataEncryptor.h"
#include "source/Utils/DataStreamCipher.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/HexDump.h"
#include "source/Utils/Logger.h"
#include "source/transport/LittleEndian.h"

#include <cstring>
#include <new>

namespace PLX {

namespace {

// Log lines name the object by its address.
const void* self(const void* object) {
    return object;
}

int serialBlockSize(bool present) {
    return present ? kDataPacketSerialBlockSize : 0;
}

} // namespace

DataPacketHandler::~DataPacketHandler() {
    release();
    logger().log(Logger::kLevelInfo, "DataPacketHandler %p: RELEASED (FREE).", self(this));
}

int DataPacketHandler::init(Listener* listener, Delegate* delegate, DataEncryptor* encryptor, DataDecryptor* decryptor,
                            int maximumPacketSize) {
    if (listener == nullptr || delegate == nullptr || maximumPacketSize < kMinimumPacketSize) {
        return eErrorCodeInvalid;
    }
    std::lock_guard<std::mutex> lock(mSendMutex);
    if (mListener != nullptr) {
        return eErrorCodeBusy;
    }
    const auto size = static_cast<size_t>(maximumPacketSize);
    mSendBuffer.reset(new (std::nothrow) uint8_t[size]);
    mReceiveBuffer.reset(new (std::nothrow) uint8_t[size]);
    if (!mSendBuffer || !mReceiveBuffer) {
        mSendBuffer.reset();
        mReceiveBuffer.reset();
        return eErrorCodeNoMem;
    }
    mListener = listener;
    mDelegate = delegate;
    mEncryptor = encryptor;
    mDecryptor = decryptor;
    mMaximumPacketSize = maximumPacketSize;
    resetReader();
    logger().log(Logger::kLevelInfo, "DataPacketHandler %p: INITIALIZED.", self(this));
    return eErrorCodeSuccess;
}

void DataPacketHandler::release() {
    std::lock_guard<std::mutex> lock(mSendMutex);
    mSendBuffer.reset();
    mReceiveBuffer.reset();
    mMaximumPacketSize = 0;
    resetReader();
    mListener = nullptr;
    mDelegate = nullptr;
    mEncryptor = nullptr;
    mDecryptor = nullptr;
    logger().log(Logger::kLevelInfo, "DataPacketHandler %p: RELEASED.", self(this));
}

void DataPacketHandler::resetReader() {
    mStage = eReadHeader;
    mHeader = DataPacketHeader{};
    mHasSerial = false;
    mSerial = 0;
}

int DataPacketHandler::parse(const uint8_t* data, int length) {
    if (mListener == nullptr) {
        return eErrorCodeNotInitialized;
    }
    if (data == nullptr || length < 1) {
        return 0;
    }
    int consumed = 0;
    // Every pass consumes something or stops; an empty payload completes its packet without further bytes.
    for (;;) {
        const uint8_t* next = data + consumed;
        const int left = length - consumed;
        if (mStage == eReadHeader) {
            if (left < kDataPacketHeaderSize) {
                break;
            }
            if (mDecryptor != nullptr) {
                mDecryptor->decrypt(next, kDataPacketHeaderSize, mReceiveBuffer.get());
            } else {
                DataStreamCipher::copy(next, kDataPacketHeaderSize, mReceiveBuffer.get());
            }
            const int result = headerArrived();
            if (result != eErrorCodeSuccess) {
                return result;
            }
            consumed += kDataPacketHeaderSize;
        } else if (mStage == eReadSerialBlock) {
            if (left < kDataPacketSerialBlockSize) {
                break;
            }
            // The block travels in the clear; only its serial number is read, the rest is rebuilt as zeros.
            mSerial = readLittleEndian<uint32_t>(next);
            uint8_t* block = mReceiveBuffer.get() + kDataPacketHeaderSize;
            std::memset(block, 0, kDataPacketSerialBlockSize);
            writeLittleEndian<uint32_t>(block, mSerial);
            consumed += kDataPacketSerialBlockSize;
            mStage = eReadPayload;
        } else {
            // headerArrived bounded the length by the buffer, which is far below INT_MAX.
            const int payloadLength = static_cast<int>(mHeader.length);
            if (left < payloadLength) {
                break;
            }
            const int offset = kDataPacketHeaderSize + serialBlockSize(mHasSerial);
            uint8_t* payload = mReceiveBuffer.get() + offset;
            if (mDecryptor != nullptr) {
                mDecryptor->decrypt(next, payloadLength, payload);
            } else {
                DataStreamCipher::copy(next, payloadLength, payload);
            }
            consumed += payloadLength;
            const DataPacketHeader header = mHeader;
            const bool hasSerial = mHasSerial;
            resetReader();
            mListener->onDataPacketHandlerDataReady(this, &header,
                                                    hasSerial ? payload - kDataPacketSerialBlockSize : payload,
                                                    payloadLength + serialBlockSize(hasSerial));
        }
    }
    return consumed;
}

int DataPacketHandler::headerArrived() {
    const uint8_t* bytes = mReceiveBuffer.get();
    mHeader = unpackDataPacketHeader(bytes);
    const uint16_t computed = computeDataPacketChecksum(bytes);
    if (computed != mHeader.checksum) {
        logger().log(Logger::kLevelError, "DataPacketHandler %p: CHECKSUM ERROR. %u != %u", self(this), computed,
                     mHeader.checksum);
        hexDumpToSyslog(bytes, kDataPacketHeaderSize, 0);
        return eErrorCodeInvalid;
    }
    mHasSerial = dataPacketHasSerialBlock(mHeader.content, mHeader.flags);
    // The length comes from the peer: it must fit the receive buffer before a byte of the payload is touched. With
    // a small maximum the serial block alone may not fit, which leaves no room at all.
    const int room = mMaximumPacketSize - kDataPacketHeaderSize - serialBlockSize(mHasSerial);
    if (room < 0 || mHeader.length > static_cast<uint32_t>(room)) {
        logger().log(Logger::kLevelError, "DataPacketHandler %p: LENGTH ERROR. %u > %d", self(this), mHeader.length,
                     room);
        return eErrorCodeInvalid;
    }
    mStage = mHasSerial ? eReadSerialBlock : eReadPayload;
    return eErrorCodeSuccess;
}

int DataPacketHandler::send(uint8_t content, uint8_t flags, uint64_t timestamp, const uint8_t* data, int length,
                            uint32_t serial) {
    if (data == nullptr || length < 1) {
        return eErrorCodeInvalid;
    }
    const bool hasSerial = (flags & kDataPacketFlagSerial) != 0;
    // The receiving side expects a serial block only on content 0: anything else would put the streams out of step.
    if (hasSerial && content != kDataPacketContentData) {
        return eErrorCodeInvalid;
    }
    std::lock_guard<std::mutex> lock(mSendMutex);
    if (mDelegate == nullptr) {
        return eErrorCodeNotInitialized;
    }
    const int offset = kDataPacketHeaderSize + serialBlockSize(hasSerial);
    if (length > mMaximumPacketSize - offset) {
        logger().log(Logger::kLevelError, "DataPacketHandler %p: SEND: TOO LARGE. %d > %d", self(this), length,
                     mMaximumPacketSize - offset);
        return eErrorCodeInvalid;
    }

    DataPacketHeader header;
    header.content = content;
    header.flags = flags;
    header.timestamp = timestamp;
    header.length = static_cast<uint32_t>(length);
    uint8_t* packet = mSendBuffer.get();
    packDataPacketHeader(header, packet);
    header.checksum = computeDataPacketChecksum(packet);
    packDataPacketHeader(header, packet);
    if (mEncryptor != nullptr) {
        mEncryptor->encrypt(packet, kDataPacketHeaderSize, packet);
    }
    if (hasSerial) {
        uint8_t* block = packet + kDataPacketHeaderSize;
        std::memset(block, 0, kDataPacketSerialBlockSize);
        writeLittleEndian<uint32_t>(block, serial);
    }
    if (mEncryptor != nullptr) {
        mEncryptor->encrypt(data, length, packet + offset);
    } else {
        DataStreamCipher::copy(data, length, packet + offset);
    }

    const int total = offset + length;
    const int written = write(packet, total);
    if (written < 0) {
        return written;
    }
    if (written != total) {
        logger().log(Logger::kLevelError, "DataPacketHandler %p: SEND (CT): %d != %d", self(this), written, total);
        return eErrorCodeFault;
    }
    return eErrorCodeSuccess;
}

int DataPacketHandler::write(const uint8_t* data, int length) {
    if (length <= 0) {
        return 0;
    }
    if (data == nullptr) {
        return eErrorCodeInvalid;
    }
    if (mDelegate == nullptr) {
        return eErrorCodeNotInitialized;
    }
    int done = 0;
    while (done < length) {
        const int written = mDelegate->onDataPacketHandlerSendData(this, data + done, length - done);
        if (written == 0) {
            logger().log(Logger::kLevelWarning, "DataPacketHandler %p: SEND: ZERO.", self(this));
            return eErrorCodeTryAgain;
        }
        if (written == eErrorCodeEof) {
            logger().log(Logger::kLevelError, "DataPacketHandler %p: SEND: EOF.", self(this));
            return eErrorCodeEof;
        }
        if (written == eErrorCodeTimeout) {
            logger().log(Logger::kLevelWarning, "DataPacketHandler %p: SEND: TIMEOUT.", self(this));
            return eErrorCodeTimeout;
        }
        if (written < 0) {
            logger().log(Logger::kLevelError, "DataPacketHandler %p: SEND: %d.", self(this), written);
            return written;
        }
        // A delegate that claims more than it was given has not written what follows.
        if (written > length - done) {
            return eErrorCodeFault;
        }
        done += written;
    }
    return length;
}

} // namespace PLX

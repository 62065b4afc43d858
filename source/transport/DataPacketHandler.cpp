#include "source/transport/DataPacketHandler.h"

#include "source/Utils/Clock.h"
#include "source/Utils/DataDecryptor.h"
#include "source/Utils/DataEncryptor.h"
#include "source/Utils/DataStreamCipher.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/HexDump.h"
#include "source/Utils/Logger.h"
#include "source/transport/LittleEndian.h"

#include <algorithm>
#include <cstring>
#include <new>

#define PIECE_FIRST 40
#define PIECE_RATIO 70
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
    mSendBuffer.reset(new (std::nothrow) uint8_t[static_cast<size_t>(maximumPacketSize)]);
    if (!mSendBuffer) {
        return eErrorCodeNoMem;
    }
    mListener = listener;
    mDelegate = delegate;
    mEncryptor = encryptor;
    mDecryptor = decryptor;
    mMaximumPacketSize = maximumPacketSize;
    mSendBroken = false;
    resetReader();
    logger().log(Logger::kLevelInfo, "DataPacketHandler %p: INITIALIZED.", self(this));
    return eErrorCodeSuccess;
}

void DataPacketHandler::release() {
    std::lock_guard<std::mutex> lock(mSendMutex);
    mSendBuffer.reset();
    mMaximumPacketSize = 0;
    mSendBroken = false;
    resetReader();
    mListener = nullptr;
    mDelegate = nullptr;
    mEncryptor = nullptr;
    mDecryptor = nullptr;
    logger().log(Logger::kLevelInfo, "DataPacketHandler %p: RELEASED.", self(this));
}

void DataPacketHandler::resetReader() {
    mHeaderRead = false;
    mDeciphered = 0;
    mHeader = DataPacketHeader{};
    mHasSerial = false;
}

void DataPacketHandler::decipher(const uint8_t* input, int length, uint8_t* output) {
    if (mDecryptor != nullptr) {
        mDecryptor->decrypt(input, length, output);
    } else {
        DataStreamCipher::copy(input, length, output);
    }
}

void DataPacketHandler::decipherPayload(uint8_t* payload, int available) {
    if (available <= mDeciphered) {
        return;
    }
    if (mDecryptor != nullptr) {
        // The first bytes begin the payload's key stream; an empty payload never begins one, as the sender's
        // cipher makes no call for it.
        if (mDeciphered == 0) {
            mDecryptor->beginPieces();
        }
        mDecryptor->decryptPiece(payload + mDeciphered, available - mDeciphered, payload + mDeciphered);
    }
    mDeciphered = available;
}

int DataPacketHandler::parse(uint8_t* data, int length) {
    if (mListener == nullptr) {
        return eErrorCodeNotInitialized;
    }
    if (data == nullptr || length < 1) {
        return 0;
    }
    int consumed = 0;
    // Every pass takes one whole packet or stops; an empty payload completes its packet without further bytes.
    for (;;) {
        uint8_t* packet = data + consumed;
        const int left = length - consumed;
        if (!mHeaderRead) {
            if (left < kDataPacketHeaderSize) {
                break;
            }
            // Deciphered aside: the header's bytes come back as they arrived while its packet is not whole.
            uint8_t header[kDataPacketHeaderSize];
            decipher(packet, kDataPacketHeaderSize, header);
            const int result = headerArrived(header);
            if (result != eErrorCodeSuccess) {
                return result;
            }
        }
        const int block = serialBlockSize(mHasSerial);
        // headerArrived bounded the length by the maximum packet size, which is far below INT_MAX.
        const int payloadLength = static_cast<int>(mHeader.length);
        const int total = kDataPacketHeaderSize + block + payloadLength;
        uint8_t* payload = packet + kDataPacketHeaderSize + block;
        // What has arrived of the payload is deciphered now, while the rest is still on its way; those bytes come
        // back deciphered with the rest of the packet.
        decipherPayload(payload, std::min(payloadLength, std::max(0, left - kDataPacketHeaderSize - block)));
        if (left < total) {
            break;
        }
        if (mHasSerial) {
            // The block travels in the clear; only its serial number counts, the rest is handed on as zeros.
            std::memset(packet + kDataPacketHeaderSize + 4, 0, kDataPacketSerialBlockSize - 4);
        }
        consumed += total;
        const DataPacketHeader header = mHeader;
        resetReader();
        mListener->onDataPacketHandlerDataReady(this, &header, payload - block, payloadLength + block);
    }
    return consumed;
}

int DataPacketHandler::headerArrived(const uint8_t* bytes) {
    mHeader = unpackDataPacketHeader(bytes);
    const uint16_t computed = computeDataPacketChecksum(bytes);
    if (computed != mHeader.checksum) {
        logger().log(Logger::kLevelError, "DataPacketHandler %p: CHECKSUM ERROR. %u != %u", self(this), computed,
                     mHeader.checksum);
        hexDumpToSyslog(bytes, kDataPacketHeaderSize, 0);
        return eErrorCodeInvalid;
    }
    mHasSerial = dataPacketHasSerialBlock(mHeader.content, mHeader.flags);
    // The length comes from the peer: it must fit the maximum packet size before a byte of the payload is touched. With
    // a small maximum the serial block alone may not fit, which leaves no room at all.
    const int room = mMaximumPacketSize - kDataPacketHeaderSize - serialBlockSize(mHasSerial);
    if (room < 0 || mHeader.length > static_cast<uint32_t>(room)) {
        logger().log(Logger::kLevelError, "DataPacketHandler %p: LENGTH ERROR. %u > %d", self(this), mHeader.length,
                     room);
        return eErrorCodeInvalid;
    }
    mHeaderRead = true;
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
    if (mSendBroken) {
        return eErrorCodeIO;
    }
    const int offset = kDataPacketHeaderSize + serialBlockSize(hasSerial);
    if (length > mMaximumPacketSize - offset) {
        logger().log(Logger::kLevelError, "DataPacketHandler %p: SEND: TOO LARGE. %d > %d", self(this), length,
                     mMaximumPacketSize - offset);
        return eErrorCodeInvalid;
    }

    // Header, block and payload are built and enciphered straight into the one buffer that is written.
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
    const int total = offset + length;
    int written = 0;
    const int result = encipherAndWrite(data, length, packet, offset, &written);
    if (result == total) {
        return eErrorCodeSuccess;
    }
    // Part of the packet may be on the wire (a failed send does not say how much left), and the send counter was
    // used for bytes the peer never saw: whatever followed would reach it out of step, so this direction takes
    // nothing more until the framing starts again.
    mSendBroken = true;
    logger().log(Logger::kLevelError, "DataPacketHandler %p: SEND: STOPPED AFTER %d OF %d. (%d)", self(this), written,
                 total, result);
    if (result < 0) {
        return result;
    }
    logger().log(Logger::kLevelError, "DataPacketHandler %p: SEND (CT): %d != %d", self(this), result, total);
    return eErrorCodeFault;
}

int DataPacketHandler::encipherAndWrite(const uint8_t* data, int length, uint8_t* packet, int offset, int* written) {
    const int total = offset + length;
    // A large payload after an idle spell goes out in two writes: the peer, waiting for it, deciphers the first
    // part while the rest is enciphered here, instead of the whole payload's cipher time standing before its first
    // byte leaves. Packets sent back to back go out whole, since the peer is busy with the earlier ones and every
    // further write costs it a wake-up. The first part is a little larger, so the rest is on its way before the
    // peer is through it. Either way the bytes on the wire are those of one encrypt over the whole payload.
    const int64_t now = uptimeNs();
    const bool split = length >= kSplitPayloadSize && now - mLastSendEndNs >= kSplitAfterIdleNs;
    const int first = split ? (length * 9 / 16) & ~63 : length;
    *written = 0;
    int result = total;
    if (mEncryptor != nullptr) {
        mEncryptor->beginPieces();
    }
    for (int done = 0; done < length && result == total;) {
        const int piece = done == 0 ? first : length - done;
        if (mEncryptor != nullptr) {
            mEncryptor->encryptPiece(data + done, piece, packet + offset + done);
        } else {
            DataStreamCipher::copy(data + done, piece, packet + offset + done);
        }
        done += piece;
        int pieceWritten = 0;
        const int pieceResult = writeAll(packet + *written, offset + done - *written, &pieceWritten);
        *written += pieceWritten;
        if (pieceResult < 0) {
            result = pieceResult;
        }
    }
    mLastSendEndNs = uptimeNs();
    return result;
}

int DataPacketHandler::write(const uint8_t* data, int length) {
    int done = 0;
    return writeAll(data, length, &done);
}

int DataPacketHandler::writeAll(const uint8_t* data, int length, int* done) {
    *done = 0;
    if (length <= 0) {
        return 0;
    }
    if (data == nullptr) {
        return eErrorCodeInvalid;
    }
    if (mDelegate == nullptr) {
        return eErrorCodeNotInitialized;
    }
    while (*done < length) {
        const int written = mDelegate->onDataPacketHandlerSendData(this, data + *done, length - *done);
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
        if (written > length - *done) {
            return eErrorCodeFault;
        }
        *done += written;
    }
    return length;
}

} // namespace PLX

#include "source/transport/CommandPacketHandler.h"

#include "source/Utils/Checksum.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"

#include <algorithm>
#include <cstring>
#include <string.h>

namespace PLX {

namespace {

// Log lines name the object by its address.
const void* self(const void* object) {
    return object;
}

constexpr uint8_t kLongHeaderBit = 0x40;
constexpr int kTypeShift = 6;
constexpr uint8_t kLengthHighMask = 0x3F;
// A binary part whose writes keep stalling this many times in a row is given up, so a stuck peer cannot hold
// the send lock for ever.
constexpr int kMaxBinarySendStalls = 4;

} // namespace

CommandPacketHandler::~CommandPacketHandler() {
    release();
    logger().log(Logger::kLevelInfo, "CommandPacketHandler %p: RELEASED (FREE).", self(this));
}

int CommandPacketHandler::init(Listener* listener, int bufferSize, char* buffer) {
    if (listener == nullptr || bufferSize < kMinBufferSize) {
        return eErrorCodeInvalid;
    }
    std::lock_guard<std::mutex> lock(mSendMutex);
    if (mListener != nullptr) {
        return eErrorCodeBusy;
    }
    mExternalBuffer = buffer != nullptr;
    mBuffer = mExternalBuffer ? buffer : new char[static_cast<size_t>(bufferSize)];
    mBufferSize = bufferSize;
    resetReader();
    mListener = listener;
    logger().log(Logger::kLevelInfo, "CommandPacketHandler %p: INITIALIZED.", self(this));
    return eErrorCodeSuccess;
}

void CommandPacketHandler::release() {
    std::lock_guard<std::mutex> lock(mSendMutex);
    resetReader();
    if (!mExternalBuffer) {
        delete[] mBuffer;
    }
    mBuffer = nullptr;
    mBufferSize = 0;
    mExternalBuffer = false;
    mListener = nullptr;
    logger().log(Logger::kLevelInfo, "CommandPacketHandler %p: RELEASED.", self(this));
}

void CommandPacketHandler::resetReader() {
    mState = eReadHeader;
    mPosition = 0;
    mHeaderLength = kShortHeaderLength;
    mTotalLength = 0;
    mJsonLength = 0;
    mBinaryLength = 0;
    mBinaryReceived = 0;
    mBinaryDestination = nullptr;
    mPacketType = 0;
    mPacketSubType = 0;
    mChecksum = 0;
}

int CommandPacketHandler::send(const char* json, int jsonLength, const uint8_t* binary, int binaryLength) {
    if (jsonLength < 0 || jsonLength > kMaxJsonLength || binaryLength < 0 || binaryLength > kMaxBinaryLength ||
        (jsonLength > 0 && json == nullptr) || (binaryLength > 0 && binary == nullptr)) {
        return eErrorCodeInvalid;
    }
    std::lock_guard<std::mutex> lock(mSendMutex);
    if (mListener == nullptr) {
        return eErrorCodeNotInitialized;
    }
    uint8_t* header = mSendPacket.data();
    std::memset(header, 0, kLongHeaderLength);
    const int headerLength = binaryLength > 0 ? kLongHeaderLength : kShortHeaderLength;
    header[0] = static_cast<uint8_t>((jsonLength >> 8) & kLengthHighMask);
    header[1] = static_cast<uint8_t>(jsonLength);
    if (binaryLength > 0) {
        header[0] |= kLongHeaderBit;
        header[2] = 0;
        header[3] = static_cast<uint8_t>(binaryLength >> 16);
        header[4] = static_cast<uint8_t>(binaryLength >> 8);
        header[5] = static_cast<uint8_t>(binaryLength);
    }
    const uint16_t sum =
        checksum(reinterpret_cast<const uint8_t*>(json), jsonLength, checksumAdd(header, headerLength - 2));
    header[headerLength - 2] = static_cast<uint8_t>(sum >> 8);
    header[headerLength - 1] = static_cast<uint8_t>(sum);

    if (jsonLength > 0) {
        std::memcpy(header + headerLength, json, static_cast<size_t>(jsonLength));
    }
    int result = writePart(header, headerLength + jsonLength);
    // A LogIn's text carries its proof: no copy of it stays behind.
    explicit_bzero(header + headerLength, static_cast<size_t>(jsonLength));
    if (result == eErrorCodeSuccess && binaryLength > 0) {
        result = writeBinary(binary, binaryLength);
    }
    return result;
}

int CommandPacketHandler::writePart(const uint8_t* data, int length) {
    int written = 0;
    mListener->onPacketHandlerSendData(data, length, &written);
    if (written == length) {
        return eErrorCodeSuccess;
    }
    logger().log(Logger::kLevelError, "PacketHandler %p: SEND: %d.", self(this), written);
    // A short write leaves the stream cut mid-packet; even a count of 0 is a failure, never success.
    return written < 0 ? written : eErrorCodeFault;
}

int CommandPacketHandler::writeBinary(const uint8_t* binary, int length) {
    int sent = 0;
    int stalls = 0;
    while (sent < length) {
        int written = 0;
        mListener->onPacketHandlerSendData(binary + sent, length - sent, &written);
        if (written > 0) {
            sent += written;
            stalls = 0;
            continue;
        }
        if (written == 0 || written == eErrorCodeTimeout) {
            logger().log(Logger::kLevelWarning,
                         written == 0 ? "PacketHandler %p: SEND: ZERO." : "PacketHandler %p: SEND: TIMEOUT.",
                         self(this));
            if (++stalls < kMaxBinarySendStalls) {
                continue;
            }
            return eErrorCodeTimeout;
        }
        if (written == eErrorCodeEof) {
            logger().log(Logger::kLevelError, "PacketHandler %p: SEND: EOF.", self(this));
        } else {
            logger().log(Logger::kLevelError, "PacketHandler %p: SEND: %d.", self(this), written);
        }
        return written;
    }
    return eErrorCodeSuccess;
}

uint16_t CommandPacketHandler::computeChecksum() const {
    return checksum(reinterpret_cast<const uint8_t*>(mBuffer), mJsonLength, checksumAdd(mHeader, mHeaderLength - 2));
}

bool CommandPacketHandler::verifyChecksum() {
    const uint16_t computed = computeChecksum();
    if (computed == mChecksum) {
        return true;
    }
    logger().log(Logger::kLevelError, "PacketHandler %p: CHECKSUM ERROR. (0x%04X != 0x%04X)", self(this), computed,
                 mChecksum);
    return false;
}

bool CommandPacketHandler::collect(uint8_t* part, int partLength, const uint8_t* data, int length, int* used) {
    const int take = std::min(partLength - mPosition, length);
    std::memcpy(part + mPosition, data, static_cast<size_t>(take));
    mPosition += take;
    *used = take;
    return mPosition == partLength;
}

int CommandPacketHandler::headerComplete() {
    mPacketType = static_cast<uint8_t>(mHeader[0] >> kTypeShift);
    mHeaderLength = (mHeader[0] & kLongHeaderBit) != 0 ? kLongHeaderLength : kShortHeaderLength;
    mJsonLength = (mHeader[0] & kLengthHighMask) << 8 | mHeader[1];
    mBinaryLength = 0;
    mPacketSubType = 0;
    mTotalLength = mHeaderLength + mJsonLength;
    // The text and its terminator must fit the buffer.
    if (mTotalLength >= mBufferSize) {
        logger().log(Logger::kLevelError, "PacketHandler %p: INVALID PACKET.", self(this));
        return eErrorCodeInvalid;
    }
    if (mHeaderLength == kLongHeaderLength) {
        mState = eReadLongHeader;
        return eErrorCodeSuccess;
    }
    mChecksum = static_cast<uint16_t>(mHeader[2] << 8 | mHeader[3]);
    return headerEnds();
}

int CommandPacketHandler::longHeaderComplete() {
    mPacketSubType = mHeader[2];
    mBinaryLength = mHeader[3] << 16 | mHeader[4] << 8 | mHeader[5];
    mChecksum = static_cast<uint16_t>(mHeader[6] << 8 | mHeader[7]);
    if (mBinaryLength > kMaxBinaryLength) {
        logger().log(Logger::kLevelError, "PacketHandler %p: INVALID PACKET.", self(this));
        return eErrorCodeInvalid;
    }
    return headerEnds();
}

int CommandPacketHandler::headerEnds() {
    mPosition = 0;
    if (mJsonLength > 0) {
        mState = eReadJson;
        return eErrorCodeSuccess;
    }
    // A packet without text delivers none, but its checksum still has to hold.
    if (!verifyChecksum()) {
        return eErrorCodeInvalid;
    }
    binaryBegins();
    return eErrorCodeSuccess;
}

int CommandPacketHandler::jsonComplete() {
    if (!verifyChecksum()) {
        return eErrorCodeInvalid;
    }
    mBuffer[mJsonLength] = '\0';
    mListener->onPacketHandlerProcessJsonData(this, mBuffer, mJsonLength);
    binaryBegins();
    return eErrorCodeSuccess;
}

void CommandPacketHandler::binaryBegins() {
    mPosition = 0;
    mBinaryReceived = 0;
    mBinaryDestination = nullptr;
    if (mBinaryLength == 0) {
        mState = eReadHeader;
        return;
    }
    mListener->onPacketHandlerAcquireBinaryDataBuffer(this, mBinaryLength, &mBinaryDestination);
    mState = mBinaryDestination != nullptr ? eReadBinaryInto : eReadBinaryPieces;
}

int CommandPacketHandler::parse(const uint8_t* data, int length) {
    if (mListener == nullptr || mBuffer == nullptr) {
        return eErrorCodeNotInitialized;
    }
    if (length <= 0) {
        return 0;
    }
    if (data == nullptr) {
        return eErrorCodeInvalid;
    }
    int offset = 0;
    while (offset < length) {
        const uint8_t* input = data + offset;
        const int left = length - offset;
        int used = 0;
        int result = eErrorCodeSuccess;
        switch (mState) {
        case eReadHeader:
            if (collect(mHeader, kShortHeaderLength, input, left, &used)) {
                result = headerComplete();
            }
            break;
        case eReadLongHeader:
            // The first four header bytes stay; the position continues behind them.
            if (collect(mHeader, kLongHeaderLength, input, left, &used)) {
                result = longHeaderComplete();
            }
            break;
        case eReadJson:
            if (collect(reinterpret_cast<uint8_t*>(mBuffer), mJsonLength, input, left, &used)) {
                result = jsonComplete();
            }
            break;
        case eReadBinaryInto:
            if (collect(mBinaryDestination, mBinaryLength, input, left, &used)) {
                mListener->onPacketHandlerProcessBinaryData(this, mBinaryDestination, mBinaryLength);
                mBinaryDestination = nullptr;
                mPosition = 0;
                mState = eReadHeader;
            }
            break;
        default: {
            // Pieces straight from the input, each no larger than the buffer.
            used = std::min({left, mBinaryLength - mBinaryReceived, mBufferSize});
            mListener->onPacketHandlerProcessBinaryData(this, input, used);
            mBinaryReceived += used;
            if (mBinaryReceived == mBinaryLength) {
                mPosition = 0;
                mState = eReadHeader;
            }
            break;
        }
        }
        if (result != eErrorCodeSuccess) {
            return result;
        }
        offset += used;
    }
    return length;
}

} // namespace PLX

#include "source/transport/MediaChannel.h"

#include "source/Utils/ErrorCode.h"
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

Logger& logger() {
    return Logger::getInstance();
}

} // namespace

MediaChannel::MediaChannel() : DataChannel(eChannelTypeMedia) {}

MediaChannel::~MediaChannel() {
    MediaChannel::close();
    logger().log(Logger::kLevelInfo, "MediaChannel %p: released.", self(this));
}

int MediaChannel::open(Listener* listener, const char* host, uint16_t port, uint32_t id1, uint32_t id2,
                       const DataChannelParams* params) {
    if (!hasOpenArguments(listener, host, port)) {
        return eErrorCodeInvalid;
    }
    if (mListener != nullptr) {
        return eErrorCodeBusy;
    }
    mListener = listener;
    int result = eErrorCodeSuccess;
    {
        std::lock_guard<std::mutex> lock(mImageMutex);
        mImageBuffer.reset(new (std::nothrow) uint8_t[kImageBufferSize]);
        if (!mImageBuffer) {
            result = eErrorCodeNoMem;
        }
    }
    if (result == eErrorCodeSuccess) {
        result = DataChannel::open(this, host, port, id1, id2, params);
    }
    if (result != eErrorCodeSuccess) {
        logger().log(Logger::kLevelError, "MediaChannel %p: open failed. (%d)", self(this), result);
        close();
        return result;
    }
    logger().log(Logger::kLevelInfo, "MediaChannel %p: opened. (%u, %u)", self(this), id1, id2);
    return eErrorCodeSuccess;
}

void MediaChannel::close() {
    mEnded = true;
    DataChannel::close();
    {
        std::lock_guard<std::mutex> lock(mImageMutex);
        mImageBuffer.reset();
    }
    mListener = nullptr;
    logger().log(Logger::kLevelInfo, "MediaChannel %p: closed.", self(this));
}

int MediaChannel::sendImage(uint32_t clientId, uint32_t streamId, uint8_t imageType, uint32_t width, uint32_t height,
                            const uint8_t* image, int length) {
    if (image == nullptr || length < 1 || length > kMaxImageLength) {
        return eErrorCodeInvalid;
    }
    std::lock_guard<std::mutex> lock(mImageMutex);
    if (!mImageBuffer) {
        return eErrorCodeNotInitialized;
    }
    uint8_t* record = mImageBuffer.get();
    record[0] = kRecordTypeImage;
    writeLittleEndian<uint32_t>(record + 1, clientId);
    writeLittleEndian<uint32_t>(record + 5, streamId);
    record[9] = imageType;
    writeLittleEndian<uint32_t>(record + 10, width);
    writeLittleEndian<uint32_t>(record + 14, height);
    writeLittleEndian<uint32_t>(record + 18, static_cast<uint32_t>(length));
    std::memcpy(record + kImageHeaderSize, image, static_cast<size_t>(length));
    const int result = sendPacket(kDataPacketContentData, 0, 0, record, kImageHeaderSize + length, 0);
    if (result != eErrorCodeSuccess) {
        logger().log(Logger::kLevelError, "MediaChannel %p: send image failed. (%d)", self(this), result);
    }
    return result;
}

void MediaChannel::onDataChannelDataReady(DataChannel*, uint8_t content, uint8_t flags, uint64_t timestamp,
                                          const uint8_t* data, int length) {
    if (!mDataReadyLogged) {
        mDataReadyLogged = true;
        logger().log(Logger::kLevelInfo, "MediaChannel %p: data ready: c=0x%02X, f=0x%02X t=%llu n=%d", self(this),
                     content, flags, static_cast<unsigned long long>(timestamp), length);
    }
    if (content == kDataPacketContentEnd) {
        mEnded = true;
        mListener->onMediaChannelDataEnded(this);
        return;
    }
    if (content != kDataPacketContentData) {
        mListener->onMediaChannelError(this, eErrorCodeInvalid);
        return;
    }
    if (mEnded.load()) {
        mListener->onMediaChannelError(this, eErrorCodeFault);
        return;
    }
    if (length < kImageHeaderSize || data[0] > kRecordTypeImage) {
        return;
    }
    const uint32_t imageLength = readLittleEndian<uint32_t>(data + 18);
    if (imageLength > static_cast<uint32_t>(length - kImageHeaderSize)) {
        return;
    }
    mListener->onMediaChannelImageData(this, readLittleEndian<uint32_t>(data + 1), readLittleEndian<uint32_t>(data + 5),
                                       data[9], readLittleEndian<uint32_t>(data + 10),
                                       readLittleEndian<uint32_t>(data + 14), data + kImageHeaderSize,
                                       static_cast<int>(imageLength));
}

void MediaChannel::onDataChannelHandshakeFailed(DataChannel*, int error) {
    logger().log(Logger::kLevelError, "MediaChannel %p: handshake failed. (%d)", self(this), error);
    mListener->onMediaChannelHandshakeFailed(this, error);
}

void MediaChannel::onDataChannelHandshakeDone(DataChannel*) {
    logger().log(Logger::kLevelInfo, "MediaChannel %p: handshake done.", self(this));
    // Before the read thread starts, so the first image is not taken for one after the end.
    mDataReadyLogged = false;
    mEnded = false;
    mListener->onMediaChannelHandshakeDone(this);
}

void MediaChannel::onDataChannelConnectionFailed(DataChannel*, int error) {
    logger().log(Logger::kLevelError, "MediaChannel %p: open failed. (%d)", self(this), error);
    mListener->onMediaChannelConnectionFailed(this, error);
}

void MediaChannel::onDataChannelConnected(DataChannel*) {
    logger().log(Logger::kLevelInfo, "MediaChannel %p: opened. (%p)", self(this), getConnection());
    mListener->onMediaChannelConnected(this);
}

void MediaChannel::onDataChannelDisconnected(DataChannel*) {
    logger().log(Logger::kLevelInfo, "MediaChannel %p: closed.", self(this));
    mListener->onMediaChannelDisconnected(this);
}

void MediaChannel::onDataChannelReadTimeout(DataChannel*) {
    mListener->onMediaChannelReadTimeout(this);
}

void MediaChannel::onDataChannelError(DataChannel*, int error) {
    logger().log(Logger::kLevelError, "MediaChannel %p: error: %d.", self(this), error);
    mListener->onMediaChannelError(this, error);
}

} // namespace PLX

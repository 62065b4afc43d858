#include "source/transport/MediaChannel.h"

#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"

#include <cstring>
#include <new>

namespace PLX {

namespace {

constexpr DataChannelKindEvents<MediaChannel> kEvents = {
    .handshakeFailed = {"MediaChannel %p: handshake failed. (%d)",
                        &MediaChannel::Listener::onMediaChannelHandshakeFailed},
    .handshakeDone = {"MediaChannel %p: handshake done.", &MediaChannel::Listener::onMediaChannelHandshakeDone},
    .connectionFailed = {"MediaChannel %p: open failed. (%d)", &MediaChannel::Listener::onMediaChannelConnectionFailed},
    .connected = {"MediaChannel %p: opened. (%p)", &MediaChannel::Listener::onMediaChannelConnected},
    .disconnected = {"MediaChannel %p: closed.", &MediaChannel::Listener::onMediaChannelDisconnected},
    .readTimeout = &MediaChannel::Listener::onMediaChannelReadTimeout,
    .error = {"MediaChannel %p: error: %d.", &MediaChannel::Listener::onMediaChannelError},
};

} // namespace

MediaChannel::MediaChannel() : DataChannelKind(eChannelTypeMedia, kEvents) {}

MediaChannel::~MediaChannel() {
    MediaChannel::close();
    logger().log(Logger::kLevelInfo, "MediaChannel %p: released.", self());
}

int MediaChannel::open(Listener* listener, const char* host, uint16_t port, uint32_t id1, uint32_t id2,
                       const DataChannelParams* params) {
    const int result = openKind(listener, host, port, id1, id2, params, [this] {
        std::lock_guard<std::mutex> lock(mImageMutex);
        mImageBuffer.reset(new (std::nothrow) uint8_t[kImageBufferSize]);
        return mImageBuffer ? eErrorCodeSuccess : eErrorCodeNoMem;
    });
    if (result == eErrorCodeSuccess) {
        logger().log(Logger::kLevelInfo, "MediaChannel %p: opened. (%u, %u)", self(), id1, id2);
    }
    return result;
}

void MediaChannel::close() {
    mEnded = true;
    DataChannel::close();
    {
        std::lock_guard<std::mutex> lock(mImageMutex);
        mImageBuffer.reset();
    }
    mListener = nullptr;
    logger().log(Logger::kLevelInfo, "MediaChannel %p: closed.", self());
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
    ImageRecordHeader header;
    header.clientId = clientId;
    header.streamId = streamId;
    header.imageType = imageType;
    header.width = width;
    header.height = height;
    header.length = static_cast<uint32_t>(length);
    packImageRecordHeader(header, record);
    std::memcpy(record + kImageRecordHeaderSize, image, static_cast<size_t>(length));
    const int result = sendPacket(kDataPacketContentData, 0, 0, record, kImageRecordHeaderSize + length, 0);
    if (result != eErrorCodeSuccess) {
        logger().log(Logger::kLevelError, "MediaChannel %p: send image failed. (%d)", self(), result);
    }
    return result;
}

void MediaChannel::onDataChannelDataReady(DataChannel*, uint8_t content, uint8_t flags, uint64_t timestamp,
                                          const uint8_t* data, int length) {
    if (!mDataReadyLogged) {
        mDataReadyLogged = true;
        logger().log(Logger::kLevelInfo, "MediaChannel %p: data ready: c=0x%02X, f=0x%02X t=%llu n=%d", self(), content,
                     flags, static_cast<unsigned long long>(timestamp), length);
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
    if (length < kImageRecordHeaderSize) {
        return;
    }
    const ImageRecordHeader header = unpackImageRecordHeader(data);
    if (header.recordType > kImageRecordTypeImage ||
        header.length > static_cast<uint32_t>(length - kImageRecordHeaderSize)) {
        return;
    }
    mListener->onMediaChannelImageData(this, header.clientId, header.streamId, header.imageType, header.width,
                                       header.height, data + kImageRecordHeaderSize, static_cast<int>(header.length));
}

void MediaChannel::prepareReading() {
    mDataReadyLogged = false;
}

} // namespace PLX

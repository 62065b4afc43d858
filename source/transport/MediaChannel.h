#pragma once

#include "source/transport/DataChannelKind.h"
#include "source/transport/ImageRecord.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace PLX {

// The data channel ("MEIA") a client session opens after log-in when the receiver supports it; the application
// sends still images (screen and window thumbnails) on it, and images arriving the other way are parsed too. An
// image travels as one packet of content 0, flags 0, timestamp 0, whose payload is one image record
// (ImageRecord.h).
//
// Threads: the session sends (one image at a time); received images are parsed on the read thread.
class MediaChannel : public DataChannelKind<MediaChannel> {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void onMediaChannelHandshakeFailed(MediaChannel* channel, int error) = 0;
        virtual void onMediaChannelHandshakeDone(MediaChannel* channel) = 0;
        virtual void onMediaChannelConnectionFailed(MediaChannel* channel, int error) = 0;
        virtual void onMediaChannelConnected(MediaChannel* channel) = 0;
        virtual void onMediaChannelDisconnected(MediaChannel* channel) = 0;
        // image is valid only during the call.
        virtual void onMediaChannelImageData(MediaChannel* channel, uint32_t clientId, uint32_t streamId,
                                             uint8_t imageType, uint32_t width, uint32_t height, const uint8_t* image,
                                             int length) = 0;
        virtual void onMediaChannelDataEnded(MediaChannel* channel) = 0;
        virtual void onMediaChannelReadTimeout(MediaChannel* channel) = 0;
        virtual void onMediaChannelError(MediaChannel* channel, int error) = 0;
    };

    static constexpr int kMaximumPacketSize = 0x200000;
    static constexpr int kImageBufferSize = 0x200000;
    // What fits one packet beside the packet and record headers.
    static constexpr int kMaxImageLength = 0x1FFF00;

    MediaChannel();
    ~MediaChannel() override;

    // As VideoChannel::open; the session passes its client id and kHandshakeMediaStreamId.
    virtual int open(Listener* listener, const char* host, uint16_t port, uint32_t id1, uint32_t id2,
                     const DataChannelParams* params);
    void close() override;

    // One image record in one packet. 0; eErrorCodeInvalid for missing bytes or a length outside 1 to
    // kMaxImageLength; eErrorCodeNotInitialized when closed; otherwise the data channel's code.
    virtual int sendImage(uint32_t clientId, uint32_t streamId, uint8_t imageType, uint32_t width, uint32_t height,
                          const uint8_t* image, int length);

private:
    // The base form takes a DataChannel::Listener; callers use the typed open above.
    using DataChannel::open;
    friend class DataChannelKind<MediaChannel>;

    void prepareReading() override;
    void onDataChannelDataReady(DataChannel* channel, uint8_t content, uint8_t flags, uint64_t timestamp,
                                const uint8_t* data, int length) override;

    // Set by open before the read thread starts, cleared by close after it ended.
    Listener* mListener = nullptr;
    // The record being sent; guarded by the image mutex.
    std::mutex mImageMutex;
    std::unique_ptr<uint8_t[]> mImageBuffer;
    bool mDataReadyLogged = false;
};

} // namespace PLX

#pragma once

#include "source/Utils/ConditionVariable.h"
#include "source/transport/DataChannelKind.h"

#include <atomic>
#include <cstdint>

namespace PLX {

// The data channel ("VIEO") that carries one stream's video. A sending stream sends a configuration packet before
// the first frame and whenever codec, size or the fourth value change, then one packet per frame; a receiving
// stream takes them. When the receiver's handshake reply carries bit 15 the channel is acknowledged: every frame
// carries a serial block and the sender waits (at most kAckTimeoutMs) for the receiver's acknowledgement before it
// returns, so at most one frame is unacknowledged; the receiving side acknowledges each frame it takes.
//
// Threads: the stream's sending thread sends; packets arrive on the connection's read thread, which also sends
// acknowledgements and wakes a waiting sender. Close wakes the sender at once.
class VideoChannel : public DataChannelKind<VideoChannel> {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void onVideoChannelHandshakeFailed(VideoChannel* channel, int error) = 0;
        virtual void onVideoChannelHandshakeDone(VideoChannel* channel) = 0;
        virtual void onVideoChannelConnectionFailed(VideoChannel* channel, int error) = 0;
        virtual void onVideoChannelConnected(VideoChannel* channel) = 0;
        virtual void onVideoChannelDisconnected(VideoChannel* channel) = 0;
        virtual void onVideoChannelConfigChanged(VideoChannel* channel, uint32_t codec, uint32_t width,
                                                 uint32_t height) = 0;
        // data is valid only during the call.
        virtual void onVideoChannelData(VideoChannel* channel, uint64_t timestamp, bool keyFrame, const uint8_t* data,
                                        int length) = 0;
        virtual void onVideoChannelDataEnded(VideoChannel* channel) = 0;
        virtual void onVideoChannelReadTimeout(VideoChannel* channel) = 0;
        virtual void onVideoChannelError(VideoChannel* channel, int error) = 0;
        virtual void onVideoChannelAckTimeout(VideoChannel* channel, uint32_t serial) = 0;
        virtual void onVideoChannelAckReady(VideoChannel* channel, uint32_t serial) = 0;
    };

    static constexpr int kMaximumPacketSize = 0x200000;
    static constexpr uint32_t kAckTimeoutMs = 5000;
    static constexpr uint16_t kHandshakeFlagAcknowledged = 0x8000;
    static constexpr int kConfigSize = 16;
    static constexpr int kAckSize = 16;

    VideoChannel();
    ~VideoChannel() override;

    // 0; eErrorCodeInvalid (missing listener or host, empty host, port 0), eErrorCodeBusy (open) without a listener
    // call; otherwise the data channel's code after the channel was closed.
    virtual int open(Listener* listener, const char* host, uint16_t port, uint32_t id1, uint32_t id2,
                     const DataChannelParams* params);
    void close() override;

    // Sends a configuration packet first when codec, width, height or fourth differ from the last one sent, then
    // the frame; in acknowledged mode then waits for its acknowledgement. 0 (also after an acknowledgement time-out,
    // which is reported to the listener) or the data channel's code.
    virtual int sendVideoData(uint64_t timestamp, bool keyFrame, uint32_t width, uint32_t height, uint32_t codec,
                              const uint8_t* data, int length, uint32_t fourth);
    virtual bool isAckMode() const { return mAckMode.load(); }
    // The next frame sent carries serial number 1 again.
    virtual void resetSerial() { mSerial = 1; }

private:
    // The base form takes a DataChannel::Listener; callers use the typed open above.
    using DataChannel::open;
    friend class DataChannelKind<VideoChannel>;

    // Sets the channel's mode from the handshake reply.
    void prepareReading() override;
    void onDataChannelDataReady(DataChannel* channel, uint8_t content, uint8_t flags, uint64_t timestamp,
                                const uint8_t* data, int length) override;

    void frameArrived(uint8_t flags, uint64_t timestamp, const uint8_t* data, int length);
    void ackArrived(const uint8_t* data, int length);
    int sendConfig(uint64_t timestamp, const uint32_t (&config)[4]);

    // Set by open before the read thread starts, cleared by close after it ended; a sender woken by close reads it
    // while close clears it.
    std::atomic<Listener*> mListener{nullptr};
    // Codec, width, height and fourth value of the last configuration sent; the sending thread's own.
    uint32_t mLastConfig[4] = {};
    // The serial number of the next frame sent, or of the next acknowledgement expected.
    std::atomic<uint32_t> mSerial{1};
    std::atomic<bool> mAckMode{false};
    ConditionVariable mAckCondition;
    // Payload bytes received since open; the read thread's own.
    uint64_t mBytesReceived = 0;
};

} // namespace PLX

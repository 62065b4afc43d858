#pragma once

#include "source/Utils/ConditionVariable.h"
#include "source/server/DataChannelServiceKind.h"

#include <atomic>
#include <cstdint>

namespace PLX {

// The receiver's end of a stream's video channel ("VIEO"): configurations and frames from the sender to the
// listener, and frames the receiver sends itself (a remote view), each preceded by a configuration when codec or
// picture size changed. When the sender asked for acknowledged mode in its handshake, every frame carries a serial
// block: received frames are acknowledged at once, and a sent frame waits up to kAckTimeoutMs for its
// acknowledgement.
//
// Threads: listener calls come from the connection's read loop, except the acknowledgement time-out, which comes
// from the thread that called sendVideo. One owner thread sends.
class VideoChannelService : public DataChannelServiceKind {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        // fourth: the configuration's optional fourth value, 0 when absent.
        virtual void onVideoChannelServiceConfigChanged(VideoChannelService* service, uint32_t codec, uint32_t width,
                                                        uint32_t height, uint32_t fourth) = 0;
        virtual void onVideoChannelServiceData(VideoChannelService* service, uint64_t timestamp, bool keyFrame,
                                               const uint8_t* data, int length) = 0;
        virtual void onVideoChannelServiceDataEnded(VideoChannelService* service) = 0;
        // Part of the interface; a connection's silence is not passed on.
        virtual void onVideoChannelServiceReadTimeout(VideoChannelService* service) = 0;
        virtual void onVideoChannelServiceError(VideoChannelService* service, int error) = 0;
        virtual void onVideoChannelServiceAckTimeout(VideoChannelService* service, uint32_t serial) = 0;
        virtual void onVideoChannelServiceAckReady(VideoChannelService* service, uint32_t serial) = 0;
    };

    static constexpr uint32_t kAckTimeoutMs = 5000;
    static constexpr int kConfigSize = 12;
    static constexpr int kConfigWithFourthSize = 16;
    static constexpr int kAckSize = 16;

    VideoChannelService();
    ~VideoChannelService() override;

    // (The base's open also takes acknowledged mode from bit 15 of the sender's handshake flags.)
    // 0; eErrorCodeInvalid for a missing listener or parameters; eErrorCodeBusy when a listener is set; the base's
    // code.
    int start(Listener* listener, const DataChannelParams* params) { return startKind(mListener, listener, params); }

    // One frame (flags: bit 0 key frame), after a configuration packet when codec, width or height changed. 0 or the
    // failed send's code; in acknowledged mode an acknowledgement that does not come is reported to the listener,
    // not returned.
    virtual int sendVideo(uint64_t timestamp, uint8_t flags, uint32_t width, uint32_t height, uint32_t codec,
                          const uint8_t* data, int length);
    virtual bool isAckMode() const { return mAckMode.load(); }
    // The next frame sent is numbered 1 again.
    virtual void resetSerial() { mNextSerial = 1; }

private:
    static const KindLines kLines;

    void resetKind() override;
    void forgetKindListener() override { mListener = nullptr; }
    void onKindPacket(uint8_t content, uint8_t flags, uint64_t timestamp, const uint8_t* data, int length) override;
    void onKindEnded() override { mListener->onVideoChannelServiceDataEnded(this); }
    void onKindError(int error) override;

    void frameReceived(Listener* listener, uint64_t timestamp, uint8_t flags, const uint8_t* data, int length);
    void ackReceived(Listener* listener, const uint8_t* data, int length);

    Listener* mListener = nullptr;
    std::atomic<bool> mAckMode{false};
    std::atomic<uint32_t> mNextSerial{1};
    // The configuration last sent; the sending thread's own.
    uint32_t mLastCodec = 0;
    uint32_t mLastWidth = 0;
    uint32_t mLastHeight = 0;
    ConditionVariable mAckCondition;
};

} // namespace PLX

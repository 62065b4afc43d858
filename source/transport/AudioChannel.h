#pragma once

#include "source/transport/DataChannelKind.h"

#include <cstdint>

namespace PLX {

// The data channel ("AUIO") that carries one stream's sound: one packet (content 0, flags 0x01) per audio chunk.
// The audio format is agreed on the command channel; this channel has no configuration and no acknowledgement.
//
// Threads: the stream's audio sending thread sends; received packets arrive on the connection's read thread.
class AudioChannel : public DataChannelKind<AudioChannel> {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void onAudioChannelHandshakeFailed(AudioChannel* channel, int error) = 0;
        virtual void onAudioChannelHandshakeDone(AudioChannel* channel) = 0;
        virtual void onAudioChannelConnectionFailed(AudioChannel* channel, int error) = 0;
        virtual void onAudioChannelConnected(AudioChannel* channel) = 0;
        virtual void onAudioChannelDisconnected(AudioChannel* channel) = 0;
        // data is valid only during the call.
        virtual void onAudioChannelData(AudioChannel* channel, uint64_t timestamp, const uint8_t* data, int length) = 0;
        virtual void onAudioChannelDataEnded(AudioChannel* channel) = 0;
        virtual void onAudioChannelReadTimeout(AudioChannel* channel) = 0;
        virtual void onAudioChannelError(AudioChannel* channel, int error) = 0;
    };

    static constexpr int kMaximumPacketSize = 0x40000;

    AudioChannel();
    ~AudioChannel() override;

    // As VideoChannel::open.
    virtual int open(Listener* listener, const char* host, uint16_t port, uint32_t id1, uint32_t id2,
                     const DataChannelParams* params);
    void close() override;

    // One audio packet: 0 or the data channel's code (eErrorCodeInvalid for an empty chunk).
    virtual int sendAudioData(uint64_t timestamp, const uint8_t* data, int length);

private:
    // The base form takes a DataChannel::Listener; callers use the typed open above.
    using DataChannel::open;
    friend class DataChannelKind<AudioChannel>;

    void onDataChannelDataReady(DataChannel* channel, uint8_t content, uint8_t flags, uint64_t timestamp,
                                const uint8_t* data, int length) override;

    // Set by open before the read thread starts, cleared by close after it ended.
    Listener* mListener = nullptr;
    // Payload bytes received since open; the read thread's own.
    uint64_t mBytesReceived = 0;
};

} // namespace PLX

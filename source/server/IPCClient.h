#pragma once

#include "source/transport/AudioChannel.h"
#include "source/transport/DataChannelParams.h"
#include "source/transport/VideoChannel.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace PLX {

// The sending end of the local IPC link: a video channel and an audio channel (unenciphered, client and stream id 1)
// to IPCServer on 127.0.0.1 port 8356, carrying one stream's frames and sound to another program on this machine.
// It ignores what the channels report; when the server goes away, sends fail and the owner closes and opens again.
//
// Threads: video and audio may be sent from two threads at once; each send is exclusive with the closing of its own
// channel.
// Lock order: the video and audio mutexes are never held together.
class IPCClient : private VideoChannel::Listener, private AudioChannel::Listener {
public:
    static constexpr const char* kHost = "127.0.0.1";
    static constexpr uint16_t kPort = 8356;
    static constexpr uint32_t kClientId = 1;
    static constexpr uint32_t kStreamId = 1;

    IPCClient();
    ~IPCClient() override;
    IPCClient(const IPCClient&) = delete;
    IPCClient& operator=(const IPCClient&) = delete;

    // Opens the video channel, then the audio channel. 0, or the first failure's code (the audio channel is not
    // tried when the video channel fails).
    virtual int open();
    virtual void close();

    // One frame (flags bit 0: key frame), after a configuration when codec or size changed. 0;
    // eErrorCodeNotInitialized without a video channel; otherwise the channel's code.
    virtual int sendVideo(uint64_t timestamp, uint8_t flags, uint32_t width, uint32_t height, uint32_t codec,
                          const uint8_t* data, int length);
    // One chunk of sound. 0; eErrorCodeNotInitialized without an audio channel; otherwise the channel's code.
    virtual int sendAudio(uint64_t timestamp, const uint8_t* data, int length);

private:
    void onVideoChannelHandshakeFailed(VideoChannel*, int) override {}
    void onVideoChannelHandshakeDone(VideoChannel*) override {}
    void onVideoChannelConnectionFailed(VideoChannel*, int) override {}
    void onVideoChannelConnected(VideoChannel*) override {}
    void onVideoChannelDisconnected(VideoChannel*) override {}
    void onVideoChannelConfigChanged(VideoChannel*, uint32_t, uint32_t, uint32_t) override {}
    void onVideoChannelData(VideoChannel*, uint64_t, bool, const uint8_t*, int) override {}
    void onVideoChannelDataEnded(VideoChannel*) override {}
    void onVideoChannelReadTimeout(VideoChannel*) override {}
    void onVideoChannelError(VideoChannel*, int) override {}
    void onVideoChannelAckTimeout(VideoChannel*, uint32_t) override {}
    void onVideoChannelAckReady(VideoChannel*, uint32_t) override {}

    void onAudioChannelHandshakeFailed(AudioChannel*, int) override {}
    void onAudioChannelHandshakeDone(AudioChannel*) override {}
    void onAudioChannelConnectionFailed(AudioChannel*, int) override {}
    void onAudioChannelConnected(AudioChannel*) override {}
    void onAudioChannelDisconnected(AudioChannel*) override {}
    void onAudioChannelData(AudioChannel*, uint64_t, const uint8_t*, int) override {}
    void onAudioChannelDataEnded(AudioChannel*) override {}
    void onAudioChannelReadTimeout(AudioChannel*) override {}
    void onAudioChannelError(AudioChannel*, int) override {}

    DataChannelParams mVideoParams;
    DataChannelParams mAudioParams;
    std::mutex mVideoMutex;
    std::unique_ptr<VideoChannel> mVideoChannel;
    std::mutex mAudioMutex;
    std::unique_ptr<AudioChannel> mAudioChannel;
};

} // namespace PLX

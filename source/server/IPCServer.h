#pragma once

#include "source/server/AudioChannelService.h"
#include "source/server/TCPServer.h"
#include "source/server/VideoChannelService.h"
#include "source/transport/DataChannelParams.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace PLX {

// The receiving end of the local IPC link: a TCPServer on the loopback interface that takes one video and one audio
// channel (unenciphered, from IPCClient) and forwards what arrives on them to the owner's video and audio
// listeners. A newer connection of a kind replaces the older one; channels of other kinds are closed at once. It
// has no TLS context, so command channels are refused.
//
// Threads: the owner opens and closes; channels are replaced on the TCP server's event thread; the listeners are
// called on the read thread of the connection that carries the data, each with its own mutex held, so open and
// close wait for a call in progress.
// Lock order: none of the service and listener mutexes is held with another; a replaced service is destroyed
// outside the service mutex, since its read loop reports under a listener mutex.
class IPCServer : public TCPServer,
                  private TCPServer::Listener,
                  private VideoChannelService::Listener,
                  private AudioChannelService::Listener {
public:
    class VideoListener {
    public:
        virtual ~VideoListener() = default;
        virtual void onIPCVideoConfigChanged(uint32_t codec, uint32_t width, uint32_t height) = 0;
        virtual void onIPCVideoData(uint64_t timestamp, bool keyFrame, const uint8_t* data, int length) = 0;
        virtual void onIPCVideoDataEnded() = 0;
        virtual void onIPCVideoError(int error) = 0;
        virtual void onIPCVideoAckTimeout(uint32_t serial) = 0;
        virtual void onIPCVideoAckReady(uint32_t serial) = 0;
    };

    class AudioListener {
    public:
        virtual ~AudioListener() = default;
        virtual void onIPCAudioData(uint64_t timestamp, const uint8_t* data, int length) = 0;
        virtual void onIPCAudioDataEnded() = 0;
        virtual void onIPCAudioError(int error) = 0;
    };

    // Where IPCClient connects.
    static constexpr const char* kAddress = "127.0.0.1";
    static constexpr uint16_t kPort = 8356;
    static constexpr int kVideoMaximumPacketSize = 0x200000;
    static constexpr int kAudioMaximumPacketSize = 0x40000;

    explicit IPCServer(uint16_t port = kPort);
    ~IPCServer() override;

    // Keeps the listeners (either may be null) and listens on the loopback address. 0 or the TCP server's code.
    virtual int open(VideoListener* videoListener, AudioListener* audioListener);
    // Closes the current channels, then the TCP server.
    void close() override;

    // Closes and forgets the current channel of the kind.
    virtual void releaseVideoService();
    virtual void releaseAudioService();

private:
    // Opening with a TCP-server listener of the caller's choosing is not offered.
    using TCPServer::open;

    void onTCPServerChannelCreated(TCPServer* server, std::unique_ptr<ChannelService>& channel) override;
    void onTCPServerError(TCPServer* server, int error) override;

    void onVideoChannelServiceConfigChanged(VideoChannelService* service, uint32_t codec, uint32_t width,
                                            uint32_t height, uint32_t fourth) override;
    void onVideoChannelServiceData(VideoChannelService* service, uint64_t timestamp, bool keyFrame, const uint8_t* data,
                                   int length) override;
    void onVideoChannelServiceDataEnded(VideoChannelService* service) override;
    void onVideoChannelServiceReadTimeout(VideoChannelService* service) override;
    void onVideoChannelServiceError(VideoChannelService* service, int error) override;
    void onVideoChannelServiceAckTimeout(VideoChannelService* service, uint32_t serial) override;
    void onVideoChannelServiceAckReady(VideoChannelService* service, uint32_t serial) override;

    void onAudioChannelServiceData(AudioChannelService* service, uint64_t timestamp, const uint8_t* data,
                                   int length) override;
    void onAudioChannelServiceDataEnded(AudioChannelService* service) override;
    void onAudioChannelServiceReadTimeout(AudioChannelService* service) override;
    void onAudioChannelServiceError(AudioChannelService* service, int error) override;

    // Calls report with the video (audio) listener under its mutex, when one is set.
    template <typename Report> void toVideo(Report report);
    template <typename Report> void toAudio(Report report);

    std::mutex mVideoListenerMutex;
    VideoListener* mVideoListener = nullptr;
    std::mutex mAudioListenerMutex;
    AudioListener* mAudioListener = nullptr;
    // Guards the current services and the closing mark; services are closed outside it.
    std::mutex mServiceMutex;
    std::unique_ptr<VideoChannelService> mVideoService;
    std::unique_ptr<AudioChannelService> mAudioService;
    bool mClosing = false;
    DataChannelParams mVideoParams;
    DataChannelParams mAudioParams;
};

} // namespace PLX

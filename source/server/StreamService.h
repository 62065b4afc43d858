#pragma once

#include "source/server/AudioChannelService.h"
#include "source/server/VideoChannelService.h"
#include "source/transport/StreamMessages.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace PLX {

class DataChannelService;

// The receiver's side of one stream a sender opened with "OpenStream": its description, session key and nonces,
// the video and audio channel services the sender connects for it (started with the stream's cipher parameters),
// the data listeners the host gives when the stream starts, and the stream's state, mute flag and layout. The
// stream-service manager creates and drives it; the owning client service keeps a shared reference to ask for its
// id, state and whether its channels still run.
//
// Threads: the manager's event and release threads run the life cycle (state, layout and mute are changed only
// there); the host's threads send; the channels' read loops deliver received data, holding the data listener's
// mutex, so start and stop wait for a delivery under way. close joins the channels' read loops, so it is never
// called from inside a data listener call.
// Lock order: a data listener mutex may be held when the host sends (then that kind's channel mutex); a channel's
// mutex comes before its service's own locks; the name and layout mutexes are held alone.
class StreamService : public VideoChannelService::Listener, public AudioChannelService::Listener {
public:
    enum State : int32_t {
        eStateClosed = 0,
        eStateOpened = 1,
        eStatePaused = 2,
        eStateStarted = 3,
    };

    class Listener {
    public:
        virtual ~Listener() = default;
        // A video or audio channel reported an error.
        virtual void onStreamServiceEvent(StreamService* stream, DataChannelService* channel, int code) = 0;
    };

    class VideoDataListener {
    public:
        virtual ~VideoDataListener() = default;
        virtual void onStreamServiceVideoConfigChanged(StreamService* stream, uint32_t codec, uint32_t width,
                                                       uint32_t height, uint32_t fourth) = 0;
        virtual void onStreamServiceVideoData(StreamService* stream, uint64_t timestamp, bool keyFrame,
                                              const uint8_t* data, int length) = 0;
        virtual void onStreamServiceVideoDataEnded(StreamService* stream) = 0;
        virtual void onStreamServiceVideoDataTimeout(StreamService* stream) = 0;
        virtual void onStreamServiceVideoDataError(StreamService* stream, int code) = 0;
    };

    class AudioDataListener {
    public:
        virtual ~AudioDataListener() = default;
        virtual void onStreamServiceAudioData(StreamService* stream, uint64_t timestamp, const uint8_t* data,
                                              int length) = 0;
        virtual void onStreamServiceAudioDataEnded(StreamService* stream) = 0;
        virtual void onStreamServiceAudioDataTimeout(StreamService* stream) = 0;
        virtual void onStreamServiceAudioDataError(StreamService* stream, int code) = 0;
    };

    struct LayoutRect {
        int32_t x = 0;
        int32_t y = 0;
        int32_t width = 0;
        int32_t height = 0;
    };

    static constexpr uint32_t kNoId = 0xFFFFFFFF;
    static constexpr uint32_t kMaxStreamId = 0xFFFF;
    static constexpr int kKeyLength = 32;
    static constexpr int32_t kVideoMaxPacketSize = 0x200000;
    static constexpr int32_t kAudioMaxPacketSize = 0x40000;
    static constexpr int32_t kDefaultFpsMaximum = 30;

    StreamService();
    ~StreamService() override;
    StreamService(const StreamService&) = delete;
    StreamService& operator=(const StreamService&) = delete;

    void onVideoChannelServiceConfigChanged(VideoChannelService* service, uint32_t codec, uint32_t width,
                                            uint32_t height, uint32_t fourth) override;
    void onVideoChannelServiceData(VideoChannelService* service, uint64_t timestamp, bool keyFrame, const uint8_t* data,
                                   int length) override;
    void onVideoChannelServiceDataEnded(VideoChannelService* service) override;
    void onVideoChannelServiceReadTimeout(VideoChannelService* service) override;
    void onVideoChannelServiceError(VideoChannelService* service, int error) override;
    void onVideoChannelServiceAckTimeout(VideoChannelService* service, uint32_t serial) override;
    void onVideoChannelServiceAckReady(VideoChannelService* service, uint32_t serial) override;

    // The description as "OpenStream" gave it, its TYPE and its NAME.
    virtual const OpenStreamParams* getOpenStreamParams() const { return &mParams; }
    virtual int32_t getType() const { return mParams.type; }
    virtual void setUserValue1(int32_t value) { mUserValue1 = value; }
    virtual int32_t getUserValue1() const { return mUserValue1; }
    virtual void setUserValue2(int32_t value) { mUserValue2 = value; }
    virtual int32_t getUserValue2() const { return mUserValue2; }
    virtual void setUserData(void* data) { mUserData = data; }
    virtual void* getUserData() const { return mUserData; }
    virtual uint32_t getClientId() const { return mClientId.load(); }
    virtual uint32_t getStreamId() const { return mStreamId.load(); }
    // At most 255 bytes of the text are kept (a longer one is cut); null clears the name.
    virtual void setName(const char* name);
    // A copy of the name, so that a reader on another thread never sees it half written.
    virtual std::string getName() const;
    virtual uint64_t getVideoNonce() const { return mVideoNonce; }
    virtual uint64_t getAudioNonce() const { return mAudioNonce; }

    // Takes a video or audio channel service (the stream owns it from then on; on failure the caller keeps it).
    // 0; eErrorCodeInvalid for null; eErrorCodeNotSupported for another kind; eErrorCodeBusy when one of that kind
    // is held.
    virtual int attachChannel(std::unique_ptr<DataChannelService>& channel);
    // Gives the held channel service of that kind back (its ready flag cleared); null when none or another kind.
    virtual std::unique_ptr<DataChannelService> detachChannel(int type);
    // Every channel the description asks for is held.
    virtual bool isReady() const;

    // 0; eErrorCodeInvalid for a stream id outside 1 to 65535 or a missing key or description; eErrorCodeBusy when
    // pre-opened before. Draws the stream's own nonces.
    virtual int preOpen(uint32_t clientId, uint32_t streamId, const uint8_t* key, const OpenStreamParams* params);
    // 0 (state opened, or started when a listener was set before); eErrorCodeInvalid for null.
    virtual int open(Listener* listener);
    virtual void preClose();
    // Stops, closes and destroys the channel services, and forgets the client and the listener. The destructor
    // closes too.
    virtual void close();
    virtual int32_t getState() const { return mState.load(); }

    // Starts every held channel service that is not running with the stream's parameters. 0 or the first
    // failure's code (that channel stays held, and a later call tries again).
    virtual int preStart();
    // Takes the data listeners; a null one closes that kind's channel for good. Opened or paused becomes started,
    // and sent frames are numbered from 1 again. 0.
    virtual int start(VideoDataListener* videoListener, AudioDataListener* audioListener);
    virtual void stop();
    // True without a channel of that kind; else whether its connection still reads.
    virtual bool isVideoChannelAlive();
    virtual bool isAudioChannelAlive();
    virtual void pause();
    virtual void resume();
    virtual void mute();
    virtual void unmute();
    virtual bool isMuted() const { return mMuted.load(); }
    virtual void setLayout(int32_t position, const LayoutRect& rect, int32_t numOfProjectings, int32_t fpsMaximum);
    virtual int32_t getLayoutPosition() const { return mLayoutPosition.load(); }
    virtual LayoutRect getLayoutRect() const;
    virtual int32_t getNumOfProjectings() const { return mNumOfProjectings.load(); }
    virtual int32_t getFpsMaximum() const { return mFpsMaximum.load(); }

    // One frame (flags bit 0: key frame) with the description's video codec; a new configuration goes first when
    // the codec or the size changed. 0; eErrorCodeTryAgain until the channel runs, and after a failed send until it
    // runs again; eErrorCodeNotInitialized without a channel; the send's code.
    virtual int sendVideoData(uint64_t timestamp, uint8_t flags, uint32_t width, uint32_t height, const uint8_t* data,
                              int length);
    virtual int sendAudioData(uint64_t timestamp, const uint8_t* data, int length);
    // Wall-clock milliseconds of the construction.
    virtual int64_t getCreationTime() const { return mCreationTime; }

    void onAudioChannelServiceData(AudioChannelService* service, uint64_t timestamp, const uint8_t* data,
                                   int length) override;
    void onAudioChannelServiceDataEnded(AudioChannelService* service) override;
    void onAudioChannelServiceReadTimeout(AudioChannelService* service) override;
    void onAudioChannelServiceError(AudioChannelService* service, int error) override;

private:
    // One kind of channel: the service, its ready flag, the mutex around both, and what starts it.
    template <typename Service> struct ChannelSlot {
        std::mutex mutex;
        std::unique_ptr<Service> service;
        std::atomic<bool> ready{false};
    };

    template <typename Service, typename KindListener>
    int startSlot(ChannelSlot<Service>& slot, KindListener* listener, uint64_t peerNonce, uint64_t ownNonce,
                  int32_t maximumPacketSize);
    template <typename Service> void closeSlot(ChannelSlot<Service>& slot);
    template <typename Service> bool isSlotAlive(ChannelSlot<Service>& slot);
    void reportChannelError(DataChannelService* channel, int code);
    void resetLayout();
    void logState(const char* state) const;

    Listener* mListener = nullptr;
    std::mutex mVideoListenerMutex;
    VideoDataListener* mVideoListener = nullptr;
    std::mutex mAudioListenerMutex;
    AudioDataListener* mAudioListener = nullptr;
    int32_t mUserValue1 = -1;
    int32_t mUserValue2 = -1;
    void* mUserData = nullptr;
    std::atomic<uint32_t> mClientId{kNoId};
    std::atomic<uint32_t> mStreamId{kNoId};
    OpenStreamParams mParams{};
    mutable std::mutex mNameMutex;
    uint8_t mKey[kKeyLength] = {};
    uint64_t mVideoNonce = 0;
    uint64_t mAudioNonce = 0;
    std::atomic<int32_t> mState{eStateClosed};
    std::atomic<bool> mMuted{true};
    mutable std::mutex mLayoutMutex;
    LayoutRect mLayoutRect;
    std::atomic<int32_t> mLayoutPosition{0};
    std::atomic<int32_t> mNumOfProjectings{0};
    std::atomic<int32_t> mFpsMaximum{kDefaultFpsMaximum};
    const int64_t mCreationTime;
    ChannelSlot<VideoChannelService> mVideo;
    ChannelSlot<AudioChannelService> mAudio;
};

} // namespace PLX

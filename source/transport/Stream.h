#pragma once

#include "source/transport/AudioChannel.h"
#include "source/transport/DataChannelParams.h"
#include "source/transport/StreamLayoutRect.h"
#include "source/transport/StreamMessages.h"
#include "source/transport/VideoChannel.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace PLX {

// One picture-and-sound flow between this client and one receiver. It owns at most one video and one audio data
// channel, opens them toward the receiver under the session key and the stream's nonces, passes the application's
// frames to them and what they report to the application's data listeners. OutputStream (types 1 and 4) sends,
// InputStream (types 2 and 3) receives; both behave as this base.
//
// Life: built -> preOpen (state closed, pre-opened) -> open (channels connected, state opened) -> start, pause,
// resume, stop move between opened, paused and started -> halt (closed, channels kept) or close (channels released;
// the stream may be pre-opened again).
//
// Threads: the application's sender threads send; the stream manager's thread changes the state and closes; the
// client's thread opens, resets channels and syncs clocks; the channels' read threads report events. The video
// channel mutex serialises sends, clock sync, creation and the taking away of the video channel (the audio channel
// mutex likewise), so a reset waits for a send under way and the next send finds the new channel. A released
// channel is closed outside that mutex, so a data listener called on the channel's thread may send without
// deadlocking the close that joins that thread; the set-up mutex of each kind keeps a reset and a close from
// interleaving their release and creation. The data listener mutexes keep close from clearing a listener while a
// channel thread calls it. State, muted flag and layout position are atomics written by the stream manager's
// thread.
// Lock order: a kind's set-up mutex, then its channel mutex; a data listener mutex may be held when a listener sends
// (then the channel mutex); no channel is closed with any of them held.
class Stream : public VideoChannel::Listener, public AudioChannel::Listener {
public:
    // Told of the stream's own video channel, on that channel's threads.
    class VideoDataListener {
    public:
        virtual ~VideoDataListener() = default;
        virtual void onStreamHandleVideoConnectionFailed(Stream* stream, int error) = 0;
        virtual void onStreamHandleVideoConfigChanged(Stream* stream, uint32_t codec, uint32_t width,
                                                      uint32_t height) = 0;
        // data is valid only during the call.
        virtual void onStreamHandleVideoData(Stream* stream, uint64_t timestamp, bool keyFrame, const uint8_t* data,
                                             int length) = 0;
        virtual void onStreamHandleVideoDataEnded(Stream* stream) = 0;
        // Part of the interface; the stream never calls it.
        virtual void onStreamHandleVideoDataTimeout(Stream* stream) = 0;
        virtual void onStreamHandleVideoDataError(Stream* stream, int error) = 0;
        virtual void onStreamHandleVideoDataAckReady(Stream* stream, uint32_t serial) = 0;
        virtual void onStreamHandleVideoDataAckTimeout(Stream* stream, uint32_t serial) = 0;
    };

    class AudioDataListener {
    public:
        virtual ~AudioDataListener() = default;
        virtual void onStreamHandleAudioConnectionFailed(Stream* stream, int error) = 0;
        virtual void onStreamHandleAudioData(Stream* stream, uint64_t timestamp, const uint8_t* data, int length) = 0;
        virtual void onStreamHandleAudioDataEnded(Stream* stream) = 0;
        // Part of the interface; the stream never calls it.
        virtual void onStreamHandleAudioDataTimeout(Stream* stream) = 0;
        virtual void onStreamHandleAudioDataError(Stream* stream, int error) = 0;
    };

    // Kept by open for the owner; the stream never calls it.
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void onStreamEvent(Stream* stream, int event) = 0;
    };

    enum State {
        eStreamStateClosed = 0,
        eStreamStateOpened = 1,
        eStreamStatePaused = 2,
        eStreamStateStarted = 3,
    };

    static constexpr uint32_t kNone = 0xFFFFFFFF;
    static constexpr uint32_t kMaxClientId = 0xFFFFFF;
    static constexpr uint32_t kMaxStreamId = 65535;
    static constexpr int kKeyLength = DataChannelParams::kKeyLength;
    static constexpr int kHostCapacity = 256;

    Stream();
    ~Stream() override;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    virtual void setUCID(uint32_t ucid) { mUCID = ucid; }
    virtual uint32_t getUCID() const { return mUCID; }
    virtual void setSpareNumber(uint32_t value) { mSpareNumber = value; }
    virtual uint32_t getSpareNumber() const { return mSpareNumber; }
    virtual void setSpareValue(uint64_t value) { mSpareValue = value; }
    virtual uint64_t getSpareValue() const { return mSpareValue; }
    // A null UID stores the empty text.
    virtual void setUID(const char* uid) { mUID = uid != nullptr ? uid : ""; }
    virtual const char* getUID() const { return mUID.c_str(); }
    // One owner-attached pointer: eErrorCodeBusy while one is attached.
    virtual int attachContext(void* context);
    // The attached pointer, which is forgotten.
    virtual void* detachContext();
    virtual void* getContext() const { return mContext; }
    // kNone until pre-opened (client id) or set (SID, PSID).
    virtual uint32_t getClientId() const { return mClientId.load(); }
    virtual uint32_t getStreamId() const { return mStreamId; }
    virtual uint32_t getPeerStreamId() const { return mPeerStreamId; }
    virtual const char* getName() const { return mParams.name; }
    virtual int getType() const { return mParams.type; }
    virtual const OpenStreamParams* getOpenStreamParams() const { return &mParams; }

    // Keeps the receiver's client id, the SID, a copy of the 32-byte session key and of the parameters; state
    // closed, muted. 0; eErrorCodeInvalid unless client id is 1 to kMaxClientId, SID 1 to kMaxStreamId and key and
    // parameters are given; eErrorCodeBusy when pre-opened.
    virtual int preOpen(uint32_t clientId, uint32_t streamId, const uint8_t* key, const OpenStreamParams* params);
    // Connects the video channel (unless VIDEO_CODEC is 0) and then the audio channel (unless AUDIO_CODEC is 0)
    // to host:port with the client id and the PSID as channel ids; each channel sends from the receiver's nonce of
    // its kind and receives from the stream's own. 0 (state opened); eErrorCodeInvalid without a listener;
    // eErrorCodeBusy when open; otherwise a channel's code, after the stream was closed.
    virtual int open(const char* host, uint16_t port, uint32_t peerStreamId, uint64_t videoPeerNonce,
                     uint64_t audioPeerNonce, Listener* listener, VideoDataListener* videoListener,
                     AudioDataListener* audioListener);
    // Stops a running stream and sets state closed; the channels stay.
    virtual void halt();
    // halt, releases both channels, forgets the data listeners and the client id: the stream may be pre-opened
    // again. UID, UCID, SID, parameters, key, PSID, host and context stay.
    virtual void close();

    // Ignored while closed.
    virtual void setState(int state);
    virtual int getState() const { return mState.load(); }
    // start and resume: 0, or eErrorCodeInvalid on a closed stream; starting an opened stream makes the next
    // frame's serial number 1. stop and pause change what the state table allows and report nothing.
    virtual int start();
    virtual void stop();
    virtual void pause();
    virtual int resume();
    // Part of the interface; does nothing.
    virtual void nop() {}
    // Muting changes nothing in the stream's own data path.
    virtual void mute() { mMuted = true; }
    virtual int unmute();
    virtual bool isMuted() const { return mMuted.load(); }
    // Keeps the position and, when given, a copy of the rectangle.
    virtual void setLayout(uint32_t position, const StreamLayoutRect* rect);
    virtual uint32_t getLayoutPosition() const { return mLayoutPosition.load(); }
    // The stored rectangle; written only by the stream manager's thread.
    virtual const StreamLayoutRect* getLayoutRect() const { return &mLayoutRect; }

    // One frame through the video channel, preceded by a configuration packet {VIDEO_CODEC, width, height,
    // frameRate} when those change (the application passes 0 as frameRate). 0; eErrorCodeTryAgain while the video
    // channel is being reset; eErrorCodeNotInitialized without one; otherwise the channel's code. The frame is not
    // kept: the caller drops it or tries again.
    virtual int sendVideoData(uint64_t timestamp, bool keyFrame, uint32_t width, uint32_t height, const uint8_t* data,
                              int length, uint32_t frameRate);
    // One chunk through the audio channel; the codes as for video.
    virtual int sendAudioData(uint64_t timestamp, const uint8_t* data, int length);
    // The two values as a clock-sync packet on the video channel, then on the audio channel, where they exist.
    virtual void syncClock(uint64_t first, uint64_t second);
    // Releases the channel and connects a new one with the same key and counters as open did (the receiver starts
    // its side afresh the same way); sends answer eErrorCodeTryAgain until the new channel's handshake is done.
    // 0 or the creation's code.
    virtual int resetVideoChannel();
    virtual int resetAudioChannel();

    void onVideoChannelHandshakeFailed(VideoChannel* channel, int error) override;
    void onVideoChannelHandshakeDone(VideoChannel* channel) override;
    void onVideoChannelConnectionFailed(VideoChannel* channel, int error) override;
    void onVideoChannelConnected(VideoChannel* channel) override;
    void onVideoChannelDisconnected(VideoChannel* channel) override;
    void onVideoChannelConfigChanged(VideoChannel* channel, uint32_t codec, uint32_t width, uint32_t height) override;
    void onVideoChannelData(VideoChannel* channel, uint64_t timestamp, bool keyFrame, const uint8_t* data,
                            int length) override;
    void onVideoChannelDataEnded(VideoChannel* channel) override;
    void onVideoChannelReadTimeout(VideoChannel* channel) override;
    void onVideoChannelError(VideoChannel* channel, int error) override;
    void onVideoChannelAckTimeout(VideoChannel* channel, uint32_t serial) override;
    void onVideoChannelAckReady(VideoChannel* channel, uint32_t serial) override;

    void onAudioChannelHandshakeFailed(AudioChannel* channel, int error) override;
    void onAudioChannelHandshakeDone(AudioChannel* channel) override;
    void onAudioChannelConnectionFailed(AudioChannel* channel, int error) override;
    void onAudioChannelConnected(AudioChannel* channel) override;
    void onAudioChannelDisconnected(AudioChannel* channel) override;
    void onAudioChannelData(AudioChannel* channel, uint64_t timestamp, const uint8_t* data, int length) override;
    void onAudioChannelDataEnded(AudioChannel* channel) override;
    void onAudioChannelReadTimeout(AudioChannel* channel) override;
    void onAudioChannelError(AudioChannel* channel, int error) override;

private:
    int createVideoChannel();
    int createAudioChannel();
    void releaseVideoChannel();
    void releaseAudioChannel();
    // Calls the video (audio) data listener under its mutex when one is set; false when none is.
    template <typename Call> bool toVideoListener(Call call);
    template <typename Call> bool toAudioListener(Call call);

    Listener* mListener = nullptr;
    VideoDataListener* mVideoListener = nullptr;
    std::mutex mVideoListenerMutex;
    AudioDataListener* mAudioListener = nullptr;
    std::mutex mAudioListenerMutex;
    std::string mUID;
    uint32_t mUCID = kNone;
    uint32_t mSpareNumber = kNone;
    uint64_t mSpareValue = 0;
    std::atomic<uint32_t> mClientId{kNone};
    uint32_t mStreamId = kNone;
    OpenStreamParams mParams{};
    uint8_t mKey[kKeyLength] = {};
    uint32_t mPeerStreamId = kNone;
    uint64_t mVideoPeerNonce = 0;
    uint64_t mAudioPeerNonce = 0;
    std::atomic<int> mState{eStreamStateClosed};
    std::atomic<bool> mMuted{true};
    StreamLayoutRect mLayoutRect;
    std::atomic<uint32_t> mLayoutPosition{0};
    char mHost[kHostCapacity] = {};
    uint16_t mPort = 0;
    // Held around the release and creation of a channel (before the channel mutex, never by a channel's thread).
    std::mutex mVideoSetupMutex;
    std::mutex mAudioSetupMutex;
    std::unique_ptr<VideoChannel> mVideoChannel;
    std::mutex mVideoChannelMutex;
    DataChannelParams mVideoChannelParams;
    std::atomic<bool> mVideoReady{true};
    std::unique_ptr<AudioChannel> mAudioChannel;
    std::mutex mAudioChannelMutex;
    DataChannelParams mAudioChannelParams;
    std::atomic<bool> mAudioReady{true};
    void* mContext = nullptr;
};

} // namespace PLX

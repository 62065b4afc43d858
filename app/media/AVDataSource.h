#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "app/media/AVDataSourceConfig.h"
#include "app/media/AVDataSourceListener.h"
#include "app/media/AudioCaptureConfig.h"
#include "app/media/AudioPacketAvailableDelegate.h"
#include "app/media/VideoCaptureConfig.h"
#include "app/media/VideoCaptureDelegate.h"
#include "app/media/VideoEncoderConfig.h"
#include "app/media/VideoEncoderDelegate.h"
#include "platform/codec/MediaClock.h"
#include "platform/codec/PixelBuffer.h"
#include "platform/dispatch/Queue.h"
#include "source/Utils/SemaphoreMutex.h"

namespace media {

class AudioCaptureAU;

// One projected picture and its sound: a picture capturer (a display or a window), an H.264 encoder and the shared
// sound capture. Every encoded frame and every sound buffer is copied once into a pooled block (factory 0 for
// video, 1 for sound) whose reference count is the number of listeners, and handed to each listener in
// registration order. On a still display the newest picture is encoded again every half second (every fifth
// repeat a key frame) so receivers keep getting frames; a shared window that changes size gets a new encoder, and so
// does a display whose pictures change size (its mode changed): at the new size, or at the split size of the new
// size when the split size was asked for. The first frame of a new encoder is a key frame with its parameter sets.
//
// Made with create(): the capturer's and the encoder's callbacks hold the unit weakly, and the sound capture holds
// it as a listener while one of its streams sends sound. Destroying the unit closes it, sound included. Lock order:
// mAudioMutex, then mTimerMutex or the sound capture's own locks.
class AVDataSource : public AudioPacketAvailableDelegate, public std::enable_shared_from_this<AVDataSource> {
public:
    static constexpr int32_t kDefaultFps = 30;
    static constexpr int32_t kDefaultBitRate = 10485760;
    static constexpr int32_t kDefaultSampleRate = 44100;
    static constexpr int32_t kDefaultBitsPerSample = 16;
    static constexpr int32_t kFrameBufferSize = 2097152;
    static constexpr int32_t kKeyFrameInterval = 30;
    static constexpr int32_t kProfileLevel = 2;
    static constexpr int kIdleCheckMs = 500;
    // How far a repeated picture's time and duration move on (nanosecond scale, about half a second).
    static constexpr int64_t kRepeatTimeStep = 499995300;
    static constexpr int64_t kRepeatDurationStep = 21;
    static constexpr int32_t kRepeatKeyFrameEvery = 5;
    static constexpr int32_t kSplitHeight = 720;

    static std::shared_ptr<AVDataSource> create();
    ~AVDataSource() override;
    AVDataSource(const AVDataSource&) = delete;
    AVDataSource& operator=(const AVDataSource&) = delete;

    // 0; eErrorCodeBusy when open; eErrorCodeInvalid for sound without a picture; the picture capturer's or the
    // encoder's code (the unit is closed again). Sound that cannot be opened leaves the unit without sound.
    int32_t open(const AVDataSourceConfig& config);
    // Stops, drops every listener, closes the capturer and the encoder; the shared sound capture is closed only
    // with closeAudio (it ends only when no other unit listens).
    void close(bool closeAudio);
    // 0, eErrorCodeNotInitialized without a capturer, or the picture capturer's code. A unit that is started
    // already re-delivers its last picture for the stream that just joined.
    int32_t start(bool startPaused);
    void stop();
    void pause();
    void resume();
    void mute();
    void unmute();
    bool isAudioMuted() const { return mAudioMuteOnFlag.load(); }
    // The next encoded picture is a key frame.
    void focreKeyFrame();
    // Re-creates the encoder at the full stream size, or at the split stream size scaled to 720 lines, unless it
    // has that height already. 0, or eErrorCodeNotInitialized without a capturer or an encoder.
    int32_t resetEncoderWithNewFrame(bool fullSize);
    // The same, asked for from any thread and run on the unit's own serial queue "encoderReset", never on the
    // caller's (the receiver's layout changes come on a session's thread, and re-creating an encoder takes a
    // while). A reset still waiting when a newer one is asked for becomes that one: the last size asked for wins,
    // and a receiver that changes its layout faster than encoders are made costs one re-creation at a time.
    void requestEncoderReset(bool fullSize);
    // Called with the encoder lock held; 0 or the encoder's code, after which pictures are dropped until a
    // re-initialisation succeeds.
    int32_t reinitializeEncoderWithWidth(int32_t width, int32_t height);
    void reinitializeAudio();
    // Opens the sound that a stream sends but that could not be opened then (no loopback device yet), and starts
    // it when the unit runs; nothing for a unit with sound, without sound asked for, or whose streams send none.
    void openMissingAudio();
    // One of the unit's streams begins (true) or ends (false) sending sound. The shared sound capture, and with it
    // the system's switch to the loopback device, is open while at least one does: the user's own devices stay in
    // place while nothing is sent (no stream started, every one stopped, paused or muted, or showing a window).
    void sourceSendsSound(const AVDataSourceListener* listener, bool sends);

    void regDataSourceListener(const std::shared_ptr<AVDataSourceListener>& listener);
    void unregDataSourceListener(const AVDataSourceListener* listener);
    void unregAllDataSourceListeners();
    bool isThereNoAnyDataSourceListener();

    void startFPSTimer();
    void stopFPSTimer();
    // The idle check, on the main thread: repeats the newest picture when none was encoded since the last check.
    void checkFPS();

    // AudioPacketAvailableDelegate: one captured sound buffer.
    void audioCaptureAU(AudioCaptureAU* capturer, const uint8_t* data, int32_t dataSize, int32_t numSamples,
                        uint32_t flags, uint64_t timestamp) override;

    int32_t videoWidth() const { return mVideoWidth.load(); }
    int32_t videoHeight() const { return mVideoHeight.load(); }
    int32_t videoType() const { return mVideoType.load(); }
    int32_t videoIndex() const { return mVideoIndex.load(); }
    int32_t audioType() const { return mAudioType.load(); }
    int32_t audioSampleRate() const { return mAudioSampleRate.load(); }
    int32_t audioNumOfChannels() const { return mAudioNumOfChannels.load(); }
    int32_t audioBitsPerSample() const { return mAudioBitsPerSample.load(); }

private:
    AVDataSource();

    void loadVideoCaptureConfigDefault();
    void loadAudioCaptureConfigDefault();
    void loadVideoEncoderConfigDefault();
    int32_t checkConfig(const AVDataSourceConfig& config) const;
    int32_t openVideo(const VideoSourceConfig& config);
    int32_t openAudio(const AudioSourceConfig& config);
    // Opens the shared sound capture as open asked for, and starts it when the unit runs; with mAudioMutex held.
    int32_t openAudioCapture();
    // Makes and opens an encoder at the configured size; 0 or its code, leaving no encoder on failure.
    int32_t createEncoder();
    // The encoder size for the split stream size: scaled to 720 lines, even.
    static std::pair<int32_t, int32_t> splitEncoderSize(double splitWidth, double splitHeight);

    void onVideoFrame(const std::shared_ptr<platform::codec::PixelBuffer>& picture,
                      const platform::codec::MediaTime& time, const platform::codec::MediaTime& duration,
                      uint32_t flags);
    void onEncodedFrame(const uint8_t* data, int32_t size, int32_t width, int32_t height, uint32_t flags,
                        uint64_t timestamp);
    void onCaptureError(int32_t code);
    // Tells every listener registered now about an error, each on the main thread.
    void reportError(int32_t code);
    void repeatNewestFrame();
    void deliverVideo(const std::shared_ptr<PLX::MemoryBlock>& block);
    void deliverAudio(const std::shared_ptr<PLX::MemoryBlock>& block);

    VideoCaptureConfig mVideoCaptureConfig;
    AudioCaptureConfig mAudioCaptureConfig;
    VideoEncoderConfig mVideoEncoderConfig;
    std::unique_ptr<VideoCaptureDelegate> mVideoCapture;
    // The shared sound capture while this unit listens to it, and the streams that send sound; guarded by
    // mAudioMutex.
    std::mutex mAudioMutex;
    AudioCaptureAU* mAudioCapture = nullptr;
    std::vector<const AVDataSourceListener*> mSoundSenders;
    std::unique_ptr<VideoEncoderDelegate> mVideoEncoder;

    std::atomic<bool> mStarted{false};
    std::atomic<bool> mVideoCapturePauseFlag{false};
    std::atomic<bool> mAudioCapturePauseFlag{false};
    std::atomic<bool> mForceKeyFrameFlag{false};
    std::atomic<bool> mAudioMuteOnFlag{true};
    // Captured pictures waiting for mVideoEncoderMutex, which a still picture's repeat holds while it is encoded:
    // the encoder asks, and its repeat gives way to them.
    std::atomic<int> mPicturesWaiting{0};
    // A re-initialisation failed: the next picture tries again, a window's at its own size, a display's at the size
    // last asked for. Guarded by mVideoEncoderMutex.
    bool mEncoderReinitPending = false;
    // The size of the display's last picture, to see a change of mode; and whether the encoder was asked for the
    // split size (720 lines). Guarded by mVideoEncoderMutex.
    int32_t mPictureWidth = -1;
    int32_t mPictureHeight = -1;
    bool mSplitEncoderSize = false;

    std::vector<std::shared_ptr<AVDataSourceListener>> mDataSourceListenerList;
    PLX::SemaphoreMutex mDataSourceListenerListMutex;
    PLX::SemaphoreMutex mVideoEncoderMutex;
    PLX::SemaphoreMutex mFpsCountMutex;
    PLX::SemaphoreMutex mTimerMutex;

    // The running idle check; it ticks while this token lives and stays set.
    std::shared_ptr<std::atomic<bool>> mFpsDetectTimer;
    std::shared_ptr<platform::codec::PixelBuffer> mNewestCapturedFrame;
    platform::codec::MediaTime mNewestTimeStamp;
    platform::codec::MediaTime mNewestDuration;
    int32_t mFramePerSecond = 0;
    int32_t mLocalSentFrameCount = 0;
    platform::dispatch::Queue mLocalFrameSerialQueue;
    // The reset asked for and not yet begun (requestEncoderReset): whether one waits on the queue, and its size.
    std::mutex mResetMutex;
    bool mResetWaiting = false;
    bool mResetFullSize = false;
    platform::dispatch::Queue mEncoderResetQueue;

    std::atomic<int32_t> mVideoWidth{-1};
    std::atomic<int32_t> mVideoHeight{-1};
    std::atomic<int32_t> mVideoType{0};
    std::atomic<int32_t> mVideoIndex{-1};
    std::atomic<int32_t> mAudioType{0};
    std::atomic<int32_t> mAudioSampleRate{-1};
    std::atomic<int32_t> mAudioNumOfChannels{-1};
    std::atomic<int32_t> mAudioBitsPerSample{-1};
};

} // namespace media

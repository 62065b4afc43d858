#include "app/media/AVDataSource.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <tuple>

#include "app/media/AudioCaptureAU.h"
#include "app/media/LoggedStep.h"
#include "app/media/ScreenCaptureCG.h"
#include "app/media/SourceProvider.h"
#include "app/media/VideoEncoderH264.h"
#include "app/media/WindowCapture.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/LogRateLimit.h"
#include "source/Utils/Logger.h"
#include "source/Utils/MemoryBlockFactory.h"

namespace media {

namespace {

PLX::Logger& logger() {
    return PLX::Logger::getInstance();
}

constexpr int kInfo = PLX::Logger::kLevelInfo;
constexpr int kError = PLX::Logger::kLevelError;
constexpr int kWarning = PLX::Logger::kLevelWarning;

// Copies one buffer into a block of the factory; null (with the log line) when no block can be had.
std::shared_ptr<PLX::MemoryBlock> copyIntoBlock(int factoryIndex, const uint8_t* data, int32_t size,
                                                const char* insufficientFormat) {
    PLX::MemoryBlockFactory* factory = PLX::MemoryBlockFactory::SharedInstance(factoryIndex);
    std::shared_ptr<PLX::MemoryBlock> block = factory != nullptr ? factory->acquire(size) : nullptr;
    if (!block || block->memory() == nullptr) {
        logger().log(kError, insufficientFormat, size);
        return nullptr;
    }
    std::memcpy(block->memory(), data, static_cast<size_t>(size));
    block->setSize(size);
    return block;
}

} // namespace

std::shared_ptr<AVDataSource> AVDataSource::create() {
    return std::shared_ptr<AVDataSource>(new AVDataSource());
}

AVDataSource::AVDataSource()
    : mLocalFrameSerialQueue(platform::dispatch::Queue::serial("localFrame")),
      mEncoderResetQueue(platform::dispatch::Queue::serial("encoderReset")) {
    PLX::MemoryBlockFactory::SharedInstance(PLX::MemoryBlockFactory::kVideo);
    PLX::MemoryBlockFactory::SharedInstance(PLX::MemoryBlockFactory::kAudio);
}

AVDataSource::~AVDataSource() {
    close(true);
}

void AVDataSource::loadVideoCaptureConfigDefault() {
    const int32_t type = mVideoCaptureConfig.type;
    mVideoCaptureConfig = VideoCaptureConfig{};
    mVideoCaptureConfig.type = type;
    mVideoCaptureConfig.index = -1;
    mVideoCaptureConfig.pixelFormat = VideoCaptureConfig::kPixelFormatBGRA;
    mVideoCaptureConfig.fps = kDefaultFps;
    mVideoCaptureConfig.bitRate = kDefaultBitRate;
    mVideoCaptureConfig.keepAspectRatio = true;
    mVideoCaptureConfig.cursor = true;
    mVideoCaptureConfig.mouseClick = true;
}

void AVDataSource::loadAudioCaptureConfigDefault() {
    mAudioCaptureConfig = AudioCaptureConfig{};
    mAudioCaptureConfig.source = AudioCaptureConfig::kSourceLoopback;
    mAudioCaptureConfig.sampleRate = kDefaultSampleRate;
    mAudioCaptureConfig.numOfChannels = 1;
    mAudioCaptureConfig.bitsPerSample = kDefaultBitsPerSample;
    mAudioCaptureConfig.formatFlags = 0xC;
}

void AVDataSource::loadVideoEncoderConfigDefault() {
    mVideoEncoderConfig = VideoEncoderConfig{};
    mVideoEncoderConfig.pixelFormat = VideoEncoderConfig::kPixelFormatBGRA;
    mVideoEncoderConfig.profileLevel = kProfileLevel;
    mVideoEncoderConfig.keyFrameInterval = kKeyFrameInterval;
    mVideoEncoderConfig.expectedFrameRate = kDefaultFps;
    mVideoEncoderConfig.bitRate = kDefaultBitRate;
    mVideoEncoderConfig.frameBufferSize = kFrameBufferSize;
}

int32_t AVDataSource::checkConfig(const AVDataSourceConfig& config) const {
    if (config.video.type == 0 && config.audio.type != 0) {
        return PLX::eErrorCodeInvalid;
    }
    return PLX::eErrorCodeSuccess;
}

int32_t AVDataSource::open(const AVDataSourceConfig& config) {
    if (mVideoType != 0 || mAudioType != 0) {
        return PLX::eErrorCodeBusy;
    }
    logger().log(kInfo, "AVDataSource: %p OPENING...", static_cast<void*>(this));
    int32_t result = checkConfig(config);
    if (result == PLX::eErrorCodeSuccess) {
        loadVideoCaptureConfigDefault();
        loadAudioCaptureConfigDefault();
        loadVideoEncoderConfigDefault();
        if (config.video.type != 0) {
            result = openVideo(config.video);
        }
        if (result == PLX::eErrorCodeSuccess && config.audio.type != 0) {
            openAudio(config.audio);
        }
    }
    if (result != PLX::eErrorCodeSuccess) {
        logger().log(kError, "AVDataSource: %p OPEN FAILED. (%d)", static_cast<void*>(this), result);
        // Only this unit's own picture is undone: the shared sound capture serves other units too.
        close(false);
        return result;
    }
    logger().log(kInfo, "AVDataSource: %p OPENED.", static_cast<void*>(this));
    return result;
}

int32_t AVDataSource::createEncoder() {
    mVideoEncoder = std::make_unique<VideoEncoderH264>();
    std::weak_ptr<AVDataSource> weak = weak_from_this();
    mVideoEncoderConfig.handler = [weak](const uint8_t* data, int32_t size, int32_t width, int32_t height,
                                         uint32_t flags, uint64_t timestamp) {
        if (auto self = weak.lock()) {
            self->onEncodedFrame(data, size, width, height, flags, timestamp);
        }
    };
    mVideoEncoderConfig.pictureWaiting = [weak] {
        const auto self = weak.lock();
        return self && self->mPicturesWaiting.load() > 0;
    };
    const int32_t result = mVideoEncoder->open(mVideoEncoderConfig);
    if (result != PLX::eErrorCodeSuccess) {
        logger().log(kError, "AVDataSource: OPEN VIDEO ENCODER FAILED. (%d)", result);
        mVideoEncoder.reset();
    }
    return result;
}

int32_t AVDataSource::openVideo(const VideoSourceConfig& config) {
    logger().log(kInfo, "AVDataSource: OPENING VIDEO (TYPE=%d)...", config.type);
    if (config.type == VideoCaptureConfig::kTypeDisplay) {
        mVideoCapture = std::make_unique<ScreenCaptureCG>();
    } else {
        mVideoCapture = std::make_unique<WindowCapture>();
    }
    mVideoCaptureConfig.index = config.index;
    mVideoCaptureConfig.type = config.type;
    mVideoCaptureConfig.outputWidthMax = std::max(config.outputWidthMax, 0);
    mVideoCaptureConfig.outputHeightMax = std::max(config.outputHeightMax, 0);
    mVideoCaptureConfig.outputWidth = std::max(config.outputWidth, 0);
    mVideoCaptureConfig.outputHeight = std::max(config.outputHeight, 0);
    mVideoCaptureConfig.fps = config.fps > 0 ? config.fps : kDefaultFps;
    mVideoCaptureConfig.bitRate = config.bitRate > 0 ? config.bitRate : kDefaultBitRate;
    mVideoWidth = -1;
    mVideoHeight = -1;

    std::weak_ptr<AVDataSource> weak = weak_from_this();
    mVideoCaptureConfig.videoHandler = [weak](const std::shared_ptr<platform::codec::PixelBuffer>& picture,
                                              const platform::codec::MediaTime& time,
                                              const platform::codec::MediaTime& duration, uint32_t flags, bool) {
        if (auto self = weak.lock()) {
            self->onVideoFrame(picture, time, duration, flags);
        }
    };
    mVideoCaptureConfig.mouseCursorHandler = [](const std::shared_ptr<platform::codec::PixelBuffer>&,
                                                const platform::codec::MediaTime&, const platform::codec::MediaTime&,
                                                uint32_t) {};
    mVideoCaptureConfig.errorHandler = [weak](int32_t code) {
        if (auto self = weak.lock()) {
            self->onCaptureError(code);
        }
    };

    int32_t result = mVideoCapture->open(mVideoCaptureConfig);
    if (result != PLX::eErrorCodeSuccess) {
        logger().log(kError, "AVDataSource: OPEN VIDEO CAPTURE FAILED. (%d)", result);
    } else {
        const VideoCaptureConfig& completed = mVideoCapture->config();
        mVideoEncoderConfig.pixelFormat = completed.pixelFormat;
        mVideoEncoderConfig.width = completed.outputWidth;
        mVideoEncoderConfig.height = completed.outputHeight;
        mVideoEncoderConfig.bitRate = mVideoCaptureConfig.bitRate;
        std::lock_guard<PLX::SemaphoreMutex> lock(mVideoEncoderMutex);
        result = createEncoder();
    }
    if (result != PLX::eErrorCodeSuccess) {
        logger().log(kError, "AVDataSource: OPEN VIDEO (TYPE=%d) FAILED.", config.type);
        mVideoCapture->close();
        mVideoCapture.reset();
        std::lock_guard<PLX::SemaphoreMutex> lock(mVideoEncoderMutex);
        mVideoEncoder.reset();
        return result;
    }
    mVideoType = config.type;
    mVideoIndex = config.index;
    mVideoWidth = mVideoCapture->config().outputWidth;
    mVideoHeight = mVideoCapture->config().outputHeight;
    {
        // The encoder's size: a display's first picture of another size (its mode changed before the start) gets
        // a new encoder too.
        std::lock_guard<PLX::SemaphoreMutex> lock(mVideoEncoderMutex);
        mPictureWidth = mVideoWidth;
        mPictureHeight = mVideoHeight;
    }
    logger().log(kInfo, "AVDataSource: VIDEO (TYPE=%d) OPENED.", config.type);
    return PLX::eErrorCodeSuccess;
}

// The sound is only asked for here: the shared capture opens, and takes the system's sound, while one of this
// unit's streams sends sound (sourceSendsSound).
int32_t AVDataSource::openAudio(const AudioSourceConfig& config) {
    if (config.type < 1 || config.type > 3) {
        logger().log(kWarning, "AVDataSource: OPEN AUDIO (TYPE=%d) FAILED (%d), CONTINUING WITHOUT AUDIO.", config.type,
                     PLX::eErrorCodeNotImplemented);
        return PLX::eErrorCodeSuccess;
    }
    mAudioCaptureConfig.source = config.type == 2   ? AudioCaptureConfig::kSourceMicrophone
                                 : config.type == 3 ? AudioCaptureConfig::kSourceLoopback
                                                    : AudioCaptureConfig::kSourceLoopbackOrMicrophone;
    mAudioCaptureConfig.sampleRate = config.sampleRate < 1 ? kDefaultSampleRate : config.sampleRate;
    mAudioCaptureConfig.numOfChannels = config.numOfChannels < 2 ? 1 : config.numOfChannels;
    mAudioCaptureConfig.bitsPerSample = config.bitsPerSample < 1 ? kDefaultBitsPerSample : config.bitsPerSample;
    const AudioCaptureConfig& before = AudioCaptureAU::sharedInstance().config();
    mAudioType = config.type;
    mAudioSampleRate = before.sampleRate;
    mAudioNumOfChannels = before.numOfChannels;
    mAudioBitsPerSample = before.bitsPerSample;
    return PLX::eErrorCodeSuccess;
}

int32_t AVDataSource::openAudioCapture() {
    const int32_t type = mAudioType;
    logger().log(kInfo, "AVDataSource: OPENING AUDIO (TYPE=%d)...", type);
    mAudioCapture = &AudioCaptureAU::sharedInstance();
    mAudioCapture->addDelegate(shared_from_this());
    const int32_t result = mAudioCapture->open(mAudioCaptureConfig);
    if (result == PLX::eErrorCodeSuccess || result == PLX::eErrorCodeBusy) {
        logger().log(kInfo, "AVDataSource: AUDIO (TYPE=%d) OPENED.", type);
        if (mStarted) {
            const int32_t started = mAudioCapture->start();
            if (started != PLX::eErrorCodeSuccess) {
                logger().log(kWarning, "AVDataSource: AUDIO START FAILED (%d), CONTINUING WITHOUT AUDIO.", started);
            }
        }
        return result;
    }
    logger().log(kError, "AVDataSource: OPEN AUDIO CAPTURE FAILED. (%d)", result);
    logger().log(kWarning, "AVDataSource: OPEN AUDIO (TYPE=%d) FAILED (%d), CONTINUING WITHOUT AUDIO.", type, result);
    mAudioCapture->removeDelegate(this);
    mAudioCapture->close(true);
    mAudioCapture = nullptr;
    return result;
}

void AVDataSource::sourceSendsSound(const AVDataSourceListener* listener, bool sends) {
    std::lock_guard<std::mutex> lock(mAudioMutex);
    const auto found = std::find(mSoundSenders.begin(), mSoundSenders.end(), listener);
    if (sends && found == mSoundSenders.end()) {
        mSoundSenders.push_back(listener);
    } else if (!sends && found != mSoundSenders.end()) {
        mSoundSenders.erase(found);
    }
    if (!mSoundSenders.empty() && mAudioCapture == nullptr && mAudioType != 0) {
        openAudioCapture();
    } else if (mSoundSenders.empty() && mAudioCapture != nullptr) {
        // The capture ends with its last listener, and a second later the user's devices are back.
        logger().log(kInfo, "AVDataSource: %p SENDS NO SOUND, LEAVING THE AUDIO CAPTURE.", static_cast<void*>(this));
        mAudioCapture->removeDelegate(this);
        mAudioCapture = nullptr;
    }
}

int32_t AVDataSource::start(bool startPaused) {
    logger().log(kInfo, "AVDataSource: %p STARTING...", static_cast<void*>(this));
    // The sound capture a stream opens meanwhile sees the unit either not yet started (and is started here) or
    // started (and starts itself).
    std::lock_guard<std::mutex> audioLock(mAudioMutex);
    if (!mVideoCapture && mAudioCapture == nullptr) {
        logger().log(kError, "AVDataSource: %p START FAILED. (%d)", static_cast<void*>(this),
                     PLX::eErrorCodeNotInitialized);
        return PLX::eErrorCodeNotInitialized;
    }
    mVideoCapturePauseFlag = startPaused;
    mAudioCapturePauseFlag = startPaused;
    if (mStarted) {
        if (mVideoCapture) {
            mVideoCapture->insertLastImageIfNeed();
        }
        logger().log(kInfo, "AVDataSource: %p STARTED.", static_cast<void*>(this));
        return PLX::eErrorCodeSuccess;
    }
    if (mVideoCapture) {
        const int32_t result = mVideoCapture->start();
        if (result != PLX::eErrorCodeSuccess) {
            logger().log(kError, "AVDataSource: VIDEO START FAILED. (%d)", result);
            logger().log(kError, "AVDataSource: %p START FAILED. (%d)", static_cast<void*>(this), result);
            if (mAudioCapture != nullptr) {
                mAudioCapture->stop();
            }
            mVideoCapture->stop();
            return result;
        }
    }
    if (mAudioCapture != nullptr) {
        const int32_t result = mAudioCapture->start();
        if (result != PLX::eErrorCodeSuccess) {
            logger().log(kWarning, "AVDataSource: AUDIO START FAILED (%d), CONTINUING WITHOUT AUDIO.", result);
        }
    }
    mStarted = true;
    mAudioCapturePauseFlag = false;
    logger().log(kInfo, "AVDataSource: %p STARTED.", static_cast<void*>(this));
    // The idle check repeats the last picture when none came for a while: a still display's, and a window's while
    // the window is away (minimised, on another desktop), so that the stream goes on.
    startFPSTimer();
    return PLX::eErrorCodeSuccess;
}

void AVDataSource::stop() {
    LoggedStep::run("AVDataSource", this, "STOPPING", "STOPPED", [this] {
        if (mVideoCapture) {
            mVideoCapture->stop();
        }
        mAudioCapturePauseFlag = true;
    });
}

void AVDataSource::pause() {
    LoggedStep::run("AVDataSource", this, "PAUSING", "PAUSED", [this] {
        if (mVideoCapture) {
            mVideoCapture->pause();
        }
        mVideoCapturePauseFlag = true;
        mAudioCapturePauseFlag = true;
    });
}

void AVDataSource::resume() {
    LoggedStep::run("AVDataSource", this, "RESUMING", "RESUMED", [this] {
        mVideoCapturePauseFlag = false;
        mAudioCapturePauseFlag = false;
        if (mVideoCapture) {
            mVideoCapture->resume();
        }
    });
}

void AVDataSource::mute() {
    LoggedStep::run("AVDataSource", this, "MUTING", "MUTED", [this] { mAudioMuteOnFlag = true; });
}

void AVDataSource::unmute() {
    LoggedStep::run("AVDataSource", this, "UNMUTING", "UNMUTED", [this] { mAudioMuteOnFlag = false; });
}

void AVDataSource::focreKeyFrame() {
    mForceKeyFrameFlag = true;
}

void AVDataSource::close(bool closeAudio) {
    logger().log(kInfo, "AVDataSource: %p CLOSING...", static_cast<void*>(this));
    stop();
    unregAllDataSourceListeners();
    mStarted = false;
    if (mVideoCapture) {
        mVideoCapture->close();
        mVideoCapture.reset();
    }
    {
        std::lock_guard<std::mutex> lock(mAudioMutex);
        mSoundSenders.clear();
        if (mAudioCapture != nullptr) {
            mAudioCapture->removeDelegate(this);
            if (closeAudio) {
                mAudioCapture->close(true);
            }
            mAudioCapture = nullptr;
        }
        mAudioType = 0;
    }
    {
        std::lock_guard<PLX::SemaphoreMutex> lock(mVideoEncoderMutex);
        if (mVideoEncoder) {
            mVideoEncoder->close();
            mVideoEncoder.reset();
        }
        mEncoderReinitPending = false;
        mPictureWidth = -1;
        mPictureHeight = -1;
        mSplitEncoderSize = false;
    }
    {
        std::lock_guard<PLX::SemaphoreMutex> lock(mFpsCountMutex);
        mNewestCapturedFrame.reset();
    }
    mVideoCapturePauseFlag = false;
    mAudioCapturePauseFlag = false;
    mForceKeyFrameFlag = false;
    mAudioMuteOnFlag = true;
    mVideoWidth = -1;
    mVideoHeight = -1;
    mVideoType = 0;
    mVideoIndex = -1;
    mAudioSampleRate = -1;
    mAudioNumOfChannels = -1;
    mAudioBitsPerSample = -1;
    logger().log(kInfo, "AVDataSource: %p CLOSED.", static_cast<void*>(this));
}

void AVDataSource::onVideoFrame(const std::shared_ptr<platform::codec::PixelBuffer>& picture,
                                const platform::codec::MediaTime& time, const platform::codec::MediaTime& duration,
                                uint32_t flags) {
    ++mPicturesWaiting;
    std::lock_guard<PLX::SemaphoreMutex> lock(mVideoEncoderMutex);
    --mPicturesWaiting;
    if (!mVideoEncoder && !mEncoderReinitPending) {
        return;
    }
    if (mVideoCapturePauseFlag) {
        mForceKeyFrameFlag = true;
        return;
    }
    const int32_t width = picture->width();
    const int32_t height = picture->height();
    if (mVideoWidth < 1 || mVideoHeight < 1) {
        mVideoWidth = width;
        mVideoHeight = height;
    }
    const bool resized = width != mVideoWidth || height != mVideoHeight;
    const bool displayResized = mVideoCaptureConfig.type == VideoCaptureConfig::kTypeDisplay && mPictureWidth > 0 &&
                                (width != mPictureWidth || height != mPictureHeight);
    mPictureWidth = width;
    mPictureHeight = height;
    if (displayResized) {
        // The display's mode changed: the receivers get a key frame of the new size (and, from the stream, a
        // configuration packet with it).
        int32_t encoderWidth = width;
        int32_t encoderHeight = height;
        if (mSplitEncoderSize) {
            const StreamSize split =
                SourceProvider::splitStreamSizeFor({static_cast<double>(width), static_cast<double>(height)});
            std::tie(encoderWidth, encoderHeight) = splitEncoderSize(split.width, split.height);
        }
        mVideoWidth = encoderWidth;
        mVideoHeight = encoderHeight;
        if (reinitializeEncoderWithWidth(encoderWidth, encoderHeight) != PLX::eErrorCodeSuccess) {
            return;
        }
    } else if (mVideoCaptureConfig.type == VideoCaptureConfig::kTypeWindow && (resized || mEncoderReinitPending)) {
        mVideoWidth = width;
        mVideoHeight = height;
        if (reinitializeEncoderWithWidth(width, height) != PLX::eErrorCodeSuccess) {
            return;
        }
    } else if (mEncoderReinitPending &&
               reinitializeEncoderWithWidth(mVideoEncoderConfig.width, mVideoEncoderConfig.height) !=
                   PLX::eErrorCodeSuccess) {
        // A display's encoder keeps the size it was last asked for; the encoder scales the pictures to it.
        return;
    }
    if (!mVideoEncoder) {
        return;
    }
    const bool keyFrame = (flags & VideoCaptureConfig::kFrameFlagKeyFrame) != 0 || mForceKeyFrameFlag.exchange(false);
    {
        std::lock_guard<PLX::SemaphoreMutex> fpsLock(mFpsCountMutex);
        ++mFramePerSecond;
        mNewestCapturedFrame = picture;
        mNewestTimeStamp = time;
        mNewestDuration = duration;
    }
    mVideoEncoder->encode(picture, time, duration, keyFrame ? VideoEncoderConfig::kFrameFlagKeyFrame : 0);
}

int32_t AVDataSource::reinitializeEncoderWithWidth(int32_t width, int32_t height) {
    logger().log(kInfo, "AVDataSource: REINITIALIZE ENCODER (%dx%d)...", width, height);
    if (mVideoEncoder) {
        mVideoEncoder->close();
        mVideoEncoder.reset();
    }
    mVideoEncoderConfig.width = width;
    mVideoEncoderConfig.height = height;
    const int32_t result = createEncoder();
    if (result != PLX::eErrorCodeSuccess) {
        logger().log(kError, "AVDataSource: REINITIALIZE ENCODER (%dx%d) FAILED. (%d)", width, height, result);
        // Listeners learn once that the picture has stopped; every next picture tries again.
        if (!mEncoderReinitPending) {
            reportError(result);
        }
        mEncoderReinitPending = true;
        return result;
    }
    mEncoderReinitPending = false;
    mForceKeyFrameFlag = true;
    logger().log(kInfo, "AVDataSource: ENCODER (%dx%d => %dx%d) REINITIALIZED.", mVideoWidth.load(),
                 mVideoHeight.load(), width, height);
    return PLX::eErrorCodeSuccess;
}

std::pair<int32_t, int32_t> AVDataSource::splitEncoderSize(double splitWidth, double splitHeight) {
    const double width = splitHeight > 0 ? splitWidth * (kSplitHeight / splitHeight) : 0;
    auto w = static_cast<int32_t>(width);
    auto h = static_cast<int32_t>(kSplitHeight);
    if (w % 2 != 0 || h % 2 != 0) {
        w -= w % 2;
        h -= h % 2;
    }
    return {w, h};
}

void AVDataSource::requestEncoderReset(bool fullSize) {
    {
        std::lock_guard<std::mutex> lock(mResetMutex);
        mResetFullSize = fullSize;
        if (mResetWaiting) {
            return; // the waiting reset takes this size
        }
        mResetWaiting = true;
    }
    std::weak_ptr<AVDataSource> weak = weak_from_this();
    mEncoderResetQueue.async([weak] {
        const std::shared_ptr<AVDataSource> self = weak.lock();
        if (!self) {
            return;
        }
        bool size = false;
        {
            std::lock_guard<std::mutex> lock(self->mResetMutex);
            size = self->mResetFullSize;
            self->mResetWaiting = false;
        }
        self->resetEncoderWithNewFrame(size);
    });
}

int32_t AVDataSource::resetEncoderWithNewFrame(bool fullSize) {
    // The picture's type, not the capturer itself, tells whether the unit has a picture: a reset may run on the
    // reset queue while the unit closes.
    if (mVideoType.load() == 0) {
        return PLX::eErrorCodeNotInitialized;
    }
    std::lock_guard<PLX::SemaphoreMutex> lock(mVideoEncoderMutex);
    if (!mVideoEncoder) {
        return PLX::eErrorCodeNotInitialized;
    }
    int32_t w = 0;
    int32_t h = 0;
    if (fullSize) {
        const StreamSize size = SourceProvider::SharedInstance().getStreamSize();
        w = static_cast<int32_t>(size.width);
        h = static_cast<int32_t>(size.height);
        if (w % 2 != 0 || h % 2 != 0) {
            w -= w % 2;
            h -= h % 2;
        }
    } else {
        const StreamSize split = SourceProvider::SharedInstance().getSpiltStreamSize();
        std::tie(w, h) = splitEncoderSize(split.width, split.height);
    }
    mSplitEncoderSize = !fullSize;
    if (fullSize ? h != mVideoHeight : mVideoHeight != kSplitHeight) {
        mVideoWidth = w;
        mVideoHeight = h;
        reinitializeEncoderWithWidth(w, h);
        // One line for each change that takes effect, through a limit: a receiver changes its layout as often as
        // it likes.
        static PLX::LogRateLimit limit;
        logger().logLimited(limit, PLX::Logger::kLevelNotice,
                            "AVDataSource: %p the width and height after reinitialize encoder %d*%d",
                            static_cast<void*>(this), w, h);
    }
    return PLX::eErrorCodeSuccess;
}

void AVDataSource::onEncodedFrame(const uint8_t* data, int32_t size, int32_t width, int32_t height, uint32_t flags,
                                  uint64_t timestamp) {
    if (mVideoCapturePauseFlag) {
        return;
    }
    std::shared_ptr<PLX::MemoryBlock> block = copyIntoBlock(
        PLX::MemoryBlockFactory::kVideo, data, size, "AVDataSource: VIDEO BUFFER IS INSUFFICIENT! (DATA SIZE IS %d.)");
    if (!block) {
        return;
    }
    block->setInt32Arg1(width);
    block->setInt32Arg2(height);
    block->setFlags(flags & VideoEncoderConfig::kFrameFlagKeyFrame);
    block->setTimestamp(timestamp);
    deliverVideo(block);
}

void AVDataSource::audioCaptureAU(AudioCaptureAU*, const uint8_t* data, int32_t dataSize, int32_t numSamples,
                                  uint32_t flags, uint64_t timestamp) {
    if (mAudioCapturePauseFlag) {
        return;
    }
    std::shared_ptr<PLX::MemoryBlock> block =
        copyIntoBlock(PLX::MemoryBlockFactory::kAudio, data, dataSize,
                      "AVDataSource: AUDIO BUFFER IS INSUFFICIENT! (DATA SIZE IS %d.)");
    if (!block) {
        return;
    }
    block->setInt32Arg1(numSamples);
    block->setInt32Arg2(0);
    block->setFlags(flags);
    block->setTimestamp(timestamp);
    deliverAudio(block);
}

void AVDataSource::deliverVideo(const std::shared_ptr<PLX::MemoryBlock>& block) {
    std::lock_guard<PLX::SemaphoreMutex> lock(mDataSourceListenerListMutex);
    if (mDataSourceListenerList.empty()) {
        block->setReferenceCount(0);
        PLX::MemoryBlockFactory::SharedInstance(PLX::MemoryBlockFactory::kVideo)->recycle(block);
        return;
    }
    block->setReferenceCount(static_cast<int32_t>(mDataSourceListenerList.size()));
    for (const auto& listener : mDataSourceListenerList) {
        listener->onAVDataSourceVideoData(this, block);
    }
}

void AVDataSource::deliverAudio(const std::shared_ptr<PLX::MemoryBlock>& block) {
    std::lock_guard<PLX::SemaphoreMutex> lock(mDataSourceListenerListMutex);
    if (mDataSourceListenerList.empty()) {
        block->setReferenceCount(0);
        PLX::MemoryBlockFactory::SharedInstance(PLX::MemoryBlockFactory::kAudio)->recycle(block);
        return;
    }
    block->setReferenceCount(static_cast<int32_t>(mDataSourceListenerList.size()));
    for (const auto& listener : mDataSourceListenerList) {
        listener->onAVDataSourceAudioData(this, block);
    }
}

void AVDataSource::onCaptureError(int32_t code) {
    logger().log(kError, "AVDataSource: VIDEO CAPTURE ERROR: %d", code);
    reportError(code);
}

void AVDataSource::reportError(int32_t code) {
    std::vector<std::shared_ptr<AVDataSourceListener>> listeners;
    {
        std::lock_guard<PLX::SemaphoreMutex> lock(mDataSourceListenerListMutex);
        listeners = mDataSourceListenerList;
    }
    std::weak_ptr<AVDataSource> weak = weak_from_this();
    for (auto& listener : listeners) {
        platform::dispatch::Queue::main().async([weak, listener, code] {
            if (auto self = weak.lock()) {
                listener->onAVDataSourceError(self.get(), code);
            }
        });
    }
}

void AVDataSource::regDataSourceListener(const std::shared_ptr<AVDataSourceListener>& listener) {
    std::lock_guard<PLX::SemaphoreMutex> lock(mDataSourceListenerListMutex);
    if (std::find(mDataSourceListenerList.begin(), mDataSourceListenerList.end(), listener) ==
        mDataSourceListenerList.end()) {
        mDataSourceListenerList.push_back(listener);
    }
}

void AVDataSource::unregDataSourceListener(const AVDataSourceListener* listener) {
    bool empty = false;
    {
        std::lock_guard<PLX::SemaphoreMutex> lock(mDataSourceListenerListMutex);
        auto it = std::find_if(mDataSourceListenerList.begin(), mDataSourceListenerList.end(),
                               [listener](const auto& entry) { return entry.get() == listener; });
        if (it != mDataSourceListenerList.end()) {
            mDataSourceListenerList.erase(it);
        }
        empty = mDataSourceListenerList.empty();
    }
    if (empty) {
        stopFPSTimer();
    }
}

void AVDataSource::unregAllDataSourceListeners() {
    stopFPSTimer();
    std::vector<std::shared_ptr<AVDataSourceListener>> released;
    std::lock_guard<PLX::SemaphoreMutex> lock(mDataSourceListenerListMutex);
    released.swap(mDataSourceListenerList);
}

bool AVDataSource::isThereNoAnyDataSourceListener() {
    std::lock_guard<PLX::SemaphoreMutex> lock(mDataSourceListenerListMutex);
    return mDataSourceListenerList.empty();
}

void AVDataSource::startFPSTimer() {
    std::weak_ptr<AVDataSource> weak = weak_from_this();
    platform::dispatch::Queue::main().async([weak] {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        std::shared_ptr<std::atomic<bool>> token;
        {
            std::lock_guard<PLX::SemaphoreMutex> lock(self->mTimerMutex);
            if (self->mFpsDetectTimer) {
                return;
            }
            token = std::make_shared<std::atomic<bool>>(true);
            self->mFpsDetectTimer = token;
        }
        // One tick re-queues the next while its token stays valid; stopFPSTimer invalidates it. Only the queued
        // work holds the tick, so it is freed once the last tick has run.
        auto tick = std::make_shared<std::function<void()>>();
        std::weak_ptr<std::function<void()>> weakTick = tick;
        *tick = [weak, token, weakTick] {
            auto unit = weak.lock();
            if (!unit || !token->load()) {
                return;
            }
            unit->checkFPS();
            if (auto next = weakTick.lock()) {
                platform::dispatch::Queue::main().after(std::chrono::milliseconds(kIdleCheckMs), [next] { (*next)(); });
            }
        };
        platform::dispatch::Queue::main().after(std::chrono::milliseconds(kIdleCheckMs), [tick] { (*tick)(); });
    });
}

void AVDataSource::stopFPSTimer() {
    std::lock_guard<PLX::SemaphoreMutex> lock(mTimerMutex);
    if (mFpsDetectTimer) {
        mFpsDetectTimer->store(false);
        mFpsDetectTimer.reset();
    }
}

void AVDataSource::checkFPS() {
    int32_t count = 0;
    {
        std::lock_guard<PLX::SemaphoreMutex> lock(mFpsCountMutex);
        count = mFramePerSecond;
        mFramePerSecond = 0;
    }
    if (count != 0) {
        return;
    }
    std::shared_ptr<AVDataSource> self = shared_from_this();
    mLocalFrameSerialQueue.async([self] { self->repeatNewestFrame(); });
}

void AVDataSource::repeatNewestFrame() {
    std::lock_guard<PLX::SemaphoreMutex> lock(mVideoEncoderMutex);
    if (!mVideoEncoder) {
        return;
    }
    const int32_t n = mLocalSentFrameCount + 1;
    mLocalSentFrameCount = n % kRepeatKeyFrameEvery == 0 ? 0 : n;
    std::shared_ptr<platform::codec::PixelBuffer> picture;
    platform::codec::MediaTime time;
    platform::codec::MediaTime duration;
    {
        std::lock_guard<PLX::SemaphoreMutex> fpsLock(mFpsCountMutex);
        mNewestTimeStamp.value += kRepeatTimeStep;
        mNewestDuration.value += kRepeatDurationStep;
        picture = mNewestCapturedFrame;
        time = mNewestTimeStamp;
        duration = mNewestDuration;
    }
    bool timerRunning = false;
    {
        std::lock_guard<PLX::SemaphoreMutex> timerLock(mTimerMutex);
        timerRunning = mFpsDetectTimer && mFpsDetectTimer->load();
    }
    if (timerRunning && picture) {
        mVideoEncoder->encode(picture, time, duration,
                              n % kRepeatKeyFrameEvery == 0 ? VideoEncoderConfig::kFrameFlagKeyFrame : 0);
    }
}

void AVDataSource::reinitializeAudio() {
    std::lock_guard<std::mutex> lock(mAudioMutex);
    if (mAudioCapture == nullptr || mAudioType == 0) {
        logger().log(kInfo, "AVDataSource: No audio to reinitialize");
        return;
    }
    logger().log(kInfo, "AVDataSource: Reinitializing audio...");
    mAudioCapture->stop();
    mAudioCapture->removeDelegate(this);
    mAudioCapture->close(false);
    mAudioCapture = nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    openAudioCapture();
}

void AVDataSource::openMissingAudio() {
    std::lock_guard<std::mutex> lock(mAudioMutex);
    if (mAudioCapture != nullptr || mAudioType == 0 || mSoundSenders.empty()) {
        return;
    }
    logger().log(kInfo, "AVDataSource: %p OPENING THE SOUND IT LACKED...", static_cast<void*>(this));
    openAudioCapture();
}

} // namespace media

#include "app/media/Source.h"

#include <mutex>
#include <utility>

#include "app/media/AVDataSource.h"
#include "app/media/LoggedStep.h"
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

PLX::MemoryBlockFactory& videoFactory() {
    return *PLX::MemoryBlockFactory::SharedInstance(PLX::MemoryBlockFactory::kVideo);
}

PLX::MemoryBlockFactory& audioFactory() {
    return *PLX::MemoryBlockFactory::SharedInstance(PLX::MemoryBlockFactory::kAudio);
}

} // namespace

Source::Source() = default;

Source::~Source() {
    close();
}

int32_t Source::checkConfig(const SourceConfig& config) const {
    if (config.sourceId < 0 || !config.listener) {
        return PLX::eErrorCodeInvalid;
    }
    return PLX::eErrorCodeSuccess;
}

int32_t Source::open(const SourceConfig& config, const std::shared_ptr<AVDataSource>& parent) {
    if (mState != 0) {
        return PLX::eErrorCodeBusy;
    }
    logger().log(kInfo, "Source: %p OPENING...", static_cast<void*>(this));
    const int32_t result = checkConfig(config);
    if (result != PLX::eErrorCodeSuccess) {
        logger().log(kError, "Source: %p OPEN FAILED.", static_cast<void*>(this));
        close();
        return result;
    }
    mSourceId = config.sourceId;
    mParent = parent;
    mListener = config.listener;
    mDispatchGroup.emplace();
    if (config.video.type != 0) {
        mVideoDispatchQueue = platform::dispatch::Queue::global(platform::dispatch::Priority::High);
    }
    if (config.audio.type != 0) {
        mAudioDispatchQueue = platform::dispatch::Queue::global(platform::dispatch::Priority::High);
    }
    if (parent) {
        mVideoWidth = parent->videoWidth();
        mVideoHeight = parent->videoHeight();
        mAudioSampleRate = parent->audioSampleRate();
        mAudioNumOfChannels = parent->audioNumOfChannels();
        mAudioBitsPerSample = parent->audioBitsPerSample();
    }
    mVideoSourceType = config.video.type;
    mHasSound = config.audio.type != 0;
    mState = 1;
    logger().log(kInfo, "Source: %p OPENED.", static_cast<void*>(this));
    return PLX::eErrorCodeSuccess;
}

int32_t Source::start() {
    logger().log(kInfo, "Source: %p STARTING...", static_cast<void*>(this));
    if (mState != 1) {
        const int32_t code = mState == 2 ? PLX::eErrorCodeBusy : PLX::eErrorCodeNotInitialized;
        logger().log(kError, "Source: %p START FAILED. (%d)", static_cast<void*>(this), code);
        return code;
    }
    mDispatchGroup->wait();
    if (auto parent = mParent.lock()) {
        parent->focreKeyFrame();
        parent->start(false);
    }
    mPauseFlag = false;
    mPauseByQueue = false;
    mPauseByAudioQuene = false;
    mVideoDispatchKeepAlive = true;
    mAudioDispatchKeepAlive = true;
    if (mVideoDispatchQueue) {
        mVideoDispatchQueue->async(*mDispatchGroup, [this] { videoSender(); });
    }
    if (mAudioDispatchQueue) {
        mAudioDispatchQueue->async(*mDispatchGroup, [this] { audioSender(); });
    }
    mState = 2;
    updateSoundSending();
    logger().log(kInfo, "Source: %p STARTED.", static_cast<void*>(this));
    return PLX::eErrorCodeSuccess;
}

void Source::recycleQueued() {
    {
        std::lock_guard<PLX::SemaphoreMutex> lock(mVideoQueueMutex);
        for (const auto& block : mVideoQueue) {
            videoFactory().recycle(block);
        }
        mVideoQueue.clear();
    }
    std::lock_guard<PLX::SemaphoreMutex> lock(mAudioQueueMutex);
    for (const auto& block : mAudioQueue) {
        audioFactory().recycle(block);
    }
    mAudioQueue.clear();
}

bool Source::beginStop() {
    int32_t started = 2;
    if (!mState.compare_exchange_strong(started, 1)) {
        return false;
    }
    recycleQueued();
    mVideoDispatchKeepAlive = false;
    mAudioDispatchKeepAlive = false;
    mVideoQueueCond.signal();
    mAudioQueueCond.signal();
    updateSoundSending();
    return true;
}

void Source::requestStop() {
    logger().log(kInfo, "Source: %p STOPPING...", static_cast<void*>(this));
    beginStop();
}

void Source::stop() {
    LoggedStep::run("Source", this, "STOPPING", "STOPPED", [this] {
        beginStop();
        if (mDispatchGroup) {
            mDispatchGroup->wait();
        }
    });
}

void Source::close() {
    logger().log(kInfo, "Source: %p CLOSING...", static_cast<void*>(this));
    stop();
    mVideoDispatchKeepAlive = false;
    mAudioDispatchKeepAlive = false;
    mVideoDispatchQueue.reset();
    mAudioDispatchQueue.reset();
    // The dispatch group is kept (the next open makes a new one): a stop on another thread, such as the stream
    // manager's, may still be inside its wait when this close's own wait has ended.
    mPauseFlag = false;
    mAudioMuteOnFlag = true;
    mAudioSilentlyMuteOnFlag = false;
    mPauseByQueue = false;
    mPauseByAudioQuene = false;
    mState = 0;
    recycleQueued();
    updateSoundSending();
    mParent.reset();
    mVideoSourceType = 0;
    mHasSound = false;
    logger().log(kInfo, "Source: %p CLOSED.", static_cast<void*>(this));
}

void Source::pause() {
    LoggedStep::run("Source", this, "PAUSING", "PAUSED", [this] {
        mPauseFlag = true;
        updateSoundSending();
    });
}

void Source::resume() {
    LoggedStep::run("Source", this, "RESUMING", "RESUMED", [this] {
        mPauseFlag = false;
        if (auto parent = mParent.lock()) {
            parent->resume();
            parent->focreKeyFrame();
        }
        updateSoundSending();
    });
}

void Source::mute() {
    LoggedStep::run("Source", this, "MUTING", "MUTED", [this] {
        mAudioMuteOnFlag = true;
        updateSoundSending();
    });
}

void Source::unmute() {
    LoggedStep::run("Source", this, "UNMUTING", "UNMUTED", [this] {
        mAudioMuteOnFlag = false;
        updateSoundSending();
    });
}

void Source::silentlyMute() {
    LoggedStep::run("Source", this, "SILENTLY MUTING", "SILENTLY MUTED", [this] {
        mAudioSilentlyMuteOnFlag = true;
        updateSoundSending();
    });
}

void Source::silentlyUnmute() {
    LoggedStep::run("Source", this, "SILENTLY UNMUTING", "SILENTLY UNMUTED", [this] {
        mAudioSilentlyMuteOnFlag = false;
        updateSoundSending();
    });
}

void Source::updateSoundSending() {
    std::lock_guard<std::mutex> lock(mSoundSendingMutex);
    // A window's stream never sends sound; the queue's own pauses (a slow receiver) are too short to hand the sound
    // back for.
    const bool sending = mState == 2 && mHasSound && mVideoSourceType != 2 && !mPauseFlag && !mAudioMuteOnFlag &&
                         !mAudioSilentlyMuteOnFlag;
    if (sending == mSoundSending) {
        return;
    }
    mSoundSending = sending;
    if (auto parent = mParent.lock()) {
        parent->sourceSendsSound(this, sending);
    }
}

void Source::cleanQuene() {
    recycleQueued();
    if (auto parent = mParent.lock()) {
        parent->focreKeyFrame();
    }
}

void Source::onAVDataSourceVideoData(AVDataSource*, const std::shared_ptr<PLX::MemoryBlock>& block) {
    if (mState != 2 || mPauseFlag) {
        videoFactory().recycle(block);
        return;
    }
    {
        std::lock_guard<PLX::SemaphoreMutex> lock(mVideoQueueMutex);
        if (mVideoQueue.size() < kMaxQueued) {
            mVideoQueue.push_back(block);
        } else {
            // A receiver that stops reading fills the queue with every frame: one line a minute, with a count.
            static PLX::LogRateLimit full;
            logger().logLimited(full, kWarning, "Source: %p (PUSH) VIDEO QUEUE SIZE: %d.", static_cast<void*>(this),
                                static_cast<int>(mVideoQueue.size()));
            mPauseByQueue = true;
            videoFactory().recycle(block);
        }
    }
    mVideoQueueCond.signal();
}

void Source::onAVDataSourceAudioData(AVDataSource*, const std::shared_ptr<PLX::MemoryBlock>& block) {
    if (mState != 2 || mPauseFlag) {
        audioFactory().recycle(block);
        return;
    }
    {
        std::lock_guard<PLX::SemaphoreMutex> lock(mAudioQueueMutex);
        if (mAudioQueue.size() < kMaxQueued) {
            mAudioQueue.push_back(block);
        } else {
            static PLX::LogRateLimit full;
            logger().logLimited(full, kWarning, "Source: %p (PUSH) AUDIO QUEUE SIZE: %d.", static_cast<void*>(this),
                                static_cast<int>(mAudioQueue.size()));
            mPauseByAudioQuene = true;
            audioFactory().recycle(block);
        }
    }
    mAudioQueueCond.signal();
}

void Source::onAVDataSourceError(AVDataSource*, int32_t code) {
    logger().log(kError, "Source: %p ERROR: %d", static_cast<void*>(this), code);
    if (mListener) {
        mListener->onSourceError(this, code);
    }
}

void Source::videoSender() {
    logger().log(kInfo, "Source: %p VIDEO DISPATCH QUEUE BEGIN.", static_cast<void*>(this));
    if (auto parent = mParent.lock()) {
        parent->focreKeyFrame();
    }
    int32_t sentSinceKeyFrame = 0;
    while (true) {
        std::shared_ptr<PLX::MemoryBlock> block;
        while (mVideoDispatchKeepAlive) {
            mVideoQueueMutex.lock();
            if (!mVideoQueue.empty()) {
                block = std::move(mVideoQueue.front());
                mVideoQueue.pop_front();
                if (mPauseByQueue && mVideoQueue.size() <= kResumeQueued) {
                    mPauseByQueue = false;
                    if (auto parent = mParent.lock()) {
                        parent->resume();
                    }
                }
                mVideoQueueMutex.unlock();
                break;
            }
            mVideoQueueMutex.unlock();
            mVideoQueueCond.wait();
        }
        if (!block) {
            break;
        }
        if (mPauseFlag || mPauseByQueue) {
            sentSinceKeyFrame = 0;
        } else if (sentSinceKeyFrame > 0 || (block->flags() & 1) != 0) {
            mListener->onSourceVideoData(this, block->memory(), block->size(), block->int32Arg1(), block->int32Arg2(),
                                         block->flags(), block->timestamp());
            ++sentSinceKeyFrame;
        } else {
            if (auto parent = mParent.lock()) {
                parent->focreKeyFrame();
            }
            sentSinceKeyFrame = 0;
        }
        videoFactory().recycle(block);
    }
    logger().log(kInfo, "Source: %p VIDEO DISPATCH QUEUE END.", static_cast<void*>(this));
}

void Source::audioSender() {
    logger().log(kInfo, "Source: %p AUDIO DISPATCH QUEUE BEGIN.", static_cast<void*>(this));
    while (mAudioDispatchKeepAlive) {
        mAudioQueueCond.wait();
        if (!mAudioDispatchKeepAlive) {
            break;
        }
        std::shared_ptr<PLX::MemoryBlock> block;
        {
            std::lock_guard<PLX::SemaphoreMutex> lock(mAudioQueueMutex);
            if (!mAudioQueue.empty()) {
                block = std::move(mAudioQueue.front());
                mAudioQueue.pop_front();
            }
            if (mPauseByAudioQuene && mAudioQueue.size() <= kResumeQueued) {
                mPauseByAudioQuene = false;
            }
        }
        if (!block) {
            continue;
        }
        if (!mPauseFlag && !mAudioMuteOnFlag && !mAudioSilentlyMuteOnFlag && !mPauseByQueue && !mPauseByAudioQuene &&
            mVideoSourceType != 2) {
            mListener->onSourceAudioData(this, block->memory(), block->size(), block->int32Arg1(), block->flags(),
                                         block->timestamp());
        }
        audioFactory().recycle(block);
    }
    logger().log(kInfo, "Source: %p AUDIO DISPATCH QUEUE END.", static_cast<void*>(this));
}

} // namespace media

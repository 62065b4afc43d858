#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "app/media/AVDataSourceListener.h"
#include "app/media/SourceConfig.h"
#include "platform/dispatch/Group.h"
#include "platform/dispatch/Queue.h"
#include "source/Utils/MemoryBlock.h"
#include "source/Utils/SemaphoreCond.h"
#include "source/Utils/SemaphoreMutex.h"

namespace media {

class AVDataSource;

// Feeds one receiver stream from a capture-and-encode unit that other streams may share. Frames and sound buffers
// wait in queues of at most four; a video sender and an audio sender hand them one at a time to the listener. A
// slow receiver fills the video queue: what does not fit is dropped, sound pauses too, and once the queue has
// drained the stream goes on from a key frame. After a start, a pause or an overflow the first frame sent is a key
// frame; each frame dropped while waiting for one asks the unit for one. The unit hears when the source begins and
// ends sending sound, so that the system's sound is taken only while some stream sends it.
//
// Lock order: mSoundSendingMutex, then the unit's locks; a queue mutex is never held with another.
class Source : public AVDataSourceListener {
public:
    static constexpr size_t kMaxQueued = 4;
    // The queue has drained enough to send again when no more than this many are left.
    static constexpr size_t kResumeQueued = 2;

    Source();
    ~Source() override;
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    // 0; eErrorCodeBusy when not closed; eErrorCodeInvalid for a negative sourceId or no listener.
    int32_t open(const SourceConfig& config, const std::shared_ptr<AVDataSource>& parent);
    // Stops and returns to closed; does not unregister from the parent.
    void close();
    // 0; eErrorCodeBusy when started, eErrorCodeNotInitialized when closed. Senders of a stop that was only
    // requested are waited for first, so that one sender of each kind runs at a time.
    int32_t start();
    // Hands back everything queued and tells both senders to leave once the frame or sound buffer they may be
    // sending has gone; returns at once (a receiver that stops reading can hold a send for seconds). Nothing queued
    // before it is sent afterwards.
    void requestStop();
    // requestStop, then waits for both senders to leave; must not be called from the listener's calls.
    void stop();
    void pause();
    void resume();
    void mute();
    void unmute();
    void silentlyMute();
    void silentlyUnmute();
    // Hands back everything queued and asks the unit for a key frame; for a listener whose send failed.
    void cleanQuene();
    void reqKeyFrame() {}
    bool isAudioMuted() const { return mAudioMuteOnFlag.load(); }
    bool isPaused() const { return mPauseFlag.load(); }
    int32_t checkConfig(const SourceConfig& config) const;

    // AVDataSourceListener.
    void onAVDataSourceVideoData(AVDataSource* source, const std::shared_ptr<PLX::MemoryBlock>& block) override;
    void onAVDataSourceAudioData(AVDataSource* source, const std::shared_ptr<PLX::MemoryBlock>& block) override;
    void onAVDataSourceError(AVDataSource* source, int32_t code) override;

    int32_t sourceId() const { return mSourceId.load(); }
    std::shared_ptr<AVDataSource> parent() const { return mParent.lock(); }
    int32_t state() const { return mState.load(); }
    int32_t videoWidth() const { return mVideoWidth; }
    int32_t videoHeight() const { return mVideoHeight; }
    int32_t audioSampleRate() const { return mAudioSampleRate; }
    int32_t audioNumOfChannels() const { return mAudioNumOfChannels; }
    int32_t audioBitsPerSample() const { return mAudioBitsPerSample; }
    uint32_t streamId() const { return mStreamId.load(); }
    void setStreamId(uint32_t value) { mStreamId = value; }
    void* userData() const { return mUserData.load(); }
    void setUserData(void* value) { mUserData = value; }

private:
    // Leaves the started state and tells the senders to go; false when the source was not started.
    bool beginStop();
    void videoSender();
    void audioSender();
    // Hands every queued block back to its factory.
    void recycleQueued();
    // Tells the parent when this source begins or ends sending sound: started, with sound, not showing a window,
    // neither paused nor muted (silently or not). Run after every change of those.
    void updateSoundSending();

    std::shared_ptr<SourceListener> mListener;
    std::optional<platform::dispatch::Group> mDispatchGroup;
    std::optional<platform::dispatch::Queue> mVideoDispatchQueue;
    std::optional<platform::dispatch::Queue> mAudioDispatchQueue;
    std::atomic<bool> mVideoDispatchKeepAlive{false};
    std::atomic<bool> mAudioDispatchKeepAlive{false};
    std::deque<std::shared_ptr<PLX::MemoryBlock>> mVideoQueue;
    std::deque<std::shared_ptr<PLX::MemoryBlock>> mAudioQueue;
    PLX::SemaphoreMutex mVideoQueueMutex;
    PLX::SemaphoreMutex mAudioQueueMutex;
    PLX::SemaphoreCond mVideoQueueCond;
    PLX::SemaphoreCond mAudioQueueCond;
    std::atomic<bool> mPauseFlag{false};
    std::atomic<bool> mAudioMuteOnFlag{true};
    std::atomic<bool> mAudioSilentlyMuteOnFlag{false};
    std::atomic<bool> mPauseByQueue{false};
    std::atomic<int32_t> mVideoSourceType{0};
    std::atomic<bool> mPauseByAudioQuene{false};
    std::atomic<int32_t> mSourceId{-1};
    std::atomic<int32_t> mState{0};
    int32_t mVideoWidth = 0;
    int32_t mVideoHeight = 0;
    int32_t mAudioSampleRate = 0;
    int32_t mAudioNumOfChannels = 0;
    int32_t mAudioBitsPerSample = 0;
    std::atomic<uint32_t> mStreamId{0};
    std::weak_ptr<AVDataSource> mParent;
    std::atomic<void*> mUserData{nullptr};
    std::atomic<bool> mHasSound{false};
    // What the parent was last told; the mutex keeps the tellings in the order of the changes.
    std::mutex mSoundSendingMutex;
    bool mSoundSending = false;
};

} // namespace media

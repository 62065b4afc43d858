#pragma once

#include "app/media/SourceListener.h"
#include "platform/dispatch/Group.h"
#include "platform/dispatch/Queue.h"
#include "source/transport/StreamManager.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace PLX {
class RG;
class Stream;
} // namespace PLX
namespace media {
class Source;
struct VideoSourceConfig;
struct AudioSourceConfig;
} // namespace media
class StreamManagerDelegate;
class StreamRegistry;

// What a projection stream shows: a display, or one application window (any other value counts as a window).
enum PLXContentType : int32_t {
    ePLXContentTypeScreen = 0,
    ePLXContentTypeWindow = 1,
};

// The application's answer to the stream manager: it has a media source made for every projection stream before the
// stream opens, keeps it in the stream registry's source list under the SID, drives it as the stream starts, stops,
// pauses, resumes and mutes, and releases it when the stream closes. It listens to every source it made: frames and
// sound go from there into the stream, and a failing source makes the projection fall back to the entire screen.
// It also switches what a projecting stream shows, to another display or one window.
//
// Threads and locks:
// - The stream manager's event thread calls the stream operations. An open waits, at most kCreateSourceTimeout, for
//   the source to be made on the main queue kCreateSourceDelay later; the main queue never waits for the stream
//   manager, and a main queue held up by something that waits for the stream manager makes the open fail instead of
//   closing a cycle.
// - A source's sender can sit in a send for as long as a receiver that stops reading holds it (the data channel's
//   send time-out, and the acknowledgement wait after it). Nothing waits for a sender on the main queue, and nothing
//   waits for one with the bridge's lock held: a stop is requested under the lock and waited for after it; a switch
//   hands the source it replaced to a global queue, which stops and releases it (a close of the stream waits for
//   that, since the sender may still be inside the stream); the windows' switch and the fallback after a source
//   error run on the serial queue "sourceErrorSerialQueue", one at a time.
// - The stream operations, the fallback and the whole content switch hold the bridge's recursive lock. The stream
//   map is read under the registry's table lock; a stream found there is used only while the bridge's lock is held
//   and before the stream manager has asked this bridge to close it, since the manager deletes a stream only after
//   that request.
// - The sources call the frame operations on their sender queues without any lock of the bridge, and report errors
//   on the main thread.
class QV_StreamManagerDelegate : public media::SourceListener,
                                 public std::enable_shared_from_this<QV_StreamManagerDelegate> {
public:
    static constexpr int32_t kStreamTypeOutput = 1;
    static constexpr int32_t kStreamTypeInput = 2;
    static constexpr int32_t kVideoSourceDisplay = 1;
    static constexpr int32_t kVideoSourceWindow = 2;
    static constexpr int32_t kAudioSourceLoopback = 3;
    static constexpr int32_t kFps = 30;
    // The sound of a source made by a content switch.
    static constexpr int32_t kSwitchSampleRate = 44100;
    static constexpr int32_t kSwitchNumOfChannels = 1;
    static constexpr int32_t kSwitchBitsPerSample = 16;
    static constexpr int32_t kSourceStateStarted = 2;
    // Layout positions this bridge sends, and the one it replaces on a running stream.
    static constexpr int32_t kLayoutPositionFirst = 1;
    static constexpr int32_t kLayoutPositionSecond = 2;
    static constexpr int32_t kLayoutPositionReplaced = 7;
    static constexpr uint32_t kNoStream = 0xFFFFFFFF;
    static constexpr std::chrono::milliseconds kCreateSourceDelay{200};
    static constexpr std::chrono::milliseconds kCreateSourceTimeout{5000};
    static constexpr const char* kSourceErrorQueueLabel = "sourceErrorSerialQueue";

    // Builds the bridge, makes the media pipeline the stream registry's source provider and registers the adapter
    // with the registry (logged and left out when a stream manager exists already). Called by QV::start once, on
    // the main thread, before the stream manager listener bridge.
    static QV_StreamManagerDelegate* start(PLX::RG* rg, StreamRegistry* streams);
    // Called by QV::stop once the registry has forgotten the delegate: waits for the notices and fallbacks still
    // queued and lets the bridge go with its last source.
    static void stop();
    static QV_StreamManagerDelegate* SharedInstance();
    // For tests of the other bridges only: start registers this delegate in place of the bridge's adapter; null
    // returns to the adapter.
    static void setStandInForTesting(PLX::StreamManager::Delegate* standIn);

    QV_StreamManagerDelegate(PLX::RG* rg, StreamRegistry* streams);
    ~QV_StreamManagerDelegate() override;
    QV_StreamManagerDelegate(const QV_StreamManagerDelegate&) = delete;
    QV_StreamManagerDelegate& operator=(const QV_StreamManagerDelegate&) = delete;

    StreamManagerDelegate* adapter() const { return mStreamManagerDelegate.get(); }

    // The stream manager's requests. An input stream needs no source: its requests succeed without doing anything.
    // 0; eErrorCodeNotSupported for stream types other than output and input; eErrorCodeTimeout when the source
    // was not made in time; or the source provider's code.
    int streamManagerOpenStream(uint32_t streamId, const PLX::OpenStreamParams& params);
    void streamManagerCloseStream(uint32_t streamId);
    // The source's start result; eErrorCodeNotExist for an unknown stream or an output stream without a source.
    int streamManagerStartStream(uint32_t streamId);
    void streamManagerStopStream(uint32_t streamId);
    void streamManagerPauseStream(uint32_t streamId);
    int streamManagerResumeStream(uint32_t streamId);
    void streamManagerReqStreamKeyFrame(uint32_t streamId);
    void streamManagerMuteStream(uint32_t streamId);
    int streamManagerUnmuteStream(uint32_t streamId);

    // media::SourceListener.
    void onSourceVideoData(media::Source* source, const uint8_t* data, int32_t size, int32_t width, int32_t height,
                           uint32_t flags, uint64_t timestamp) override;
    void onSourceAudioData(media::Source* source, const uint8_t* data, int32_t size, int32_t numOfSamples,
                           uint32_t flags, uint64_t timestamp) override;
    void onSourceError(media::Source* source, int32_t code) override;

    // Shows the display at list position `index` (type ePLXContentTypeScreen) or the window numbered `index` on the
    // receiver's projection stream, at width x height, keeping its started, paused and muted state; autoStart
    // starts it (or resumes it when paused). 0; eErrorCodeNotExist when the receiver, its projection stream or the
    // stream's source is missing (also posted as an error notice); the provider's code when no source could be
    // made; the new source's start code when it would not start (the old source is then kept).
    int switchStreamContent(const std::string& uid, int32_t type, int32_t index, int32_t width, int32_t height,
                            bool autoStart);
    // The same for the windows: runs on "sourceErrorSerialQueue" (making the new source, capture and encoder, takes
    // a while) and hands the result to `done` on the main queue. The switch never waits for a sender of the old
    // source, so it ends within the time it takes to make the new source, whatever the receiver does.
    void switchStreamContentAsync(std::string uid, int32_t type, int32_t index, int32_t width, int32_t height,
                                  bool autoStart, std::function<void(int)> done);

    // "SwitchContentToDefault" and "SwitchContentToDefaultFailed" from a global queue; "SwitchProjectionContent"
    // on the caller's thread.
    void postNotificationSwitchContentToDefault(const std::string& uid, uint32_t streamId, uint32_t displayId);
    void postNotificationSwitchContentToDefaultFailed(const std::string& uid, uint32_t streamId, int32_t errorCode);
    void postNotificationSwitchProjectionContent(const std::string& uid, int32_t projectionId, int32_t type);

private:
    struct Creation;

    // The media source of a listed output stream. Null when there is none, with *result set to what start, resume
    // and unmute answer: eErrorCodeNotExist, or 0 for an input stream. An unknown SID is logged for `operation`.
    std::shared_ptr<media::Source> outputSource(uint32_t streamId, const char* operation, int line, int* result);
    // What runOnOutputSource logs besides "[Source <action>] <SID>": the result after the run, and the action to
    // the system log as well.
    enum class SourceReport { Action, Result, SystemLogAndResult };
    // Runs `run` on the stream's output source and answers its result, or outputSource's answer when there is no
    // source. The caller holds mMutex.
    int runOnOutputSource(uint32_t streamId, const char* action, const char* operation, int line,
                          const std::function<int(media::Source&)>& run, SourceReport report = SourceReport::Action);
    // The SID's source leaves the source list and goes back to the provider.
    void releaseListedSource(uint32_t streamId);
    // Gives a source that is in no list back to the provider; the shared sound capture keeps running while other
    // sources are listed.
    void releaseSource(const std::shared_ptr<media::Source>& source);
    // The source a switch replaced, whose stop was requested: released on a global queue once its senders have
    // left. Counted for the SID, so that a close of the stream waits for it.
    void retireSource(uint32_t streamId, std::shared_ptr<media::Source> source);
    // Waits until every source retired from the stream has been released. Called without mMutex held.
    void waitForRetired(uint32_t streamId);
    // The fallback after a source error, on the serial queue.
    void fallBackToEntireScreen(uint32_t streamId, const std::shared_ptr<media::Source>& failing);
    // Creation on the main queue for an open; signals the waiting stream manager thread in every case.
    void createSourceForOpen(uint32_t streamId, const std::shared_ptr<Creation>& creation);
    // The fallback's switch, on the serial queue.
    void switchToEntireScreen(const std::string& uid, uint32_t streamId, int32_t width, int32_t height);
    // Logs the message at error level and posts it through the facade as the notice `internal` selects.
    void reportSwitchRefusal(const std::string& message, bool internal);

    PLX::RG* const mRg;
    StreamRegistry* const mStreams;
    std::unique_ptr<StreamManagerDelegate> mStreamManagerDelegate;
    platform::dispatch::Queue mSourceErrorSerialQueue;
    // The queued notices and fallbacks, waited for by stop.
    platform::dispatch::Group mWork;
    std::recursive_mutex mMutex;
    // SIDs the stream manager has asked this bridge to close; their streams are never followed again. A SID leaves
    // the set when the stream manager opens a stream with it anew. Under mMutex.
    std::set<uint32_t> mClosingStreams;
    // The sources each stream's switches replaced that are still being stopped. Under mMutex.
    std::map<uint32_t, platform::dispatch::Group> mRetiring;
};

#include "app/core/QV_StreamManagerDelegate.h"

#include "app/core/MediaSourceProvider.h"
#include "app/core/MediaStreamSource.h"
#include "app/core/QV.h"
#include "app/core/QVDeviceDictionaryKeys.h"
#include "app/core/QVNotificationNames.h"
#include "app/core/QV_DeviceManager.h"
#include "app/core/StreamManagerDelegate.h"
#include "app/core/StreamRegistry.h"
#include "app/media/AVDataSource.h"
#include "app/media/Source.h"
#include "app/media/SourceProvider.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/SystemLog.h"
#include "source/Utils/Clock.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"
#include "source/Utils/SemaphoreCond.h"
#include "source/session/Client.h"
#include "source/session/RG.h"
#include "source/transport/Stream.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {

namespace Names = QVNotificationNames;
namespace Keys = QVDeviceDictionaryKeys;

std::mutex gStartMutex;
std::shared_ptr<QV_StreamManagerDelegate> gBridge;
std::atomic<QV_StreamManagerDelegate*> gPublished{nullptr};
std::atomic<PLX::StreamManager::Delegate*> gStandIn{nullptr};

PLX::Logger& logger() {
    return PLX::Logger::getInstance();
}

constexpr int kInfo = PLX::Logger::kLevelInfo;
constexpr int kError = PLX::Logger::kLevelError;

constexpr const char* kCloseName = "-[QV_StreamManagerDelegate streamManagerCloseStream:]";
constexpr const char* kStartName = "-[QV_StreamManagerDelegate streamManagerStartStream:]";
constexpr const char* kStopName = "-[QV_StreamManagerDelegate streamManagerStopStream:]";
constexpr const char* kPauseName = "-[QV_StreamManagerDelegate streamManagerPauseStream:]";
constexpr const char* kResumeName = "-[QV_StreamManagerDelegate streamManagerResumeStream:]";
constexpr const char* kKeyFrameName = "-[QV_StreamManagerDelegate streamManagerReqStreamKeyFrame:]";
constexpr const char* kMuteName = "-[QV_StreamManagerDelegate streamManagerMuteStream:]";
constexpr const char* kUnmuteName = "-[QV_StreamManagerDelegate streamManagerUnmuteStream:]";
constexpr const char* kSwitchName =
    "-[QV_StreamManagerDelegate switchStreamContent:type:index:width:height:autoStart:]";

std::string format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* format, ...) {
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof(text), format, arguments);
    va_end(arguments);
    return text;
}

// After a failed send: what is queued behind the lost frame goes, and the unit starts again from a key frame.
void dropQueueUntilKeyFrame(media::Source& source) {
    source.cleanQuene();
    if (const std::shared_ptr<media::AVDataSource> parent = source.parent()) {
        parent->focreKeyFrame();
    }
}

// A source operation that answers nothing, as one that always succeeds.
std::function<int(media::Source&)> succeeding(void (media::Source::*operation)()) {
    return [operation](media::Source& source) {
        (source.*operation)();
        return static_cast<int>(PLX::eErrorCodeSuccess);
    };
}

// Posts from a global queue, counted in `work`.
void postFromGlobalQueue(const platform::dispatch::Group& work, const char* name, platform::Dictionary payload) {
    platform::dispatch::Queue::global().async(work, [name, payload = std::move(payload)] {
        platform::NotificationCenter::defaultCenter().post(name, payload);
    });
}

media::AudioSourceConfig switchAudioConfig() {
    return {QV_StreamManagerDelegate::kAudioSourceLoopback, QV_StreamManagerDelegate::kSwitchSampleRate,
            QV_StreamManagerDelegate::kSwitchNumOfChannels, QV_StreamManagerDelegate::kSwitchBitsPerSample};
}

} // namespace

// One open's wait for its source. The stream manager's thread waits on its own signal, so a creation that ends
// after an open gave up can never let a later open pass early. Once the open has given up, a creation that has not
// begun makes nothing; one under way holds the mutex, so the open sees it finished.
struct QV_StreamManagerDelegate::Creation {
    media::VideoSourceConfig video;
    media::AudioSourceConfig audio;
    PLX::SemaphoreCond done;
    std::mutex mutex;
    bool finished = false;
    bool abandoned = false;
    int32_t result = PLX::eErrorCodeNotInitialized;
};

QV_StreamManagerDelegate* QV_StreamManagerDelegate::start(PLX::RG* rg, StreamRegistry* streams) {
    std::lock_guard lock(gStartMutex);
    if (gBridge) {
        return gBridge.get();
    }
    auto bridge = std::make_shared<QV_StreamManagerDelegate>(rg, streams);
    streams->setSourceProvider(&MediaSourceProvider::SharedInstance());
    if (rg->getStreamManager() != nullptr) {
        logger().log(kError, "SET STREAM MANAGER DELEGATE FAILED: %d", PLX::eErrorCodeBusy);
    } else {
        bridge->mStreamManagerDelegate = std::make_unique<StreamManagerDelegate>(bridge);
        PLX::StreamManager::Delegate* standIn = gStandIn.load();
        const int result =
            rg->setStreamManagerDelegate(standIn != nullptr ? standIn : bridge->mStreamManagerDelegate.get());
        if (result != PLX::eErrorCodeSuccess) {
            logger().log(kError, "SET STREAM MANAGER DELEGATE FAILED: %d", result);
        }
    }
    gBridge = bridge;
    gPublished.store(bridge.get(), std::memory_order_release);
    return bridge.get();
}

void QV_StreamManagerDelegate::stop() {
    std::shared_ptr<QV_StreamManagerDelegate> bridge;
    {
        std::lock_guard lock(gStartMutex);
        gPublished.store(nullptr, std::memory_order_release);
        bridge.swap(gBridge);
    }
    if (!bridge) {
        return;
    }
    bridge->mWork.wait();
    // The adapter holds the bridge; sources still listed hold it until the registry releases them.
    bridge->mStreamManagerDelegate.reset();
}

QV_StreamManagerDelegate* QV_StreamManagerDelegate::SharedInstance() {
    return gPublished.load(std::memory_order_acquire);
}

void QV_StreamManagerDelegate::setStandInForTesting(PLX::StreamManager::Delegate* standIn) {
    gStandIn.store(standIn);
}

QV_StreamManagerDelegate::QV_StreamManagerDelegate(PLX::RG* rg, StreamRegistry* streams)
    : mRg(rg), mStreams(streams), mSourceErrorSerialQueue(platform::dispatch::Queue::serial(kSourceErrorQueueLabel)) {}

QV_StreamManagerDelegate::~QV_StreamManagerDelegate() = default;

int QV_StreamManagerDelegate::streamManagerOpenStream(uint32_t streamId, const PLX::OpenStreamParams& params) {
    if (params.type == kStreamTypeInput) {
        return PLX::eErrorCodeSuccess;
    }
    if (params.type != kStreamTypeOutput) {
        return PLX::eErrorCodeNotSupported;
    }
    {
        std::lock_guard lock(mMutex);
        mClosingStreams.erase(streamId);
    }
    // A source left under this SID by an earlier open that failed after its source was made.
    releaseListedSource(streamId);

    auto creation = std::make_shared<Creation>();
    const int32_t bitRate = media::SourceProvider::SharedInstance().getBitRate();
    creation->video = {kVideoSourceDisplay, 0, params.width, params.height, params.width, params.height, kFps, bitRate};
    creation->audio = {kAudioSourceLoopback, params.sampleRate, params.numOfChannels, params.bitsPerChannel};
    std::weak_ptr<QV_StreamManagerDelegate> weak = weak_from_this();
    platform::dispatch::Queue::main().after(kCreateSourceDelay, [weak, streamId, creation] {
        if (std::shared_ptr<QV_StreamManagerDelegate> bridge = weak.lock()) {
            bridge->createSourceForOpen(streamId, creation);
        } else {
            creation->done.signal();
        }
    });
    const int waited =
        creation->done.waitFor(std::chrono::duration_cast<std::chrono::nanoseconds>(kCreateSourceTimeout).count());
    std::lock_guard lock(creation->mutex);
    if (waited != PLX::eErrorCodeSuccess && !creation->finished) {
        creation->abandoned = true;
        logger().log(kError, "[[SourceProvider SharedInstance] createSource...] %u TIMED OUT.", streamId);
        return PLX::eErrorCodeTimeout;
    }
    if (creation->result != PLX::eErrorCodeSuccess) {
        logger().log(kInfo, "[[SourceProvider SharedInstance] createSource...] %u => %d", streamId, creation->result);
        return creation->result;
    }
    return PLX::eErrorCodeSuccess;
}

void QV_StreamManagerDelegate::createSourceForOpen(uint32_t streamId, const std::shared_ptr<Creation>& creation) {
    {
        std::lock_guard lock(creation->mutex);
        if (!creation->abandoned) {
            logger().log(kInfo, "[[SourceProvider SharedInstance] createSource...] %u", streamId);
            std::shared_ptr<media::Source> source;
            creation->result = media::SourceProvider::SharedInstance().createSource(
                source, &creation->video, &creation->audio, shared_from_this());
            if (creation->result == PLX::eErrorCodeSuccess && source) {
                mStreams->addSource(streamId, std::make_shared<MediaStreamSource>(source));
            }
            creation->finished = true;
        }
    }
    creation->done.signal();
}

std::shared_ptr<media::Source> QV_StreamManagerDelegate::outputSource(uint32_t streamId, const char* operation,
                                                                      int line, int* result) {
    const int32_t type = mStreams->streamType(streamId);
    if (type == 0) {
        logger().log(kError, "****** THE STREAM #%u IS NOT EXIST. (L%d:%s) ******", streamId, line, operation);
        *result = PLX::eErrorCodeNotExist;
        return nullptr;
    }
    if (type != kStreamTypeOutput) {
        *result = type == kStreamTypeInput ? PLX::eErrorCodeSuccess : PLX::eErrorCodeNotExist;
        return nullptr;
    }
    std::shared_ptr<media::Source> source = MediaStreamSource::mediaSource(mStreams->source(streamId));
    *result = source ? PLX::eErrorCodeSuccess : PLX::eErrorCodeNotExist;
    return source;
}

void QV_StreamManagerDelegate::releaseSource(const std::shared_ptr<media::Source>& source) {
    if (!source) {
        return;
    }
    media::SourceProvider::SharedInstance().releaseSource(source, mStreams->sourceCount() > 0);
}

void QV_StreamManagerDelegate::releaseListedSource(uint32_t streamId) {
    std::shared_ptr<StreamSource> listed = mStreams->takeSource(streamId);
    if (!listed) {
        return;
    }
    logger().log(kInfo, "[[SourceProvider SharedInstance] releaseSource...] %u", streamId);
    mStreams->releaseSource(std::move(listed), mStreams->sourceCount() > 0);
}

void QV_StreamManagerDelegate::retireSource(uint32_t streamId, std::shared_ptr<media::Source> source) {
    platform::dispatch::Group retiring;
    {
        std::lock_guard lock(mMutex);
        retiring = mRetiring[streamId];
    }
    retiring.enter();
    std::weak_ptr<QV_StreamManagerDelegate> weak = weak_from_this();
    platform::dispatch::Queue::global().async(mWork, [weak, retiring, source = std::move(source)] {
        if (std::shared_ptr<QV_StreamManagerDelegate> bridge = weak.lock()) {
            bridge->releaseSource(source);
        } else {
            media::SourceProvider::SharedInstance().releaseSource(source, true);
        }
        retiring.leave();
    });
}

void QV_StreamManagerDelegate::waitForRetired(uint32_t streamId) {
    platform::dispatch::Group retiring;
    {
        std::lock_guard lock(mMutex);
        const auto found = mRetiring.find(streamId);
        if (found == mRetiring.end()) {
            return;
        }
        retiring = found->second;
        mRetiring.erase(found);
    }
    retiring.wait();
}

void QV_StreamManagerDelegate::streamManagerCloseStream(uint32_t streamId) {
    std::shared_ptr<StreamSource> listed;
    {
        std::lock_guard lock(mMutex);
        mClosingStreams.insert(streamId);
        const int32_t type = mStreams->streamType(streamId);
        if (type == 0) {
            logger().log(kError, "****** THE STREAM #%u IS NOT EXIST. (L%d:%s) ******", streamId, __LINE__, kCloseName);
        }
        // A source listed under an unknown SID belongs to an open that failed after the source was made: it would
        // otherwise capture for nobody.
        if (type == 0 || type == kStreamTypeOutput) {
            listed = mStreams->takeSource(streamId);
        }
    }
    // The senders are waited for without the lock: a receiver that stops reading can hold one for seconds.
    if (listed) {
        logger().log(kInfo, "[[SourceProvider SharedInstance] releaseSource...] %u", streamId);
        mStreams->releaseSource(std::move(listed), mStreams->sourceCount() > 0);
    }
    // The stream manager deletes the stream after this returns; no sender of a replaced source may be inside it.
    waitForRetired(streamId);
}

int QV_StreamManagerDelegate::runOnOutputSource(uint32_t streamId, const char* action, const char* operation, int line,
                                                const std::function<int(media::Source&)>& run, SourceReport report) {
    int result = PLX::eErrorCodeSuccess;
    const std::shared_ptr<media::Source> source = outputSource(streamId, operation, line, &result);
    if (!source) {
        return result;
    }
    if (report == SourceReport::SystemLogAndResult) {
        platform::systemLog("[Source %s] %u", action, streamId);
    }
    logger().log(kInfo, "[Source %s] %u", action, streamId);
    result = run(*source);
    if (report != SourceReport::Action) {
        logger().log(kInfo, "[Source %s] %u => %d", action, streamId, result);
    }
    return result;
}

int QV_StreamManagerDelegate::streamManagerStartStream(uint32_t streamId) {
    std::lock_guard lock(mMutex);
    return runOnOutputSource(
        streamId, "start", kStartName, __LINE__, [](media::Source& source) { return source.start(); },
        SourceReport::SystemLogAndResult);
}

void QV_StreamManagerDelegate::streamManagerStopStream(uint32_t streamId) {
    std::shared_ptr<media::Source> stopping;
    {
        std::lock_guard lock(mMutex);
        platform::systemLog("[Source stop] %u", streamId);
        int result = PLX::eErrorCodeSuccess;
        stopping = outputSource(streamId, kStopName, __LINE__, &result);
        if (stopping) {
            logger().log(kInfo, "[Source stop] %u", streamId);
            stopping->requestStop();
        }
    }
    // The senders are waited for without the lock.
    if (stopping) {
        stopping->stop();
    }
}

void QV_StreamManagerDelegate::streamManagerPauseStream(uint32_t streamId) {
    std::lock_guard lock(mMutex);
    runOnOutputSource(streamId, "pause", kPauseName, __LINE__, succeeding(&media::Source::pause));
}

int QV_StreamManagerDelegate::streamManagerResumeStream(uint32_t streamId) {
    std::lock_guard lock(mMutex);
    return runOnOutputSource(streamId, "resume", kResumeName, __LINE__, succeeding(&media::Source::resume),
                             SourceReport::Result);
}

void QV_StreamManagerDelegate::streamManagerReqStreamKeyFrame(uint32_t streamId) {
    std::lock_guard lock(mMutex);
    runOnOutputSource(streamId, "reqKeyFrame", kKeyFrameName, __LINE__, succeeding(&media::Source::reqKeyFrame));
}

void QV_StreamManagerDelegate::streamManagerMuteStream(uint32_t streamId) {
    std::lock_guard lock(mMutex);
    runOnOutputSource(streamId, "mute", kMuteName, __LINE__, succeeding(&media::Source::mute));
}

int QV_StreamManagerDelegate::streamManagerUnmuteStream(uint32_t streamId) {
    std::lock_guard lock(mMutex);
    return runOnOutputSource(streamId, "unmute", kUnmuteName, __LINE__, succeeding(&media::Source::unmute),
                             SourceReport::Result);
}

// A failed send loses the frame: what is queued behind it would not decode, so the queue goes and the unit starts
// again from a key frame.
void QV_StreamManagerDelegate::onSourceVideoData(media::Source* source, const uint8_t* data, int32_t size,
                                                 int32_t width, int32_t height, uint32_t flags, uint64_t timestamp) {
    auto* stream = static_cast<PLX::Stream*>(source->userData());
    if (stream == nullptr) {
        return;
    }
    const uint32_t before = PLX::uptimeMs();
    const int result = stream->sendVideoData(timestamp, (flags & 1) != 0, static_cast<uint32_t>(width),
                                             static_cast<uint32_t>(height), data, size, 0);
    if (result >= 0) {
        return;
    }
    const uint32_t after = PLX::uptimeMs();
    dropQueueUntilKeyFrame(*source);
    platform::systemLog("傳送失敗啊啊啊啊啊啊!!!!! %d", result);
    platform::systemLog(">>>>>>>>V: %llu %dx%d %u %d %d %u %u %u", static_cast<unsigned long long>(timestamp), width,
                        height, flags, size, result, before, after, after - before);
}

void QV_StreamManagerDelegate::onSourceAudioData(media::Source* source, const uint8_t* data, int32_t size,
                                                 int32_t numOfSamples, uint32_t flags, uint64_t timestamp) {
    auto* stream = static_cast<PLX::Stream*>(source->userData());
    if (stream == nullptr) {
        return;
    }
    const uint32_t before = PLX::uptimeMs();
    const int result = stream->sendAudioData(timestamp, data, size);
    if (result >= 0) {
        return;
    }
    const uint32_t after = PLX::uptimeMs();
    dropQueueUntilKeyFrame(*source);
    platform::systemLog(">>>>>>>>A: %llu %d %u %d %d %u %u %u", static_cast<unsigned long long>(timestamp),
                        numOfSamples, flags, size, result, before, after, after - before);
}

// Whatever went wrong, the projection goes on from the entire screen, stopped, for the user to start again. The
// report comes on the main thread; the fallback runs on the serial queue, since stopping the stream and making the
// new source take their time.
void QV_StreamManagerDelegate::onSourceError(media::Source* source, int32_t code) {
    const uint32_t streamId = source->streamId();
    logger().log(kError, "STREAM SOURCE ERROR: %u %d", streamId, code);
    // The source stays alive for the fallback only if it is the one listed for its stream.
    std::shared_ptr<media::Source> failing = MediaStreamSource::mediaSource(mStreams->source(streamId));
    if (failing.get() != source) {
        failing.reset();
    }
    std::weak_ptr<QV_StreamManagerDelegate> weak = weak_from_this();
    mSourceErrorSerialQueue.async(mWork, [weak, streamId, failing] {
        if (std::shared_ptr<QV_StreamManagerDelegate> bridge = weak.lock()) {
            bridge->fallBackToEntireScreen(streamId, failing);
        }
    });
}

void QV_StreamManagerDelegate::fallBackToEntireScreen(uint32_t streamId,
                                                      const std::shared_ptr<media::Source>& failing) {
    std::string uid;
    int32_t width = 0;
    int32_t height = 0;
    {
        std::lock_guard lock(mMutex);
        const uint32_t ucid = mStreams->streamOwner(streamId);
        if (ucid == StreamRegistry::kNoUCID) {
            logger().log(kError, "SWITCH CONTENT TO ENTIRE SCREEN FAILED. UCID IS INVALID.");
            return;
        }
        logger().log(kInfo, "SWITCH CONTENT TO ENTIRE SCREEN: SID=%u, UCID=%u", streamId, ucid);
        QV* facade = QV::SharedInstance();
        uid = facade != nullptr ? facade->getUIDByUCID(ucid) : std::string();
        media::SourceProvider& provider = media::SourceProvider::SharedInstance();
        if (provider.getDisplayListWithoutThumbnail().empty()) {
            logger().log(kError, "SWITCH CONTENT TO ENTIRE SCREEN FAILED. THE DEFAULT DISPLAY IS NOT EXIST.");
            postNotificationSwitchContentToDefaultFailed(uid, streamId, PLX::eErrorCodeNotExist);
            return;
        }
        const media::StreamSize size = provider.getStreamSize();
        width = static_cast<int32_t>(size.width);
        height = static_cast<int32_t>(size.height);
        if (facade != nullptr) {
            facade->stop(uid);
        }
        // The switch below retires the failing source; its senders are not waited for here.
        if (failing) {
            failing->requestStop();
        }
    }
    switchToEntireScreen(uid, streamId, width, height);
}

void QV_StreamManagerDelegate::switchToEntireScreen(const std::string& uid, uint32_t streamId, int32_t width,
                                                    int32_t height) {
    const int result = switchStreamContent(uid, ePLXContentTypeScreen, 0, width, height, false);
    if (result != PLX::eErrorCodeSuccess) {
        postNotificationSwitchContentToDefaultFailed(uid, streamId, result);
        return;
    }
    if (QV_DeviceManager* devices = QV_DeviceManager::SharedInstance()) {
        auto lock = devices->lockContentSharingSettings();
        QV_DeviceManager::ContentSharingSettings& settings = devices->getContentSharingSettings();
        if (const auto entry = settings.find(uid); entry != settings.end()) {
            entry->second.set(Keys::kKeyContentSharingDisplayIndex, 0);
            entry->second.set(Keys::kKeyContentSharingDisplayId, 0u);
            entry->second.set(Keys::kKeyContentSharingTabIndex, 0);
        }
    }
    postNotificationSwitchContentToDefault(uid, streamId, 0);
}

void QV_StreamManagerDelegate::reportSwitchRefusal(const std::string& message, bool internal) {
    logger().log(kError, "%s", message.c_str());
    if (QV* facade = QV::SharedInstance()) {
        if (internal) {
            facade->postNotificationPLX2InternalError(message);
        } else {
            facade->postNotificationPLX2APIUsageError(message);
        }
    }
}

int QV_StreamManagerDelegate::switchStreamContent(const std::string& uid, int32_t type, int32_t index, int32_t width,
                                                  int32_t height, bool autoStart) {
    std::lock_guard lock(mMutex);
    const uint32_t ucid = mRg->findUCID(uid.c_str());
    if (ucid == PLX::RG::kNoUCID) {
        reportSwitchRefusal(format("L%d:%s: THE CLIENT (UID=%s) IS NOT EXIST.", __LINE__, kSwitchName, uid.c_str()),
                            false);
        return PLX::eErrorCodeNotExist;
    }
    uint32_t clientUCID = PLX::RG::kNoUCID;
    if (!mRg->withClient(ucid, [&](PLX::Client* client) { clientUCID = client->getUCID(); })) {
        reportSwitchRefusal(
            format("L%d:%s: THE CLIENT (UID=%s, UCID=%u) IS NOT EXIST.", __LINE__, kSwitchName, uid.c_str(), ucid),
            true);
        return PLX::eErrorCodeNotExist;
    }
    uint32_t streamId = kNoStream;
    PLX::Stream* stream = nullptr;
    {
        auto tables = mRg->lockTables();
        for (const auto& [sid, opened] : mRg->mOpenedStreams) {
            if (opened != nullptr && mClosingStreams.count(sid) == 0 && opened->getType() == kStreamTypeOutput &&
                opened->getUCID() == clientUCID) {
                streamId = sid;
                stream = opened;
                break;
            }
        }
    }
    if (stream == nullptr) {
        reportSwitchRefusal(format("L%d:%s: THE OUTPUT STREAM OF THE CLIENT (UID=%s) IS NOT EXIST.", __LINE__,
                                   kSwitchName, uid.c_str()),
                            false);
        return PLX::eErrorCodeNotExist;
    }
    const std::shared_ptr<StreamSource> oldListed = mStreams->source(streamId);
    const std::shared_ptr<media::Source> oldSource = MediaStreamSource::mediaSource(oldListed);
    if (!oldSource) {
        reportSwitchRefusal(format("L%d:%s: THE SOURCE OF THE OUTPUT STREAM (UID=%s, CID=%u, SID=%u) IS NOT EXIST.",
                                   __LINE__, kSwitchName, uid.c_str(), clientUCID, streamId),
                            false);
        return PLX::eErrorCodeNotExist;
    }
    const bool muted = oldSource->isAudioMuted();
    const bool paused = oldSource->isPaused();

    media::SourceProvider& provider = media::SourceProvider::SharedInstance();
    const int32_t bitRate = provider.getBitRate();
    const bool display = type == ePLXContentTypeScreen;
    const int32_t videoType = display ? kVideoSourceDisplay : kVideoSourceWindow;
    const media::VideoSourceConfig video{videoType, index,  display ? 0 : width, display ? 0 : height, width, height,
                                         kFps,      bitRate};
    const media::AudioSourceConfig audio = switchAudioConfig();
    logger().log(kInfo, "[[SourceProvider SharedInstance] createSource...] %u", streamId);
    std::shared_ptr<media::Source> newSource;
    const int created = provider.createSource(newSource, &video, &audio, shared_from_this());
    logger().log(kInfo, "[[SourceProvider SharedInstance] createSource...] %u => %d", streamId, created);
    if (created != PLX::eErrorCodeSuccess) {
        logger().log(kError, "CREATE THE SOURCE FAILED. (%d)", created);
        return created;
    }
    postNotificationSwitchProjectionContent(uid, index, videoType);

    const int32_t oldState = oldSource->state();
    // Its senders may be held by the receiver: they are told to stop, and the source is retired at the end.
    oldSource->requestStop();
    oldSource->setUserData(nullptr);
    oldSource->setStreamId(kNoStream);
    mStreams->takeSource(streamId);
    const auto newListed = std::make_shared<MediaStreamSource>(newSource);
    mStreams->addSource(streamId, newListed);
    newSource->setUserData(stream);
    newSource->setStreamId(streamId);

    const auto withClient = [&](auto call) { mRg->withClient(ucid, call); };
    if (oldState == kSourceStateStarted) {
        if (paused) {
            if (autoStart) {
                newSource->resume();
            } else {
                newSource->pause();
            }
        }
        if (muted) {
            newSource->mute();
        } else {
            newSource->unmute();
        }
        if (autoStart) {
            const int started = newSource->start();
            if (started != PLX::eErrorCodeSuccess) {
                mStreams->takeSource(streamId);
                newSource->setUserData(nullptr);
                newSource->setStreamId(kNoStream);
                oldSource->setUserData(stream);
                oldSource->setStreamId(streamId);
                mStreams->addSource(streamId, oldListed);
                oldSource->start();
                releaseSource(newSource);
                logger().log(kError, "START THE SOURCE FAILED. (%d)", started);
                return started;
            }
            const uint32_t position = stream->getLayoutPosition();
            if (paused) {
                const int32_t resumed =
                    position == kLayoutPositionSecond ? kLayoutPositionSecond : kLayoutPositionFirst;
                withClient([&](PLX::Client* client) {
                    logger().logApi("PLX::Client::resumeStream() %s %u %d", client->getUID(), streamId, resumed);
                    client->resumeStream(streamId, resumed);
                });
            } else if (position == kLayoutPositionReplaced) {
                withClient([&](PLX::Client* client) {
                    logger().logApi("PLX::Client::setStreamLayoutPosition() %s %u %d", client->getUID(), streamId,
                                    kLayoutPositionFirst);
                    client->setStreamLayoutPosition(streamId, kLayoutPositionFirst);
                });
            }
        } else {
            newSource->stop();
        }
    } else {
        withClient([&](PLX::Client* client) {
            if (autoStart) {
                logger().logApi("PLX::Client::startStream() %s %u %d", client->getUID(), streamId,
                                kLayoutPositionFirst);
                client->startStream(streamId, kLayoutPositionFirst);
            } else {
                logger().logApi("PLX::Client::stopStream() %s %u", client->getUID(), streamId);
                client->stopStream(streamId);
            }
        });
    }
    withClient([&](PLX::Client* client) {
        logger().logApi(muted ? "PLX::Client::mute() %s %u" : "PLX::Client::unmute() %s %u", client->getUID(),
                        streamId);
        if (muted) {
            client->mute(streamId);
        } else {
            client->unmute(streamId);
        }
    });
    if (QV* facade = QV::SharedInstance()) {
        if (display) {
            facade->enableTouchBack(uid);
        } else {
            facade->disableTouchBack(uid);
        }
    }
    retireSource(streamId, oldSource);
    return PLX::eErrorCodeSuccess;
}

void QV_StreamManagerDelegate::switchStreamContentAsync(std::string uid, int32_t type, int32_t index, int32_t width,
                                                        int32_t height, bool autoStart, std::function<void(int)> done) {
    std::weak_ptr<QV_StreamManagerDelegate> weak = weak_from_this();
    mSourceErrorSerialQueue.async(
        mWork, [weak, uid = std::move(uid), type, index, width, height, autoStart, done = std::move(done)] {
            int result = PLX::eErrorCodeNotInitialized;
            if (std::shared_ptr<QV_StreamManagerDelegate> bridge = weak.lock()) {
                result = bridge->switchStreamContent(uid, type, index, width, height, autoStart);
            }
            if (done) {
                platform::dispatch::Queue::main().async([done, result] { done(result); });
            }
        });
}

void QV_StreamManagerDelegate::postNotificationSwitchContentToDefault(const std::string& uid, uint32_t streamId,
                                                                      uint32_t displayId) {
    postFromGlobalQueue(mWork, Names::kSwitchContentToDefault,
                        {{Names::kKeyUID, uid}, {Names::kKeyStreamId, streamId}, {Names::kKeyDisplayId, displayId}});
}

void QV_StreamManagerDelegate::postNotificationSwitchContentToDefaultFailed(const std::string& uid, uint32_t streamId,
                                                                            int32_t errorCode) {
    postFromGlobalQueue(mWork, Names::kSwitchContentToDefaultFailed,
                        {{Names::kKeyUID, uid}, {Names::kKeyStreamId, streamId}, {Names::kKeyError, errorCode}});
}

void QV_StreamManagerDelegate::postNotificationSwitchProjectionContent(const std::string& uid, int32_t projectionId,
                                                                       int32_t type) {
    platform::NotificationCenter::defaultCenter().post(
        Names::kSwitchProjectionContent,
        platform::Dictionary{{Names::kKeyUID, uid},
                             {Names::kKeyDisplayId, static_cast<uint32_t>(projectionId)},
                             {Names::kKeyType, type}});
}

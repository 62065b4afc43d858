#include "app/core/QV_RemoteView.h"

#include "app/core/QV.h"
#include "app/core/QVNotificationNames.h"
#include "app/core/StreamAudioDataListener.h"
#include "app/core/StreamRegistry.h"
#include "app/core/StreamVideoDataListener.h"
#include "app/media/H264AnnexB.h"
#include "app/media/VideoH264Render3.h"
#include "platform/foundation/NotificationCenter.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"
#include "source/session/RG.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

using namespace QVNotificationNames;

std::atomic<QV_RemoteView*> gBridge{nullptr};

PLX::Logger& logger() {
    return PLX::Logger::getInstance();
}

void post(const char* name, platform::Dictionary payload) {
    platform::NotificationCenter::defaultCenter().post(name, std::move(payload));
}

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...) {
    va_list arguments;
    va_start(arguments, pattern);
    va_list copy;
    va_copy(copy, arguments);
    const int length = std::vsnprintf(nullptr, 0, pattern, copy);
    va_end(copy);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) {
        std::vsnprintf(text.data(), text.size() + 1, pattern, arguments);
    }
    va_end(arguments);
    return text;
}

void apiUsageError(const std::string& message) {
    if (QV* facade = QV::SharedInstance()) {
        facade->postNotificationPLX2APIUsageError(message);
    }
}

void internalError(const std::string& message) {
    if (QV* facade = QV::SharedInstance()) {
        facade->postNotificationPLX2InternalError(message);
    }
}

constexpr const char* kOpenName = "-[QV_RemoteView openRemoteViewStream:name:]";
constexpr const char* kCloseName = "-[QV_RemoteView closeRemoteViewStream:]";
constexpr const char* kStartName = "-[QV_RemoteView startRemoteViewStream:dataListener:]";
constexpr const char* kStopName = "-[QV_RemoteView stopRemoteViewStream:]";

} // namespace

QV_RemoteView* QV_RemoteView::start(PLX::RG* rg, StreamRegistry* streams) {
    if (QV_RemoteView* running = gBridge.load(std::memory_order_acquire)) {
        return running;
    }
    auto* bridge = new QV_RemoteView(rg, streams);
    gBridge.store(bridge, std::memory_order_release);
    return bridge;
}

void QV_RemoteView::stop() {
    delete gBridge.exchange(nullptr, std::memory_order_acq_rel);
}

QV_RemoteView* QV_RemoteView::SharedInstance() {
    return gBridge.load(std::memory_order_acquire);
}

QV_RemoteView::QV_RemoteView(PLX::RG* rg, StreamRegistry* streams)
    : mRg(rg), mStreams(streams), mStreamVideoDataListener(std::make_unique<StreamVideoDataListener>(this)),
      mStreamAudioDataListener(std::make_unique<StreamAudioDataListener>(this)) {}

QV_RemoteView::~QV_RemoteView() = default;

void QV_RemoteView::openRemoteViewStream(const std::string& uid, const std::string& name) {
    control(Control::Open, uid, name, nullptr);
}

void QV_RemoteView::closeRemoteViewStream(const std::string& uid) {
    control(Control::Close, uid, {}, nullptr);
}

void QV_RemoteView::startRemoteViewStream(const std::string& uid,
                                          std::shared_ptr<media::VideoDecodedDataListener> listener) {
    control(Control::Start, uid, {}, std::move(listener));
}

void QV_RemoteView::stopRemoteViewStream(const std::string& uid) {
    control(Control::Stop, uid, {}, nullptr);
}

void QV_RemoteView::control(Control operation, const std::string& uid, const std::string& name,
                            std::shared_ptr<media::VideoDecodedDataListener> listener) {
    std::lock_guard<std::recursive_mutex> lock(mControlMutex);
    const char* const operationName = operation == Control::Open    ? kOpenName
                                      : operation == Control::Close ? kCloseName
                                      : operation == Control::Start ? kStartName
                                                                    : kStopName;
    const uint32_t ucid = mRg->findUCID(uid.c_str());
    if (ucid == PLX::RG::kNoUCID) {
        if (operation == Control::Close) {
            postNotificationRemoteViewStreamClosed(uid, 0);
        } else {
            apiUsageError(format("L%d:%s: CLIENT (UID=%s) IS NOT EXIST.", __LINE__, operationName, uid.c_str()));
        }
        return;
    }
    // The session's input stream, from the tables the session bridges keep (the stream itself is never followed).
    uint32_t streamId = kNoStreamId;
    if (operation != Control::Open) {
        const std::vector<uint32_t> inputs = mStreams->streamsOf(ucid, kStreamTypeInput);
        if (!inputs.empty()) {
            streamId = inputs.front();
        }
    }
    const StreamSourceProvider::Size size =
        operation == Control::Open ? mStreams->getStreamSize() : StreamSourceProvider::Size{};

    // The request is only queued, so it runs under the table lock that keeps the session from being recycled.
    int result = PLX::eErrorCodeSuccess;
    PLX::Client* refused = nullptr;
    std::string clientUid;
    bool noStream = false;
    const bool found = mRg->withClient(ucid, [&](PLX::Client* client) {
        clientUid = client->getUID();
        switch (operation) {
        case Control::Open:
            logger().logApi("PLX::Client::openStream() %s %d", clientUid.c_str(), kStreamTypeInput);
            result = client->openStream(kStreamTypeInput, name.c_str(), static_cast<int32_t>(size.width),
                                        static_cast<int32_t>(size.height), kVideoCodecH264, kSampleRate, kNumOfChannels,
                                        kBitsPerChannel, kFramesPerChunk, kAudioCodec, kLayoutPosition,
                                        mStreamVideoDataListener.get(), mStreamAudioDataListener.get());
            break;
        case Control::Close:
        case Control::Start:
        case Control::Stop:
            if (streamId == kNoStreamId) {
                noStream = true;
                return;
            }
            if (operation == Control::Close) {
                logger().logApi("PLX::Client::closeStream() %s %u", clientUid.c_str(), streamId);
                result = client->closeStream(streamId);
            } else if (operation == Control::Start) {
                {
                    std::lock_guard<std::mutex> renders(mRenderMutex);
                    mVideoDecodedDataListener = listener;
                }
                logger().logApi("PLX::Client::startStream() %s %u %d", clientUid.c_str(), streamId, kLayoutPosition);
                result = client->startStream(streamId, kLayoutPosition);
            } else {
                logger().logApi("PLX::Client::stopStream() %s %u", clientUid.c_str(), streamId);
                result = client->stopStream(streamId);
            }
            break;
        }
        if (result != PLX::eErrorCodeSuccess) {
            refused = client;
        }
    });
    if (!found) {
        internalError(
            format("L%d:%s: CLIENT (UID=%s, UCID=%u) IS NOT EXIST.", __LINE__, operationName, uid.c_str(), ucid));
        return;
    }
    if (noStream || refused == nullptr) {
        return;
    }
    const char* const label = operation == Control::Open    ? "OPEN"
                              : operation == Control::Close ? "CLOSE"
                              : operation == Control::Start ? "START"
                                                            : "STOP";
    if (operation == Control::Open) {
        logger().log(PLX::Logger::kLevelError, "OPEN REMOTE VIEW STREAM FAILED. UID=%s, UCID=%u, ERR=%d",
                     clientUid.c_str(), ucid, result);
    } else {
        logger().log(PLX::Logger::kLevelError, "%s REMOTE VIEW STREAM FAILED. UID=%s, UCID=%u, SID=%u, ERR=%d", label,
                     clientUid.c_str(), ucid, streamId, result);
    }
    // A refused request disconnects the receiver; a session recycled meanwhile is left alone.
    mRg->releaseClient(refused);
    apiUsageError(format("L%d:%s: CLIENT (%s, %u) %s REMOTE VIEW STREAM FAILED. (%d)", __LINE__, operationName,
                         uid.c_str(), ucid, label, result));
}

void QV_RemoteView::onStreamHandleVideoData(PLX::Stream* stream, uint64_t timestamp, bool keyFrame, const uint8_t* data,
                                            int size) {
    if (data == nullptr || size <= 0) {
        return;
    }
    const uint32_t streamId = stream->getStreamId();
    std::lock_guard<std::mutex> lock(mRenderMutex);
    const auto found = mRenders.find(streamId);
    if (found == mRenders.end()) {
        // Not open (yet or any more): frames of a closed stream still on their way.
        return;
    }
    std::shared_ptr<media::VideoH264Render3>& render = found->second.render;
    if (!render) {
        // The stream's decoder comes with its first key frame that carries both parameter sets.
        if (!keyFrame) {
            return;
        }
        const std::optional<media::H264AnnexB::NalUnit> sps =
            media::H264AnnexB::find(data, size, media::H264AnnexB::kNalTypeSps);
        const std::optional<media::H264AnnexB::NalUnit> pps =
            media::H264AnnexB::find(data, size, media::H264AnnexB::kNalTypePps);
        if (!sps || !pps) {
            return;
        }
        render = std::make_shared<media::VideoH264Render3>();
        const int32_t result =
            render->open(mVideoDecodedDataListener, data + sps->offset, sps->size, data + pps->offset, pps->size);
        if (result != PLX::eErrorCodeSuccess) {
            // Kept all the same: its later frames fail inside it.
            logger().log(PLX::Logger::kLevelError, "VideoH264Render3::open(): %d", result);
        }
    }
    render->decode(data, size, timestamp, keyFrame ? 1 : 0);
}

void QV_RemoteView::resetChannel(PLX::Stream* stream, int32_t channelType, int error, bool dataError, int line,
                                 const char* name) {
    if (dataError && stream->getState() == PLX::Stream::eStreamStateClosed) {
        return;
    }
    const uint32_t streamId = stream->getStreamId();
    const uint32_t owner = mStreams->streamOwner(streamId);
    const int32_t type = mStreams->streamType(streamId);
    mRg->withClient(owner, [&](PLX::Client* client) {
        logger().log(PLX::Logger::kLevelInfo, "L%d:%s %d %d error:%d", line, name, static_cast<int>(streamId), type,
                     error);
        client->resetChannel(static_cast<int32_t>(streamId), channelType, PLX::eErrorCodeTryAgain);
    });
}

void QV_RemoteView::onStreamHandleVideoConnectionFailed(PLX::Stream* stream, int error) {
    resetChannel(stream, kChannelVideo, error, false, __LINE__,
                 "-[QV_RemoteView onStreamHandleVideoConnectionFailed:aSerialNum:]");
}

void QV_RemoteView::onStreamHandleVideoDataError(PLX::Stream* stream, int error) {
    resetChannel(stream, kChannelVideo, error, true, __LINE__,
                 "-[QV_RemoteView onStreamHandleVideoDataError:errorCode:]");
}

void QV_RemoteView::onStreamHandleAudioConnectionFailed(PLX::Stream* stream, int error) {
    resetChannel(stream, kChannelAudio, error, false, __LINE__,
                 "-[QV_RemoteView onStreamHandleAudioConnectionFailed:aSerialNum:]");
}

void QV_RemoteView::onStreamHandleAudioDataError(PLX::Stream* stream, int error) {
    resetChannel(stream, kChannelAudio, error, true, __LINE__,
                 "-[QV_RemoteView onStreamHandleAudioDataError:errorCode:]");
}

std::shared_ptr<media::VideoH264Render3> QV_RemoteView::renderOf(uint32_t sid) {
    std::lock_guard<std::mutex> lock(mRenderMutex);
    const auto found = mRenders.find(sid);
    return found != mRenders.end() ? found->second.render : nullptr;
}

bool QV_RemoteView::hasRender(uint32_t sid) {
    return renderOf(sid) != nullptr;
}

size_t QV_RemoteView::renderCount() {
    std::lock_guard<std::mutex> lock(mRenderMutex);
    size_t count = 0;
    for (const auto& entry : mRenders) {
        count += entry.second.render ? 1 : 0;
    }
    return count;
}

// The decoder keeps its last picture under a lock of its own, so a snapshot does not hold up decoding.
int QV_RemoteView::snapshotRemoteViewContent(const std::string&, uint32_t sid, const std::string& prefix) {
    const std::shared_ptr<media::VideoH264Render3> render = renderOf(sid);
    if (!render) {
        logger().log(PLX::Logger::kLevelError, "THE VIDEO RENDER IS NULL.");
        return PLX::eErrorCodeNotInitialized;
    }
    const int result = render->snapshot(prefix);
    if (result != PLX::eErrorCodeSuccess) {
        logger().log(PLX::Logger::kLevelError, "SNAPSHOT FAILED. (%d)", result);
    }
    return result;
}

int QV_RemoteView::snapshotRemoteViewContentToScrapbook(const std::string&, uint32_t sid) {
    const std::shared_ptr<media::VideoH264Render3> render = renderOf(sid);
    if (!render) {
        logger().log(PLX::Logger::kLevelError, "THE VIDEO RENDER IS NULL.");
        return PLX::eErrorCodeNotInitialized;
    }
    const int result = render->snapshotToScrapbook();
    if (result != PLX::eErrorCodeSuccess) {
        logger().log(PLX::Logger::kLevelError, "SNAPSHOT TO SCRAPBOOK FAILED. (%d)", result);
    }
    return result;
}

void QV_RemoteView::postNotificationRemoteViewOpenStream(const std::string& uid) {
    post(kRemoteViewOpenStream, {{kKeyUID, uid}});
}

void QV_RemoteView::postNotificationRemoteViewStreamOpened(const std::string& uid, uint32_t sid) {
    {
        std::lock_guard<std::mutex> lock(mRenderMutex);
        // A stream under a SID used before starts afresh.
        mRenders[sid] = RemoteViewStream{uid, nullptr};
    }
    post(kRemoteViewStreamOpened, {{kKeyUID, uid}, {kKeyStreamId, sid}});
}

void QV_RemoteView::postNotificationRemoteViewStreamOpenFailed(const std::string& uid, uint32_t sid, int error) {
    post(kRemoteViewStreamOpenFailed, {{kKeyUID, uid}, {kKeyStreamId, sid}, {kKeyError, error}});
}

void QV_RemoteView::postNotificationRemoteViewCloseStream(const std::string& uid, uint32_t sid) {
    post(kRemoteViewCloseStream, {{kKeyUID, uid}, {kKeyStreamId, sid}});
}

void QV_RemoteView::postNotificationRemoteViewStreamClosed(const std::string& uid, uint32_t sid) {
    std::shared_ptr<media::VideoH264Render3> render;
    std::string receiver = uid;
    {
        std::lock_guard<std::mutex> lock(mRenderMutex);
        const auto found = mRenders.find(sid);
        if (found != mRenders.end()) {
            render = std::move(found->second.render);
            if (receiver.empty()) {
                receiver = found->second.uid;
            }
            mRenders.erase(found);
        }
    }
    // Closed outside the lock: no decode of this stream is under way any more, and the stream's frames still on
    // their way to the window are dropped.
    render.reset();
    post(kRemoteViewStreamClosed, {{kKeyUID, receiver}, {kKeyStreamId, sid}});
}

void QV_RemoteView::postNotificationRemoteViewStartStream(const std::string& uid, uint32_t sid) {
    post(kRemoteViewStartStream, {{kKeyUID, uid}, {kKeyStreamId, sid}});
}

void QV_RemoteView::postNotificationRemoteViewStreamStarted(const std::string& uid, uint32_t sid) {
    post(kRemoteViewStreamStarted, {{kKeyUID, uid}, {kKeyStreamId, sid}});
}

void QV_RemoteView::postNotificationRemoteViewStreamStartFailed(const std::string& uid, uint32_t sid, int error) {
    post(kRemoteViewStreamStartFailed, {{kKeyUID, uid}, {kKeyStreamId, sid}, {kKeyError, error}});
}

void QV_RemoteView::postNotificationRemoteViewStopStream(const std::string& uid, uint32_t sid) {
    post(kRemoteViewStopStream, {{kKeyUID, uid}, {kKeyStreamId, sid}});
}

void QV_RemoteView::postNotificationRemoteViewStreamStopped(const std::string& uid, uint32_t sid) {
    post(kRemoteViewStreamStopped, {{kKeyUID, uid}, {kKeyStreamId, sid}});
}

void QV_RemoteView::postNotificationRemoteViewContentSaved(const std::string& uid, uint32_t sid) {
    post(kRemoteViewContentSaved, {{kKeyUID, uid}, {kKeyStreamId, sid}});
}

void QV_RemoteView::postNotificationRemoteViewContentCopied(const std::string& uid, uint32_t sid) {
    post(kRemoteViewContentCopied, {{kKeyUID, uid}, {kKeyStreamId, sid}});
}

#include "source/transport/StreamManager.h"

#include "source/Utils/Clock.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"
#include "source/Utils/StreamIDProvider.h"
#include "source/transport/InputStream.h"
#include "source/transport/OutputStream.h"
#include "source/transport/StreamType.h"

#include <memory>

namespace PLX {

namespace {

// Log lines name the object by its address.
const void* self(const void* object) {
    return object;
}

std::unique_ptr<Stream> createStream(int type) {
    if (isOutputStreamType(type)) {
        return std::make_unique<OutputStream>();
    }
    if (isInputStreamType(type)) {
        return std::make_unique<InputStream>();
    }
    return nullptr;
}

} // namespace

StreamManager::StreamManager() {
    registerEventHandlers();
}

StreamManager::~StreamManager() {
    StreamManager::close();
    std::lock_guard<std::mutex> lock(mTableMutex);
    for (auto& [streamId, stream] : mStreams) {
        StreamIDProvider::getInstance()->release(streamId, nullptr);
        delete stream;
    }
    mStreams.clear();
}

int StreamManager::open(Listener* listener, Delegate* delegate) {
    if (listener == nullptr || delegate == nullptr) {
        return eErrorCodeInvalid;
    }
    if (mListener != nullptr) {
        return eErrorCodeBusy;
    }
    mListener = listener;
    mDelegate = delegate;
    const int result = start();
    if (result != eErrorCodeSuccess) {
        close();
        return result;
    }
    return eErrorCodeSuccess;
}

void StreamManager::close() {
    stop();
    mListener = nullptr;
    mDelegate = nullptr;
}

int StreamManager::openStream(uint32_t clientId, uint32_t ucid, const uint8_t* key, const OpenStreamParams* params,
                              Stream** stream) {
    if (params == nullptr || stream == nullptr) {
        return eErrorCodeInvalid;
    }
    auto* event = new Event;
    event->type = eEventOpen;
    event->clientId = clientId;
    event->ucid = ucid;
    event->key = key;
    event->params = params;
    return request(event, stream);
}

int StreamManager::closeStream(uint32_t streamId) {
    return requestFor(eEventClose, streamId);
}

int StreamManager::startStream(uint32_t streamId) {
    return requestFor(eEventStart, streamId);
}

int StreamManager::stopStream(uint32_t streamId) {
    return requestFor(eEventStop, streamId);
}

int StreamManager::pauseStream(uint32_t streamId) {
    return requestFor(eEventPause, streamId);
}

int StreamManager::resumeStream(uint32_t streamId) {
    return requestFor(eEventResume, streamId);
}

int StreamManager::muteStream(uint32_t streamId) {
    return requestFor(eEventMute, streamId);
}

int StreamManager::unmuteStream(uint32_t streamId) {
    return requestFor(eEventUnmute, streamId);
}

int StreamManager::setStreamLayout(uint32_t streamId, uint32_t position, const StreamLayoutRect* rect,
                                   uint32_t projectingCount, uint32_t frameRateCeiling) {
    auto* event = new Event;
    event->type = eEventLayout;
    event->streamId = streamId;
    event->position = position;
    event->rect = rect;
    event->projectingCount = projectingCount;
    event->frameRateCeiling = frameRateCeiling;
    return request(event, nullptr);
}

int StreamManager::getStreamType(uint32_t streamId) {
    std::lock_guard<std::mutex> lock(mTableMutex);
    const auto found = mStreams.find(streamId);
    return found != mStreams.end() ? found->second->getType() : 0;
}

void StreamManager::syncClock(uint64_t first, uint64_t second) {
    std::lock_guard<std::mutex> lock(mTableMutex);
    for (auto& [streamId, stream] : mStreams) {
        stream->syncClock(first, second);
    }
}

int StreamManager::requestFor(uint32_t type, uint32_t streamId) {
    auto* event = new Event;
    event->type = type;
    event->streamId = streamId;
    return request(event, nullptr);
}

int StreamManager::request(Event* event, Stream** stream) {
    // The caller's own condition variable carries the result back; the event points at it until handled.
    ConditionVariable completion;
    event->completion = &completion;
    const int posted = postEvent(event);
    if (posted != eErrorCodeSuccess) {
        delete event;
        return posted;
    }
    completion.wait();
    if (stream != nullptr) {
        *stream = static_cast<Stream*>(completion.getPtrArg());
    }
    return completion.getIntArg1();
}

int StreamManager::start() {
    return mLoop.start([this](Event& event) { handleEvent(&event); }, [this](uint32_t now) { onTimer(now); });
}

void StreamManager::stop() {
    mLoop.stop();
}

void StreamManager::releaseEvent(Event* event) {
    delete event;
}

void StreamManager::EventRelease::operator()(Event* event) const {
    // Nobody may be left waiting for an event that was never handled.
    if (!event->completed) {
        manager->complete(event, eErrorCodeNotInitialized, nullptr);
    }
    manager->releaseEvent(event);
}

int StreamManager::postEvent(Event* event) {
    EventLoop<Event, EventRelease>::Pointer queued(event, EventRelease{this});
    const int result = mLoop.post(queued);
    // A refused event stays the caller's.
    queued.release();
    return result;
}

void StreamManager::registerEventHandlers() {
    mHandlers = {&StreamManager::handleNop,    &StreamManager::handleOpen, &StreamManager::handleClose,
                 &StreamManager::handleStart,  &StreamManager::handleStop, &StreamManager::handlePause,
                 &StreamManager::handleResume, &StreamManager::handleMute, &StreamManager::handleUnmute,
                 &StreamManager::handleLayout};
}

void StreamManager::onTimer(uint32_t) {}

void StreamManager::handleEvent(Event* event) {
    Stream* stream = nullptr;
    const int result = event->type < eEventCount ? (this->*mHandlers[event->type])(event, &stream) : eErrorCodeInvalid;
    complete(event, result, stream);
}

void StreamManager::complete(Event* event, int result, Stream* stream) {
    event->completed = true;
    if (event->completion != nullptr) {
        event->completion->setIntArg1(result);
        event->completion->setPtrArg(stream);
        event->completion->signal();
    }
}

Stream* StreamManager::find(uint32_t streamId) {
    std::lock_guard<std::mutex> lock(mTableMutex);
    const auto found = mStreams.find(streamId);
    return found != mStreams.end() ? found->second : nullptr;
}

int StreamManager::handleNop(Event*, Stream**) {
    return eErrorCodeSuccess;
}

int StreamManager::handleOpen(Event* event, Stream** opened) {
    StreamIDProvider* provider = StreamIDProvider::getInstance();
    const uint32_t streamId = provider->acquire(nullptr);
    if (streamId == StreamIDProvider::kNoneFree) {
        return eErrorCodeNoResources;
    }
    if (Stream* existing = find(streamId)) {
        logger().logError("****** StreamManager %p: Stream %p #%u IS EXIST. ******", self(this), self(existing),
                          streamId);
        provider->release(streamId, nullptr);
        return eErrorCodeExist;
    }
    // No lock is held while the application answers: it may take a while and call back into the manager.
    int result = mDelegate->openStream(this, streamId, event->params);
    std::unique_ptr<Stream> stream;
    if (result == eErrorCodeSuccess) {
        stream = createStream(event->params->type);
        result = stream ? eErrorCodeSuccess : eErrorCodeNotSupported;
    }
    if (result == eErrorCodeSuccess) {
        result = stream->preOpen(event->clientId, streamId, event->key, event->params);
    }
    if (result != eErrorCodeSuccess) {
        provider->release(streamId, nullptr);
        return result;
    }
    // An input stream keeps the UCID it was built with.
    if (isOutputStreamType(event->params->type)) {
        stream->setUCID(event->ucid);
    }
    Stream* created = stream.release();
    {
        std::lock_guard<std::mutex> lock(mTableMutex);
        mStreams[streamId] = created;
    }
    mListener->onStreamManagerStreamOpened(this, created);
    *opened = created;
    return eErrorCodeSuccess;
}

int StreamManager::handleClose(Event* event, Stream**) {
    Stream* stream = find(event->streamId);
    if (stream == nullptr) {
        return eErrorCodeNotExist;
    }
    mDelegate->closeStream(this, event->streamId);
    stream->halt();
    {
        std::lock_guard<std::mutex> lock(mTableMutex);
        mStreams.erase(event->streamId);
    }
    const int released = StreamIDProvider::getInstance()->release(event->streamId, nullptr);
    if (released != eErrorCodeSuccess) {
        logger().logError("****** StreamManager %p: Stream %p #%u IS NOT EXIST. (%d) ******", self(this), self(stream),
                          event->streamId, released);
    }
    mListener->onStreamManagerStreamClosed(this, event->streamId);
    delete stream;
    return eErrorCodeSuccess;
}

int StreamManager::handleStart(Event* event, Stream**) {
    Stream* stream = find(event->streamId);
    if (stream == nullptr) {
        return eErrorCodeNotExist;
    }
    int result = mDelegate->startStream(this, event->streamId);
    if (result == eErrorCodeSuccess) {
        result = stream->start();
    }
    if (result != eErrorCodeSuccess) {
        return result;
    }
    mListener->onStreamManagerStreamStarted(this, event->streamId);
    return eErrorCodeSuccess;
}

int StreamManager::handleStop(Event* event, Stream**) {
    Stream* stream = find(event->streamId);
    if (stream == nullptr) {
        return eErrorCodeNotExist;
    }
    mDelegate->stopStream(this, event->streamId);
    stream->stop();
    mListener->onStreamManagerStreamStopped(this, event->streamId);
    return eErrorCodeSuccess;
}

int StreamManager::handlePause(Event* event, Stream**) {
    Stream* stream = find(event->streamId);
    if (stream == nullptr) {
        return eErrorCodeNotExist;
    }
    mDelegate->pauseStream(this, event->streamId);
    stream->pause();
    mListener->onStreamManagerStreamPaused(this, event->streamId);
    return eErrorCodeSuccess;
}

int StreamManager::handleResume(Event* event, Stream**) {
    Stream* stream = find(event->streamId);
    if (stream == nullptr) {
        return eErrorCodeNotExist;
    }
    int result = mDelegate->resumeStream(this, event->streamId);
    if (result == eErrorCodeSuccess) {
        result = stream->resume();
    }
    if (result != eErrorCodeSuccess) {
        return result;
    }
    mListener->onStreamManagerStreamResumed(this, event->streamId);
    return eErrorCodeSuccess;
}

int StreamManager::handleMute(Event* event, Stream**) {
    Stream* stream = find(event->streamId);
    if (stream == nullptr) {
        return eErrorCodeNotExist;
    }
    mDelegate->muteStream(this, event->streamId);
    stream->mute();
    mListener->onStreamManagerStreamMuted(this, event->streamId);
    return eErrorCodeSuccess;
}

int StreamManager::handleUnmute(Event* event, Stream**) {
    Stream* stream = find(event->streamId);
    if (stream == nullptr) {
        return eErrorCodeNotExist;
    }
    const int result = mDelegate->unmuteStream(this, event->streamId);
    if (result != eErrorCodeSuccess) {
        return result;
    }
    stream->unmute();
    mListener->onStreamManagerStreamUnmuted(this, event->streamId);
    return eErrorCodeSuccess;
}

int StreamManager::handleLayout(Event* event, Stream**) {
    Stream* stream = find(event->streamId);
    if (stream == nullptr) {
        return eErrorCodeNotExist;
    }
    mDelegate->setStreamLayout(this, event->streamId, event->position, event->rect, event->projectingCount,
                               event->frameRateCeiling);
    stream->setLayout(event->position, event->rect);
    mListener->onStreamManagerStreamLayoutChanged(this, event->streamId, event->position, event->rect,
                                                  event->projectingCount, event->frameRateCeiling);
    return eErrorCodeSuccess;
}

} // namespace PLX

#include "source/server/StreamService.h"

#include "source/Utils/Clock.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"
#include "source/Utils/Random.h"
#include "source/transport/ChannelHandshake.h"

#include <cstring>

namespace PLX {

StreamService::StreamService() : mCreationTime(currentTimeMs()) {}

StreamService::~StreamService() {
    StreamService::close();
    logState("RELEASED");
}

void StreamService::logState(const char* state) const {
    logger().log(Logger::kLevelInfo, "StreamService #%u-%u: %s.", mClientId.load(), mStreamId.load(), state);
}

void StreamService::setName(const char* name) {
    std::lock_guard<std::mutex> lock(mNameMutex);
    std::memset(mParams.name, 0, sizeof(mParams.name));
    if (name != nullptr) {
        std::strncpy(mParams.name, name, sizeof(mParams.name) - 1);
    }
}

std::string StreamService::getName() const {
    std::lock_guard<std::mutex> lock(mNameMutex);
    return std::string(mParams.name, strnlen(mParams.name, sizeof(mParams.name)));
}

int StreamService::attachChannel(std::unique_ptr<DataChannelService>& channel) {
    if (!channel) {
        return eErrorCodeInvalid;
    }
    const auto take = [&channel](auto& slot) {
        using Service = typename std::remove_reference_t<decltype(slot.service)>::element_type;
        std::lock_guard<std::mutex> lock(slot.mutex);
        if (slot.service) {
            return static_cast<int>(eErrorCodeBusy);
        }
        slot.service.reset(static_cast<Service*>(channel.release()));
        return static_cast<int>(eErrorCodeSuccess);
    };
    switch (channel->getType()) {
    case eChannelTypeVideo:
        return take(mVideo);
    case eChannelTypeAudio:
        return take(mAudio);
    default:
        return eErrorCodeNotSupported;
    }
}

std::unique_ptr<DataChannelService> StreamService::detachChannel(int type) {
    const auto give = [](auto& slot) {
        std::lock_guard<std::mutex> lock(slot.mutex);
        slot.ready = false;
        return std::unique_ptr<DataChannelService>(slot.service.release());
    };
    switch (type) {
    case eChannelTypeVideo:
        return give(mVideo);
    case eChannelTypeAudio:
        return give(mAudio);
    default:
        return nullptr;
    }
}

bool StreamService::isReady() const {
    const auto held = [](auto& slot) {
        std::lock_guard<std::mutex> lock(slot.mutex);
        return slot.service != nullptr;
    };
    return (mParams.videoCodec == 0 || held(const_cast<ChannelSlot<VideoChannelService>&>(mVideo))) &&
           (mParams.audioCodec == 0 || held(const_cast<ChannelSlot<AudioChannelService>&>(mAudio)));
}

void StreamService::resetLayout() {
    mLayoutPosition = 0;
    mNumOfProjectings = 0;
    std::lock_guard<std::mutex> lock(mLayoutMutex);
    mLayoutRect = LayoutRect{};
}

int StreamService::preOpen(uint32_t clientId, uint32_t streamId, const uint8_t* key, const OpenStreamParams* params) {
    if (streamId < 1 || streamId > kMaxStreamId || key == nullptr || params == nullptr) {
        return eErrorCodeInvalid;
    }
    if (mStreamId.load() != kNoId) {
        return eErrorCodeBusy;
    }
    mClientId = clientId;
    mStreamId = streamId;
    {
        std::lock_guard<std::mutex> lock(mNameMutex);
        mParams = *params;
        mParams.name[sizeof(mParams.name) - 1] = '\0';
    }
    std::memcpy(mKey, key, kKeyLength);
    mVideoNonce = randomNonce();
    mAudioNonce = randomNonce();
    mState = eStateClosed;
    mMuted = true;
    resetLayout();
    logState("PRE-OPENED");
    return eErrorCodeSuccess;
}

int StreamService::open(Listener* listener) {
    if (listener == nullptr) {
        return eErrorCodeInvalid;
    }
    mState = mListener != nullptr ? eStateStarted : eStateOpened;
    mListener = listener;
    logState("OPENED");
    return eErrorCodeSuccess;
}

void StreamService::preClose() {
    if (mState.load() != eStateClosed) {
        stop();
        mState = eStateClosed;
    }
    logState("PRE-CLOSED");
}

template <typename Service> void StreamService::closeSlot(ChannelSlot<Service>& slot) {
    std::unique_ptr<Service> service;
    {
        std::lock_guard<std::mutex> lock(slot.mutex);
        slot.ready = false;
        service = std::move(slot.service);
    }
    // Closed outside the mutex: close joins the channel's read loop, which may be delivering data to this stream.
    if (service) {
        service->close();
    }
}

void StreamService::close() {
    StreamService::stop();
    closeSlot(mAudio);
    closeSlot(mVideo);
    mState = eStateClosed;
    mMuted = true;
    resetLayout();
    logState("CLOSED");
    mClientId = kNoId;
    mListener = nullptr;
}

template <typename Service, typename KindListener>
int StreamService::startSlot(ChannelSlot<Service>& slot, KindListener* listener, uint64_t peerNonce, uint64_t ownNonce,
                             int32_t maximumPacketSize) {
    std::lock_guard<std::mutex> lock(slot.mutex);
    if (!slot.service || slot.ready.load()) {
        return eErrorCodeSuccess;
    }
    // The sender enciphers with the stream's own nonce and deciphers with its own, so the receiver's send counter
    // is the sender's nonce.
    DataChannelParams params;
    params.encryptionType = mParams.encryptionType;
    std::memcpy(params.key, mKey, kKeyLength);
    params.sendCounter = peerNonce;
    params.receiveCounter = ownNonce;
    params.maximumPacketSize = maximumPacketSize;
    const int result = slot.service->start(listener, &params);
    if (result != eErrorCodeSuccess) {
        return result;
    }
    slot.ready = true;
    return eErrorCodeSuccess;
}

int StreamService::preStart() {
    int result = startSlot(mVideo, static_cast<VideoChannelService::Listener*>(this), mParams.videoNonce, mVideoNonce,
                           kVideoMaxPacketSize);
    if (result != eErrorCodeSuccess) {
        return result;
    }
    result = startSlot(mAudio, static_cast<AudioChannelService::Listener*>(this), mParams.audioNonce, mAudioNonce,
                       kAudioMaxPacketSize);
    if (result != eErrorCodeSuccess) {
        return result;
    }
    logger().log(Logger::kLevelInfo, "StreamService #%u-%u: pre-started.", mClientId.load(), mStreamId.load());
    return eErrorCodeSuccess;
}

int StreamService::start(VideoDataListener* videoListener, AudioDataListener* audioListener) {
    {
        std::lock_guard<std::mutex> lock(mVideoListenerMutex);
        mVideoListener = videoListener;
    }
    {
        std::lock_guard<std::mutex> lock(mAudioListenerMutex);
        mAudioListener = audioListener;
    }
    if (videoListener == nullptr) {
        closeSlot(mVideo);
    }
    if (audioListener == nullptr) {
        closeSlot(mAudio);
    }
    const int32_t state = mState.load();
    if (state == eStateOpened || state == eStatePaused) {
        mState = eStateStarted;
        std::lock_guard<std::mutex> lock(mVideo.mutex);
        if (mVideo.service) {
            mVideo.service->resetSerial();
        }
    }
    logState("STARTED");
    return eErrorCodeSuccess;
}

void StreamService::stop() {
    {
        std::lock_guard<std::mutex> lock(mAudioListenerMutex);
        mAudioListener = nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(mVideoListenerMutex);
        mVideoListener = nullptr;
    }
    const int32_t state = mState.load();
    if (state == eStatePaused || state == eStateStarted) {
        mState = eStateOpened;
    }
    logState("STOPPED");
}

template <typename Service> bool StreamService::isSlotAlive(ChannelSlot<Service>& slot) {
    std::lock_guard<std::mutex> lock(slot.mutex);
    return !slot.service || slot.service->isRunning();
}

bool StreamService::isVideoChannelAlive() {
    return isSlotAlive(mVideo);
}

bool StreamService::isAudioChannelAlive() {
    return isSlotAlive(mAudio);
}

void StreamService::pause() {
    logState("PAUSED");
    if (mState.load() == eStateStarted) {
        mState = eStatePaused;
    }
}

void StreamService::resume() {
    logState("RESUMED");
    if (mState.load() == eStatePaused) {
        mState = eStateStarted;
    }
}

void StreamService::mute() {
    logState("MUTED");
    mMuted = true;
}

void StreamService::unmute() {
    logState("UNMUTED");
    mMuted = false;
}

void StreamService::setLayout(int32_t position, const LayoutRect& rect, int32_t numOfProjectings, int32_t fpsMaximum) {
    logger().log(Logger::kLevelInfo, "StreamService #%u-%u: SET LAYOUT - %d, (%d, %d), %dx%d %d %d.", mClientId.load(),
                 mStreamId.load(), position, rect.x, rect.y, rect.width, rect.height, numOfProjectings, fpsMaximum);
    mLayoutPosition = position;
    mNumOfProjectings = numOfProjectings;
    mFpsMaximum = fpsMaximum;
    std::lock_guard<std::mutex> lock(mLayoutMutex);
    mLayoutRect = rect;
}

StreamService::LayoutRect StreamService::getLayoutRect() const {
    std::lock_guard<std::mutex> lock(mLayoutMutex);
    return mLayoutRect;
}

int StreamService::sendVideoData(uint64_t timestamp, uint8_t flags, uint32_t width, uint32_t height,
                                 const uint8_t* data, int length) {
    if (!mVideo.ready.load()) {
        return eErrorCodeTryAgain;
    }
    std::lock_guard<std::mutex> lock(mVideo.mutex);
    if (!mVideo.service) {
        return eErrorCodeNotInitialized;
    }
    const int result = mVideo.service->sendVideo(timestamp, flags, width, height,
                                                 static_cast<uint32_t>(mParams.videoCodec), data, length);
    if (result != eErrorCodeSuccess) {
        mVideo.ready = false;
    }
    return result;
}

int StreamService::sendAudioData(uint64_t timestamp, const uint8_t* data, int length) {
    if (!mAudio.ready.load()) {
        return eErrorCodeTryAgain;
    }
    std::lock_guard<std::mutex> lock(mAudio.mutex);
    if (!mAudio.service) {
        return eErrorCodeNotInitialized;
    }
    const int result = mAudio.service->sendAudio(timestamp, data, length);
    if (result != eErrorCodeSuccess) {
        mAudio.ready = false;
    }
    return result;
}

void StreamService::onVideoChannelServiceConfigChanged(VideoChannelService*, uint32_t codec, uint32_t width,
                                                       uint32_t height, uint32_t fourth) {
    std::lock_guard<std::mutex> lock(mVideoListenerMutex);
    if (mVideoListener != nullptr) {
        mVideoListener->onStreamServiceVideoConfigChanged(this, codec, width, height, fourth);
    } else {
        logger().log(Logger::kLevelWarning, "StreamService #%u-%u: DROP VIDEO CONFIG DATA.", mClientId.load(),
                     mStreamId.load());
    }
}

void StreamService::onVideoChannelServiceData(VideoChannelService*, uint64_t timestamp, bool keyFrame,
                                              const uint8_t* data, int length) {
    std::lock_guard<std::mutex> lock(mVideoListenerMutex);
    if (mVideoListener != nullptr) {
        mVideoListener->onStreamServiceVideoData(this, timestamp, keyFrame, data, length);
    } else {
        logger().log(Logger::kLevelWarning, "StreamService #%u-%u: DROP VIDEO DATA. (%d)", mClientId.load(),
                     mStreamId.load(), length);
    }
}

void StreamService::onVideoChannelServiceDataEnded(VideoChannelService*) {
    std::lock_guard<std::mutex> lock(mVideoListenerMutex);
    if (mVideoListener != nullptr) {
        mVideoListener->onStreamServiceVideoDataEnded(this);
    } else {
        logger().log(Logger::kLevelWarning, "StreamService #%u-%u: DROP VIDEO END DATA.", mClientId.load(),
                     mStreamId.load());
    }
}

void StreamService::onVideoChannelServiceReadTimeout(VideoChannelService*) {
    std::lock_guard<std::mutex> lock(mVideoListenerMutex);
    logger().log(Logger::kLevelWarning, "StreamService #%u-%u: VIDEO DATA TIMEOUT.", mClientId.load(),
                 mStreamId.load());
    if (mVideoListener != nullptr) {
        mVideoListener->onStreamServiceVideoDataTimeout(this);
    }
}

void StreamService::reportChannelError(DataChannelService* channel, int code) {
    if (mListener != nullptr) {
        mListener->onStreamServiceEvent(this, channel, code);
    }
}

void StreamService::onVideoChannelServiceError(VideoChannelService* service, int error) {
    std::lock_guard<std::mutex> lock(mVideoListenerMutex);
    logger().log(Logger::kLevelError, "StreamService #%u-%u: VIDEO DATA ERROR. (%d)", mClientId.load(),
                 mStreamId.load(), error);
    if (mVideoListener != nullptr) {
        mVideoListener->onStreamServiceVideoDataError(this, error);
    }
    reportChannelError(service, error);
}

void StreamService::onVideoChannelServiceAckTimeout(VideoChannelService*, uint32_t) {}

void StreamService::onVideoChannelServiceAckReady(VideoChannelService*, uint32_t) {}

void StreamService::onAudioChannelServiceData(AudioChannelService*, uint64_t timestamp, const uint8_t* data,
                                              int length) {
    std::lock_guard<std::mutex> lock(mAudioListenerMutex);
    if (mAudioListener != nullptr) {
        mAudioListener->onStreamServiceAudioData(this, timestamp, data, length);
    } else {
        logger().log(Logger::kLevelWarning, "StreamService #%u-%u: DROP AUDIO DATA. (%d)", mClientId.load(),
                     mStreamId.load(), length);
    }
}

void StreamService::onAudioChannelServiceDataEnded(AudioChannelService*) {
    std::lock_guard<std::mutex> lock(mAudioListenerMutex);
    if (mAudioListener != nullptr) {
        mAudioListener->onStreamServiceAudioDataEnded(this);
    } else {
        logger().log(Logger::kLevelWarning, "StreamService #%u-%u: DROP AUDIO END DATA.", mClientId.load(),
                     mStreamId.load());
    }
}

void StreamService::onAudioChannelServiceReadTimeout(AudioChannelService*) {
    std::lock_guard<std::mutex> lock(mAudioListenerMutex);
    logger().log(Logger::kLevelWarning, "StreamService #%u-%u: AUDIO DATA TIMEOUT.", mClientId.load(),
                 mStreamId.load());
    if (mAudioListener != nullptr) {
        mAudioListener->onStreamServiceAudioDataTimeout(this);
    }
}

void StreamService::onAudioChannelServiceError(AudioChannelService* service, int error) {
    std::lock_guard<std::mutex> lock(mAudioListenerMutex);
    logger().log(Logger::kLevelError, "StreamService #%u-%u: AUDIO DATA ERROR. (%d)", mClientId.load(),
                 mStreamId.load(), error);
    if (mAudioListener != nullptr) {
        mAudioListener->onStreamServiceAudioDataError(this, error);
    }
    reportChannelError(service, error);
}

} // namespace PLX

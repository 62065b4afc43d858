#include "source/transport/Stream.h"

#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"

#include <cstring>

namespace PLX {

Stream::Stream() = default;

Stream::~Stream() {
    Stream::close();
    logger().log(Logger::kLevelInfo, "Stream #%u-%u: RELEASED.", getClientId(), mStreamId);
}

int Stream::attachContext(void* context) {
    if (mContext != nullptr) {
        return eErrorCodeBusy;
    }
    mContext = context;
    return eErrorCodeSuccess;
}

void* Stream::detachContext() {
    void* context = mContext;
    mContext = nullptr;
    return context;
}

int Stream::preOpen(uint32_t clientId, uint32_t streamId, const uint8_t* key, const OpenStreamParams* params) {
    if (clientId < 1 || clientId > kMaxClientId || streamId < 1 || streamId > kMaxStreamId || key == nullptr ||
        params == nullptr) {
        return eErrorCodeInvalid;
    }
    if (mClientId.load() != kNone) {
        return eErrorCodeBusy;
    }
    mClientId = clientId;
    mStreamId = streamId;
    mParams = *params;
    std::memcpy(mKey, key, kKeyLength);
    mState = eStreamStateClosed;
    mMuted = true;
    mLayoutPosition = 0;
    mLayoutRect = StreamLayoutRect{};
    logger().log(Logger::kLevelInfo, "Stream #%u-%u: PRE-OPENED.", clientId, streamId);
    return eErrorCodeSuccess;
}

int Stream::open(const char* host, uint16_t port, uint32_t peerStreamId, uint64_t videoPeerNonce,
                 uint64_t audioPeerNonce, Listener* listener, VideoDataListener* videoListener,
                 AudioDataListener* audioListener) {
    if (listener == nullptr) {
        return eErrorCodeInvalid;
    }
    if (mListener != nullptr) {
        return eErrorCodeBusy;
    }
    std::strncpy(mHost, host != nullptr ? host : "", kHostCapacity - 1);
    mHost[kHostCapacity - 1] = '\0';
    mPort = port;
    mPeerStreamId = peerStreamId;
    mVideoPeerNonce = videoPeerNonce;
    mAudioPeerNonce = audioPeerNonce;
    mListener = listener;
    {
        std::lock_guard<std::mutex> lock(mVideoListenerMutex);
        mVideoListener = videoListener;
    }
    {
        std::lock_guard<std::mutex> lock(mAudioListenerMutex);
        mAudioListener = audioListener;
    }
    int result;
    {
        std::lock_guard<std::mutex> setup(mVideoSetupMutex);
        result = createVideoChannel();
    }
    if (result == eErrorCodeSuccess) {
        std::lock_guard<std::mutex> setup(mAudioSetupMutex);
        result = createAudioChannel();
    }
    if (result != eErrorCodeSuccess) {
        logger().log(Logger::kLevelError, "Stream #%u-%u: OPEN FAILED. (%d)", getClientId(), mStreamId, result);
        close();
        return result;
    }
    mState = eStreamStateOpened;
    logger().log(Logger::kLevelInfo, "Stream #%u-%u: OPENED. PSID=%u", getClientId(), mStreamId, peerStreamId);
    return eErrorCodeSuccess;
}

void Stream::halt() {
    if (mState.load() != eStreamStateClosed) {
        stop();
        mState = eStreamStateClosed;
    }
}

void Stream::close() {
    halt();
    {
        std::lock_guard<std::mutex> setup(mAudioSetupMutex);
        releaseAudioChannel();
    }
    {
        std::lock_guard<std::mutex> setup(mVideoSetupMutex);
        releaseVideoChannel();
    }
    {
        std::lock_guard<std::mutex> lock(mVideoListenerMutex);
        mVideoListener = nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(mAudioListenerMutex);
        mAudioListener = nullptr;
    }
    mState = eStreamStateClosed;
    mMuted = true;
    mLayoutPosition = 0;
    mLayoutRect = StreamLayoutRect{};
    logger().log(Logger::kLevelInfo, "Stream #%u-%u: CLOSED.", getClientId(), mStreamId);
    mClientId = kNone;
    mListener = nullptr;
}

void Stream::setState(int state) {
    if (mState.load() != eStreamStateClosed) {
        mState = state;
    }
}

int Stream::start() {
    switch (mState.load()) {
    case eStreamStateClosed:
        return eErrorCodeInvalid;
    case eStreamStateOpened: {
        std::lock_guard<std::mutex> lock(mVideoChannelMutex);
        if (mVideoChannel) {
            mVideoChannel->resetSerial();
        }
        mState = eStreamStateStarted;
        return eErrorCodeSuccess;
    }
    case eStreamStatePaused:
        return resume();
    default:
        return eErrorCodeSuccess;
    }
}

void Stream::stop() {
    const int state = mState.load();
    if (state == eStreamStatePaused || state == eStreamStateStarted) {
        mState = eStreamStateOpened;
    }
}

void Stream::pause() {
    if (mState.load() == eStreamStateStarted) {
        mState = eStreamStatePaused;
    }
}

int Stream::resume() {
    switch (mState.load()) {
    case eStreamStateClosed:
        return eErrorCodeInvalid;
    case eStreamStateOpened:
        return start();
    case eStreamStatePaused:
        mState = eStreamStateStarted;
        return eErrorCodeSuccess;
    default:
        return eErrorCodeSuccess;
    }
}

int Stream::unmute() {
    mMuted = false;
    return eErrorCodeSuccess;
}

void Stream::setLayout(uint32_t position, const StreamLayoutRect* rect) {
    mLayoutPosition = position;
    if (rect != nullptr) {
        mLayoutRect = *rect;
    }
}

int Stream::sendVideoData(uint64_t timestamp, bool keyFrame, uint32_t width, uint32_t height, const uint8_t* data,
                          int length, uint32_t frameRate) {
    if (!mVideoReady.load()) {
        return eErrorCodeTryAgain;
    }
    std::lock_guard<std::mutex> lock(mVideoChannelMutex);
    if (!mVideoChannel) {
        return eErrorCodeNotInitialized;
    }
    return mVideoChannel->sendVideoData(timestamp, keyFrame, width, height, static_cast<uint32_t>(mParams.videoCodec),
                                        data, length, frameRate);
}

int Stream::sendAudioData(uint64_t timestamp, const uint8_t* data, int length) {
    if (!mAudioReady.load()) {
        return eErrorCodeTryAgain;
    }
    std::lock_guard<std::mutex> lock(mAudioChannelMutex);
    if (!mAudioChannel) {
        return eErrorCodeNotInitialized;
    }
    return mAudioChannel->sendAudioData(timestamp, data, length);
}

void Stream::syncClock(uint64_t first, uint64_t second) {
    {
        std::lock_guard<std::mutex> lock(mVideoChannelMutex);
        if (mVideoChannel) {
            mVideoChannel->sendClockSync(first, second);
        }
    }
    std::lock_guard<std::mutex> lock(mAudioChannelMutex);
    if (mAudioChannel) {
        mAudioChannel->sendClockSync(first, second);
    }
}

int Stream::resetVideoChannel() {
    logger().log(Logger::kLevelInfo, "Stream #%u-%u: reset the video channel.", getClientId(), mStreamId);
    std::lock_guard<std::mutex> setup(mVideoSetupMutex);
    mVideoReady = false;
    releaseVideoChannel();
    return createVideoChannel();
}

int Stream::resetAudioChannel() {
    logger().log(Logger::kLevelInfo, "Stream #%u-%u: reset the audio channel.", getClientId(), mStreamId);
    std::lock_guard<std::mutex> setup(mAudioSetupMutex);
    mAudioReady = false;
    releaseAudioChannel();
    return createAudioChannel();
}

int Stream::createVideoChannel() {
    if (mParams.videoCodec == 0) {
        logger().log(Logger::kLevelInfo, "Stream #%u-%u: created video channel.", getClientId(), mStreamId);
        return eErrorCodeSuccess;
    }
    std::lock_guard<std::mutex> lock(mVideoChannelMutex);
    mVideoChannel = std::make_unique<VideoChannel>();
    mVideoChannelParams = DataChannelParams{};
    mVideoChannelParams.encryptionType = mParams.encryptionType;
    std::memcpy(mVideoChannelParams.key, mKey, kKeyLength);
    mVideoChannelParams.sendCounter = mVideoPeerNonce;
    mVideoChannelParams.receiveCounter = mParams.videoNonce;
    mVideoChannelParams.maximumPacketSize = VideoChannel::kMaximumPacketSize;
    const int result = mVideoChannel->open(this, mHost, mPort, getClientId(), mPeerStreamId, &mVideoChannelParams);
    if (result != eErrorCodeSuccess) {
        logger().log(Logger::kLevelError, "Stream #%u-%u: failed to create video channel. (%d)", getClientId(),
                     mStreamId, result);
        // The failed open closed the channel already, so nothing of it runs any more.
        mVideoChannel.reset();
        return result;
    }
    logger().log(Logger::kLevelInfo, "Stream #%u-%u: created video channel.", getClientId(), mStreamId);
    return eErrorCodeSuccess;
}

int Stream::createAudioChannel() {
    if (mParams.audioCodec == 0) {
        logger().log(Logger::kLevelInfo, "Stream #%u-%u: created audio channel.", getClientId(), mStreamId);
        return eErrorCodeSuccess;
    }
    std::lock_guard<std::mutex> lock(mAudioChannelMutex);
    mAudioChannel = std::make_unique<AudioChannel>();
    mAudioChannelParams = DataChannelParams{};
    mAudioChannelParams.encryptionType = mParams.encryptionType;
    std::memcpy(mAudioChannelParams.key, mKey, kKeyLength);
    mAudioChannelParams.sendCounter = mAudioPeerNonce;
    mAudioChannelParams.receiveCounter = mParams.audioNonce;
    mAudioChannelParams.maximumPacketSize = AudioChannel::kMaximumPacketSize;
    const int result = mAudioChannel->open(this, mHost, mPort, getClientId(), mPeerStreamId, &mAudioChannelParams);
    if (result != eErrorCodeSuccess) {
        logger().log(Logger::kLevelError, "Stream #%u-%u: failed to create audio channel. (%d)", getClientId(),
                     mStreamId, result);
        mAudioChannel.reset();
        return result;
    }
    logger().log(Logger::kLevelInfo, "Stream #%u-%u: created audio channel.", getClientId(), mStreamId);
    return eErrorCodeSuccess;
}

void Stream::releaseVideoChannel() {
    logger().log(Logger::kLevelInfo, "Stream #%u-%u: release video channel.", getClientId(), mStreamId);
    std::unique_ptr<VideoChannel> channel;
    {
        std::lock_guard<std::mutex> lock(mVideoChannelMutex);
        channel = std::move(mVideoChannel);
    }
    if (channel) {
        channel->close();
    }
}

void Stream::releaseAudioChannel() {
    logger().log(Logger::kLevelInfo, "Stream #%u-%u: release audio channel.", getClientId(), mStreamId);
    std::unique_ptr<AudioChannel> channel;
    {
        std::lock_guard<std::mutex> lock(mAudioChannelMutex);
        channel = std::move(mAudioChannel);
    }
    if (channel) {
        channel->close();
    }
}

template <typename Call> bool Stream::toVideoListener(Call call) {
    std::lock_guard<std::mutex> lock(mVideoListenerMutex);
    if (mVideoListener == nullptr) {
        return false;
    }
    call(mVideoListener);
    return true;
}

template <typename Call> bool Stream::toAudioListener(Call call) {
    std::lock_guard<std::mutex> lock(mAudioListenerMutex);
    if (mAudioListener == nullptr) {
        return false;
    }
    call(mAudioListener);
    return true;
}

void Stream::onVideoChannelHandshakeFailed(VideoChannel*, int) {}

void Stream::onVideoChannelHandshakeDone(VideoChannel*) {
    mVideoReady.exchange(true);
}

void Stream::onVideoChannelConnectionFailed(VideoChannel*, int error) {
    toVideoListener([&](VideoDataListener* listener) { listener->onStreamHandleVideoConnectionFailed(this, error); });
}

void Stream::onVideoChannelConnected(VideoChannel*) {}

void Stream::onVideoChannelDisconnected(VideoChannel*) {}

void Stream::onVideoChannelConfigChanged(VideoChannel*, uint32_t codec, uint32_t width, uint32_t height) {
    if (!toVideoListener([&](VideoDataListener* listener) {
            listener->onStreamHandleVideoConfigChanged(this, codec, width, height);
        })) {
        logger().log(Logger::kLevelWarning, "Stream #%u-%u: DROP VIDEO CONFIG DATA.", getClientId(), mStreamId);
    }
}

void Stream::onVideoChannelData(VideoChannel*, uint64_t timestamp, bool keyFrame, const uint8_t* data, int length) {
    if (!toVideoListener([&](VideoDataListener* listener) {
            listener->onStreamHandleVideoData(this, timestamp, keyFrame, data, length);
        })) {
        logger().log(Logger::kLevelWarning, "Stream #%u-%u: DROP VIDEO DATA. (%d)", getClientId(), mStreamId, length);
    }
}

void Stream::onVideoChannelDataEnded(VideoChannel*) {
    if (!toVideoListener([&](VideoDataListener* listener) { listener->onStreamHandleVideoDataEnded(this); })) {
        logger().log(Logger::kLevelWarning, "Stream #%u-%u: DROP VIDEO END DATA.", getClientId(), mStreamId);
    }
}

void Stream::onVideoChannelReadTimeout(VideoChannel*) {}

void Stream::onVideoChannelError(VideoChannel*, int error) {
    toVideoListener([&](VideoDataListener* listener) { listener->onStreamHandleVideoDataError(this, error); });
}

void Stream::onVideoChannelAckTimeout(VideoChannel*, uint32_t serial) {
    toVideoListener([&](VideoDataListener* listener) { listener->onStreamHandleVideoDataAckTimeout(this, serial); });
}

void Stream::onVideoChannelAckReady(VideoChannel*, uint32_t serial) {
    toVideoListener([&](VideoDataListener* listener) { listener->onStreamHandleVideoDataAckReady(this, serial); });
}

void Stream::onAudioChannelHandshakeFailed(AudioChannel*, int) {}

void Stream::onAudioChannelHandshakeDone(AudioChannel*) {
    mAudioReady.exchange(true);
}

void Stream::onAudioChannelConnectionFailed(AudioChannel*, int error) {
    toAudioListener([&](AudioDataListener* listener) { listener->onStreamHandleAudioConnectionFailed(this, error); });
}

void Stream::onAudioChannelConnected(AudioChannel*) {}

void Stream::onAudioChannelDisconnected(AudioChannel*) {}

void Stream::onAudioChannelData(AudioChannel*, uint64_t timestamp, const uint8_t* data, int length) {
    toAudioListener(
        [&](AudioDataListener* listener) { listener->onStreamHandleAudioData(this, timestamp, data, length); });
}

void Stream::onAudioChannelDataEnded(AudioChannel*) {
    toAudioListener([&](AudioDataListener* listener) { listener->onStreamHandleAudioDataEnded(this); });
}

void Stream::onAudioChannelReadTimeout(AudioChannel*) {}

void Stream::onAudioChannelError(AudioChannel*, int error) {
    toAudioListener([&](AudioDataListener* listener) { listener->onStreamHandleAudioDataError(this, error); });
}

} // namespace PLX

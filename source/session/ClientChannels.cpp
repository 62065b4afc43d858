// The data channels that belong to the session (HID and media), the client's part as listener of its streams' data
// channels, and the resets of broken channels: one asked for is done at once, one that follows a failure waits a
// growing delay and is given up after a bound, so an unreachable channel is never tried in a tight loop.

#include "source/Utils/Clock.h"
#include "source/Utils/DataStreamCipher.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"
#include "source/session/Client.h"
#include "source/session/ClientEvent.h"
#include "source/transport/ChannelHandshake.h"

#include <algorithm>
#include <cstring>

namespace PLX {

namespace {

bool isSessionChannel(int32_t channelType) {
    return channelType == eChannelTypeHid || channelType == eChannelTypeMedia;
}

} // namespace

DataChannelParams Client::sessionChannelParams(uint64_t sendCounter, uint64_t receiveCounter, int32_t maximum) const {
    DataChannelParams params;
    params.encryptionType = kDataEncryptionChaCha20;
    std::memcpy(params.key, mSessionKey, sizeof(params.key));
    params.sendCounter = sendCounter;
    params.receiveCounter = receiveCounter;
    params.maximumPacketSize = maximum;
    return params;
}

int Client::openHIDChannel() {
    std::lock_guard<std::mutex> lock(mHIDMutex);
    if (mHIDChannel) {
        return eErrorCodeBusy;
    }
    // Not ready until its handshake is done: a send meanwhile is asked to try again.
    mHIDReady = false;
    auto channel = std::make_unique<HIDChannel>();
    const DataChannelParams params = sessionChannelParams(mPeerHIDNonce, mHIDNonce, HIDChannel::kMaximumPacketSize);
    const int result = channel->open(this, mPeerHost, mPeerPort, static_cast<uint32_t>(mClientId.load()),
                                     kHandshakeHidStreamId, &params);
    if (result != eErrorCodeSuccess) {
        return result;
    }
    mHIDChannel = std::move(channel);
    return eErrorCodeSuccess;
}

void Client::closeHIDChannel() {
    std::lock_guard<std::mutex> lock(mHIDMutex);
    mHIDChannel.reset();
}

int Client::openMediaChannel() {
    std::lock_guard<std::mutex> lock(mMediaMutex);
    if (mMediaChannel) {
        return eErrorCodeBusy;
    }
    // Not ready until its handshake is done: a send meanwhile is asked to try again.
    mMediaReady = false;
    auto channel = std::make_unique<MediaChannel>();
    const DataChannelParams params =
        sessionChannelParams(mPeerMediaNonce, mMediaNonce, MediaChannel::kMaximumPacketSize);
    const int result = channel->open(this, mPeerHost, mPeerPort, static_cast<uint32_t>(mClientId.load()),
                                     kHandshakeMediaStreamId, &params);
    if (result != eErrorCodeSuccess) {
        return result;
    }
    mMediaChannel = std::move(channel);
    return eErrorCodeSuccess;
}

void Client::closeMediaChannel() {
    std::lock_guard<std::mutex> lock(mMediaMutex);
    mMediaChannel.reset();
}

int Client::sendMouseEvent(const HIDMouseEvent* event) {
    if (!mHIDReady.load()) {
        return eErrorCodeTryAgain;
    }
    std::lock_guard<std::mutex> lock(mHIDMutex);
    if (!mHIDChannel) {
        return eErrorCodeInvalid;
    }
    return mHIDChannel->sendMouseEvent(event);
}

bool Client::isMediaChannelOpened() {
    std::lock_guard<std::mutex> lock(mMediaMutex);
    return mMediaChannel != nullptr;
}

void Client::handleSendImage(Event& event) {
    const uint32_t streamId = resolveStreamId(static_cast<uint32_t>(event.streamId));
    Stream* stream = findStream(streamId);
    int result = eErrorCodeNotSupported;
    if (stream == nullptr) {
        logMissingStream(streamId);
        result = eErrorCodeNotExist;
    } else {
        std::lock_guard<std::mutex> lock(mMediaMutex);
        if (mMediaChannel) {
            result =
                mMediaChannel->sendImage(stream->getClientId(), stream->getPeerStreamId(),
                                         static_cast<uint8_t>(event.imageType), static_cast<uint32_t>(event.width),
                                         static_cast<uint32_t>(event.height), event.data, static_cast<int>(event.size));
        }
    }
    event.result = result;
}

void Client::handleResetChannel(Event& event) {
    const int32_t state = mState.load();
    if (state == eClientStateClosed || state == eClientStateLoggedOut) {
        logger().log(Logger::kLevelError, "Client #%u: reset the channel %d on the %s state.", mUCID, event.channelType,
                     state == eClientStateClosed ? "closed" : "logged-out");
        return;
    }
    int32_t streamId = -1;
    if (!isSessionChannel(event.channelType)) {
        streamId = event.streamId;
        if (event.peerStreamId != -1) {
            const auto found = mPeerStreams.find(static_cast<uint32_t>(event.peerStreamId));
            if (found == mPeerStreams.end()) {
                logger().log(Logger::kLevelError, "Client #%u: the stream (PSID=%u) is not exist.", mUCID,
                             static_cast<uint32_t>(event.peerStreamId));
                return;
            }
            streamId = static_cast<int32_t>(found->second);
        }
        if (findStream(static_cast<uint32_t>(streamId)) == nullptr) {
            logger().log(Logger::kLevelError, "Client #%u: the stream #%u is not exist.", mUCID,
                         static_cast<uint32_t>(streamId));
            return;
        }
    }
    if (event.afterFailure) {
        scheduleChannelRetry(streamId, event.channelType);
        return;
    }
    logger().log(Logger::kLevelInfo, "Client #%u: reset the channel %d. (%d)", mUCID, event.channelType, event.code);
    resetChannelNow(streamId, event.channelType);
}

int Client::resetChannelNow(int32_t streamId, int32_t channelType) {
    switch (channelType) {
    case eChannelTypeHid:
        mHIDReady = false;
        closeHIDChannel();
        return openHIDChannel();
    case eChannelTypeMedia:
        mMediaReady = false;
        closeMediaChannel();
        return openMediaChannel();
    case eChannelTypeVideo:
    case eChannelTypeAudio: {
        Stream* stream = findStream(static_cast<uint32_t>(streamId));
        if (stream == nullptr) {
            return eErrorCodeNotExist;
        }
        return channelType == eChannelTypeVideo ? stream->resetVideoChannel() : stream->resetAudioChannel();
    }
    default:
        return eErrorCodeSuccess;
    }
}

// One failure report per outage is enough: further reports while a retry is pending are dropped. A broken HID or
// media channel is closed at once, so nothing is sent on it meanwhile.
void Client::scheduleChannelRetry(int32_t streamId, int32_t channelType) {
    ChannelRetry& retry = mChannelRetries[{streamId, channelType}];
    if (retry.pending) {
        return;
    }
    if (channelType == eChannelTypeHid) {
        mHIDReady = false;
        closeHIDChannel();
    } else if (channelType == eChannelTypeMedia) {
        mMediaReady = false;
        closeMediaChannel();
    }
    if (retry.failures >= kChannelRetryLimit) {
        if (retry.failures == kChannelRetryLimit) {
            if (isSessionChannel(channelType)) {
                logger().log(Logger::kLevelError, "Client #%u: the channel %d is not reachable.", mUCID, channelType);
            } else {
                logger().log(Logger::kLevelError, "Client #%u: the channel %d of the stream #%d is not reachable.",
                             mUCID, channelType, streamId);
            }
            ++retry.failures;
        }
        // Given up: the channel is gone rather than being reset.
        if (channelType == eChannelTypeHid) {
            mHIDReady = true;
        } else if (channelType == eChannelTypeMedia) {
            mMediaReady = true;
        }
        return;
    }
    const uint32_t delay = std::min(kChannelRetryFirstDelayMs << retry.failures, kChannelRetryMaxDelayMs);
    ++retry.failures;
    retry.pending = true;
    retry.dueAt = uptimeMs() + delay;
    logger().log(Logger::kLevelInfo, "Client #%u: reset the channel %d in %u ms. (%d)", mUCID, channelType, delay,
                 retry.failures);
}

void Client::runDueChannelRetries(uint32_t now) {
    const int32_t state = mState.load();
    if (state != eClientStateLoggingIn && state != eClientStateLoggedIn) {
        return;
    }
    for (auto it = mChannelRetries.begin(); it != mChannelRetries.end();) {
        ChannelRetry& retry = it->second;
        const auto [streamId, channelType] = it->first;
        if (!isSessionChannel(channelType) && findStream(static_cast<uint32_t>(streamId)) == nullptr) {
            it = mChannelRetries.erase(it);
            continue;
        }
        if (retry.pending && static_cast<int32_t>(now - retry.dueAt) >= 0) {
            retry.pending = false;
            logger().log(Logger::kLevelInfo, "Client #%u: reset the channel %d. (%d)", mUCID, channelType,
                         static_cast<int>(eErrorCodeTryAgain));
            // A channel that came up again starts its count afresh; one that failed has already reported it.
            if (resetChannelNow(streamId, channelType) == eErrorCodeSuccess) {
                retry.failures = 0;
            }
        }
        ++it;
    }
}

void Client::reportChannelFailure(const char* operation, int32_t channelType, int error) {
    logger().log(Logger::kLevelError, "%s #%u error:%d", operation, mUCID, error);
    if (mState.load() != eClientStateClosed) {
        postChannelReset(-1, channelType, eErrorCodeTryAgain, true);
    }
}

void Client::reportStreamChannelFailure(const char* operation, Stream* stream, int32_t channelType, int error) {
    logger().log(Logger::kLevelError, "%s #%u-%u type:%d error:%d", operation, mUCID, stream->getStreamId(),
                 stream->getType(), error);
    if (mState.load() != eClientStateClosed && stream->getState() != Stream::eStreamStateClosed) {
        postChannelReset(static_cast<int32_t>(stream->getStreamId()), channelType, eErrorCodeTryAgain, true);
    }
}

void Client::onHIDChannelHandshakeFailed(HIDChannel*, int) {}

void Client::onHIDChannelHandshakeDone(HIDChannel*) {
    mHIDReady = true;
}

void Client::onHIDChannelConnectionFailed(HIDChannel*, int error) {
    reportChannelFailure("onHIDChannelConnectionFailed", eChannelTypeHid, error);
}

void Client::onHIDChannelConnected(HIDChannel*) {}

void Client::onHIDChannelDisconnected(HIDChannel*) {}

void Client::onHIDChannelRawData(HIDChannel*, uint64_t, const uint8_t*, int) {}

void Client::onHIDChannelMouseEvent(HIDChannel*, const HIDMouseEvent* event) {
    if (mTouchBackEnabled.load() && mOutputStreamStarted.load()) {
        mListener->onClientMouseEvent(this, event);
    }
}

void Client::onHIDChannelTouchEvent(HIDChannel*, const HIDTouchEvent* event) {
    if (mTouchBackEnabled.load() && mOutputStreamStarted.load()) {
        mListener->onClientTouchEvent(this, event);
    }
}

void Client::onHIDChannelDataEnded(HIDChannel*) {}

void Client::onHIDChannelReadTimeout(HIDChannel*) {}

void Client::onHIDChannelError(HIDChannel*, int error) {
    reportChannelFailure("onHIDChannelError", eChannelTypeHid, error);
}

void Client::onMediaChannelHandshakeFailed(MediaChannel*, int) {}

void Client::onMediaChannelHandshakeDone(MediaChannel*) {
    mMediaReady = true;
}

void Client::onMediaChannelConnectionFailed(MediaChannel*, int error) {
    reportChannelFailure("onMediaChannelConnectionFailed", eChannelTypeMedia, error);
}

void Client::onMediaChannelConnected(MediaChannel*) {}

void Client::onMediaChannelDisconnected(MediaChannel*) {}

void Client::onMediaChannelImageData(MediaChannel*, uint32_t clientId, uint32_t streamId, uint8_t imageType,
                                     uint32_t width, uint32_t height, const uint8_t* image, int length) {
    mListener->onClientMediaData(this, clientId, streamId, imageType, width, height, image, length);
}

void Client::onMediaChannelDataEnded(MediaChannel*) {}

void Client::onMediaChannelReadTimeout(MediaChannel*) {}

void Client::onMediaChannelError(MediaChannel*, int error) {
    reportChannelFailure("onMediaChannelError", eChannelTypeMedia, error);
}

void Client::onStreamEvent(Stream*, int) {}

void Client::onStreamHandleVideoConnectionFailed(Stream* stream, int error) {
    reportStreamChannelFailure("onStreamHandleVideoConnectionFailed", stream, eChannelTypeVideo, error);
}

void Client::onStreamHandleVideoConfigChanged(Stream*, uint32_t, uint32_t, uint32_t) {}

void Client::onStreamHandleVideoData(Stream*, uint64_t, bool, const uint8_t*, int) {}

void Client::onStreamHandleVideoDataEnded(Stream*) {}

void Client::onStreamHandleVideoDataTimeout(Stream*) {}

void Client::onStreamHandleVideoDataError(Stream* stream, int error) {
    reportStreamChannelFailure("onStreamHandleVideoDataError", stream, eChannelTypeVideo, error);
}

void Client::onStreamHandleVideoDataAckReady(Stream*, uint32_t) {}

void Client::onStreamHandleVideoDataAckTimeout(Stream*, uint32_t) {}

void Client::onStreamHandleAudioConnectionFailed(Stream* stream, int error) {
    reportStreamChannelFailure("onStreamHandleAudioConnectionFailed", stream, eChannelTypeAudio, error);
}

void Client::onStreamHandleAudioData(Stream*, uint64_t, const uint8_t*, int) {}

void Client::onStreamHandleAudioDataEnded(Stream*) {}

void Client::onStreamHandleAudioDataTimeout(Stream*) {}

void Client::onStreamHandleAudioDataError(Stream* stream, int error) {
    reportStreamChannelFailure("onStreamHandleAudioDataError", stream, eChannelTypeAudio, error);
}

} // namespace PLX

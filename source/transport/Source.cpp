#include "source/transport/Source.h"

#include "source/Utils/ErrorCode.h"
#include "source/Utils/FaultLog.h"

namespace PLX {

Source::~Source() {
    Source::close();
}

void Source::onDataSourceError(DataSource*, int error) {
    faultLine("[E] SOURCE #%u-%u: DATA SOURCE ERROR: %d\n", getSourceClientId(), getSourceStreamId(), error);
}

uint32_t Source::getSourceClientId() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mConfig.clientId;
}

uint32_t Source::getSourceStreamId() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mConfig.streamId;
}

uint32_t Source::getState() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mState.load();
}

bool Source::isMuted() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mMuted.load();
}

bool Source::hasKeyFrameTarget() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mHasKeyFrameTarget;
}

int Source::open(const Config* config) {
    if (config == nullptr || config->owner == nullptr) {
        return eErrorCodeInvalid;
    }
    std::lock_guard<std::mutex> lock(mMutex);
    if (mConfig.owner != nullptr) {
        return eErrorCodeBusy;
    }
    mConfig = *config;
    mHasKeyFrameTarget = config->keyFrameTarget != nullptr;
    mFormatPair[0] = config->formatPair[0];
    mFormatPair[1] = config->formatPair[1];
    mFormatValue = config->formatValue;
    mMuted = true;
    mState = ePlayStateStopped;
    return eErrorCodeSuccess;
}

void Source::close() {
    std::lock_guard<std::mutex> lock(mMutex);
    mState = ePlayStateClosed;
    mMuted = true;
    mHasKeyFrameTarget = false;
    mFormatPair[0] = kNone;
    mFormatPair[1] = kNone;
    mFormatValue = kNone;
    mConfig = Config{};
}

int Source::play(PlayOperation operation) {
    uint32_t next;
    const int result = nextPlayState(mState.load(), operation, &next);
    mState = next;
    return result;
}

int Source::start() {
    return play(ePlayOperationStart);
}

int Source::stop() {
    return play(ePlayOperationStop);
}

int Source::pause() {
    return play(ePlayOperationPause);
}

int Source::resume() {
    return play(ePlayOperationResume);
}

int Source::mute() {
    mMuted = true;
    return eErrorCodeSuccess;
}

int Source::unmute() {
    mMuted = false;
    return eErrorCodeSuccess;
}

int Source::reqKeyFrame(uint32_t first, uint32_t second, uint32_t third, uint32_t fourth, uint32_t fifth) {
    KeyFrameTarget* target;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        target = mHasKeyFrameTarget ? mConfig.keyFrameTarget : nullptr;
    }
    if (target == nullptr) {
        return eErrorCodeFault;
    }
    return target->reqKeyFrame(first, second, third, fourth, fifth);
}

int Source::setFormatPair(uint32_t first, uint32_t second) {
    std::lock_guard<std::mutex> lock(mMutex);
    mFormatPair[0] = first;
    mFormatPair[1] = second;
    return eErrorCodeSuccess;
}

int Source::setFormatValue(uint32_t value) {
    std::lock_guard<std::mutex> lock(mMutex);
    mFormatValue = value;
    return eErrorCodeSuccess;
}

uint32_t Source::getFormatFirst() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mFormatPair[0];
}

uint32_t Source::getFormatSecond() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mFormatPair[1];
}

uint32_t Source::getFormatValue() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mFormatValue;
}

} // namespace PLX

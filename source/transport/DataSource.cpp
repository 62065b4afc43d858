#include "source/transport/DataSource.h"

#include "source/Utils/ErrorCode.h"

#include <algorithm>

namespace PLX {

int DataSource::open(const Config* config, bool muted) {
    if (config == nullptr) {
        return eErrorCodeInvalid;
    }
    if (mState.load() != ePlayStateClosed) {
        return eErrorCodeBusy;
    }
    mConfig = *config;
    mMuted = muted;
    mFormatPair[0] = config->formatPair[0];
    mFormatPair[1] = config->formatPair[1];
    mFormatValue = config->formatValue;
    mState = ePlayStateStopped;
    return eErrorCodeSuccess;
}

void DataSource::close() {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mListeners.clear();
    }
    mState = ePlayStateClosed;
    mFormatPair[0] = kNoFormat;
    mFormatPair[1] = kNoFormat;
    mFormatValue = kNoFormat;
}

int DataSource::addListener(Listener* listener) {
    if (listener == nullptr) {
        return eErrorCodeInvalid;
    }
    std::lock_guard<std::mutex> lock(mMutex);
    if (std::find(mListeners.begin(), mListeners.end(), listener) != mListeners.end()) {
        return eErrorCodeExist;
    }
    mListeners.push_back(listener);
    return eErrorCodeSuccess;
}

void DataSource::removeListener(Listener* listener) {
    if (listener == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(mMutex);
    const auto found = std::find(mListeners.begin(), mListeners.end(), listener);
    if (found != mListeners.end()) {
        mListeners.erase(found);
    }
}

size_t DataSource::getListenerCount() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mListeners.size();
}

int DataSource::play(PlayOperation operation) {
    uint32_t next;
    const int result = nextPlayState(mState.load(), operation, &next);
    mState = next;
    return result;
}

int DataSource::start() {
    return play(ePlayOperationStart);
}

int DataSource::stop() {
    return play(ePlayOperationStop);
}

int DataSource::pause() {
    return play(ePlayOperationPause);
}

int DataSource::resume() {
    return play(ePlayOperationResume);
}

int DataSource::mute() {
    mMuted = true;
    return eErrorCodeSuccess;
}

int DataSource::unmute() {
    mMuted = false;
    return eErrorCodeSuccess;
}

int DataSource::reqKeyFrame() {
    return eErrorCodeSuccess;
}

int DataSource::setFormatPair(uint32_t first, uint32_t second) {
    mFormatPair[0] = first;
    mFormatPair[1] = second;
    return eErrorCodeSuccess;
}

int DataSource::setFormatValue(uint32_t value) {
    mFormatValue = value;
    return eErrorCodeSuccess;
}

} // namespace PLX

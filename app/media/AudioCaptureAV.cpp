#include "app/media/AudioCaptureAV.h"

#include "platform/audio/SoundRecorder.h"
#include "source/Utils/ErrorCode.h"

namespace media {

AudioCaptureAV::AudioCaptureAV() {
    AudioCaptureAV::resetToDefault();
}

AudioCaptureAV::~AudioCaptureAV() {
    std::lock_guard<std::mutex> lock(mStateMutex);
    if (mCaptureSession) {
        closeLocked();
    }
}

void AudioCaptureAV::resetToDefault() {
    AudioCaptureBase::resetToDefault();
    mCaptureSession.reset();
    mAudioDevice.reset();
    mAuthGranted = false;
    mRunning = false;
    mPaused = false;
}

std::optional<AudioDevice> AudioCaptureAV::getAudioCaptureDevice(const std::string& uid) {
    const int32_t index = getAudioInputDeviceIndexByUID(uid);
    if (index < 0) {
        return std::nullopt;
    }
    return mAudioInputDeviceList[static_cast<size_t>(index)];
}

std::optional<AudioDevice> AudioCaptureAV::getBuiltInMicrophoneDevice() {
    return getAudioCaptureDevice(kBuiltInMicrophoneUid);
}

std::optional<AudioDevice> AudioCaptureAV::getSoundflowerDevice() {
    return getAudioCaptureDevice(kLoopbackDeviceUid);
}

std::optional<AudioDevice> AudioCaptureAV::getDefaultAudioDevice() {
    switch (mConf.source) {
    case AudioCaptureConfig::kSourceMicrophone:
        return getBuiltInMicrophoneDevice();
    case AudioCaptureConfig::kSourceLoopback:
        return getSoundflowerDevice();
    default: {
        std::optional<AudioDevice> loopback = getSoundflowerDevice();
        return loopback ? loopback : getBuiltInMicrophoneDevice();
    }
    }
}

bool AudioCaptureAV::requestAuthorization() {
    return true;
}

int32_t AudioCaptureAV::open(const AudioCaptureConfig& config) {
    std::lock_guard<std::mutex> lock(mStateMutex);
    if (mCaptureSession || mConf.handler) {
        return PLX::eErrorCodeBusy;
    }
    if (!checkConf(config)) {
        closeLocked();
        return PLX::eErrorCodeInvalid;
    }
    mConf = config;
    int32_t result = refreshCurrentAudioDevice();
    if (result == PLX::eErrorCodeSuccess) {
        recordOriginalAudioDevices();
        result = switchToSpecificAudioDevice();
    }
    if (result == PLX::eErrorCodeSuccess) {
        mAuthGranted = requestAuthorization();
        result = mAuthGranted ? PLX::eErrorCodeSuccess : PLX::eErrorCodeAccess;
    }
    if (result == PLX::eErrorCodeSuccess) {
        mAudioDevice = getDefaultAudioDevice();
        result = mAudioDevice ? PLX::eErrorCodeSuccess : PLX::eErrorCodeNotExist;
    }
    if (result == PLX::eErrorCodeSuccess) {
        mCaptureSession =
            recordFrom(*mAudioDevice, [this](const uint8_t* data, uint32_t bytes, uint32_t frames,
                                             uint64_t captureTimeNs) { deliver(data, bytes, frames, captureTimeNs); });
        result = mCaptureSession ? PLX::eErrorCodeSuccess : PLX::eErrorCodeFault;
    }
    if (result != PLX::eErrorCodeSuccess) {
        closeLocked();
    }
    return result;
}

void AudioCaptureAV::close(bool) {
    std::lock_guard<std::mutex> lock(mStateMutex);
    closeLocked();
}

void AudioCaptureAV::closeLocked() {
    stopLocked();
    mCaptureSession.reset();
    switchToOriginalAudioDevice();
    resetToDefault();
}

int32_t AudioCaptureAV::start() {
    std::lock_guard<std::mutex> lock(mStateMutex);
    if (!mCaptureSession || !mConf.handler) {
        return PLX::eErrorCodeNotInitialized;
    }
    if (mRunning) {
        return PLX::eErrorCodeBusy;
    }
    mPaused = false;
    if (!mCaptureSession->start()) {
        return PLX::eErrorCodeFault;
    }
    mRunning = true;
    return PLX::eErrorCodeSuccess;
}

void AudioCaptureAV::stop() {
    std::lock_guard<std::mutex> lock(mStateMutex);
    stopLocked();
}

void AudioCaptureAV::stopLocked() {
    if (mCaptureSession && mRunning) {
        mCaptureSession->stop();
    }
    mRunning = false;
    mPaused = false;
}

int32_t AudioCaptureAV::pause() {
    std::lock_guard<std::mutex> lock(mStateMutex);
    if (!mRunning) {
        return PLX::eErrorCodeFault;
    }
    mPaused = true;
    return PLX::eErrorCodeSuccess;
}

int32_t AudioCaptureAV::resume() {
    std::lock_guard<std::mutex> lock(mStateMutex);
    if (!mRunning) {
        return PLX::eErrorCodeFault;
    }
    mPaused = false;
    return PLX::eErrorCodeSuccess;
}

void AudioCaptureAV::deliver(const uint8_t* data, uint32_t bytes, uint32_t frames, uint64_t captureTimeNs) {
    // The handler stays as it is while the recording runs: close stops the recording before it drops the handler.
    if (!mPaused) {
        mConf.handler(data, bytes, frames, 0, captureTimeNs);
    }
}

} // namespace media

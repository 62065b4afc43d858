#include "app/media/AudioCaptureAU.h"

#include <algorithm>
#include <chrono>

#include "platform/audio/SoundRecorder.h"
#include "platform/dispatch/Queue.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"

namespace media {

namespace {

// Set on the recording's thread while it delivers. A listener whose last owner lets go during a delivery ends
// there, and its teardown may close the capture, which cannot stop the recording from the recording's own thread.
thread_local bool tDelivering = false;

} // namespace

AudioCaptureAU& AudioCaptureAU::sharedInstance() {
    // Never destroyed: the deferred half of a close may still be due when the process ends.
    static AudioCaptureAU* instance = new AudioCaptureAU();
    return *instance;
}

AudioCaptureAU::AudioCaptureAU() {
    AudioCaptureAU::resetToDefault();
}

AudioCaptureAU::~AudioCaptureAU() = default;

void AudioCaptureAU::resetToDefault() {
    AudioCaptureBase::resetToDefault();
    releaseOutputAu();
    mOutputAuRunning = false;
    mOutputAuPaused = false;
}

void AudioCaptureAU::addDelegate(const std::shared_ptr<AudioPacketAvailableDelegate>& delegate) {
    if (!delegate) {
        return;
    }
    std::lock_guard<std::mutex> lock(mDelegateLock);
    std::erase_if(mDelegates, [](const auto& entry) { return entry.second.expired(); });
    const bool known = std::any_of(mDelegates.begin(), mDelegates.end(),
                                   [&](const auto& entry) { return entry.first == delegate.get(); });
    if (!known) {
        mDelegates.emplace_back(delegate.get(), delegate);
    }
}

void AudioCaptureAU::removeDelegate(const AudioPacketAvailableDelegate* delegate) {
    {
        std::lock_guard<std::mutex> lock(mDelegateLock);
        std::erase_if(mDelegates, [&](const auto& entry) { return entry.first == delegate || entry.second.expired(); });
    }
    closeIfUnused();
}

void AudioCaptureAU::closeIfUnused() {
    if (tDelivering) {
        platform::dispatch::Queue::main().async([this] { closeIfUnused(); });
        return;
    }
    std::lock_guard<std::mutex> lock(mStateMutex);
    // Whoever let go last, and however it asked to close (or did not), no capture stays without a listener.
    if (mOutputAu && !hasOtherListeners()) {
        PLX::Logger::getInstance().log(PLX::Logger::kLevelInfo, "AudioCaptureAU: NO LISTENER LEFT, CLOSING.");
        closeLocked(true);
    }
}

void AudioCaptureAU::closeNow() {
    std::lock_guard<std::mutex> lock(mStateMutex);
    const bool capturing = mOutputAu != nullptr;
    stopOutputAu();
    releaseOutputAu();
    if (capturing || mClosing || devicesSwitched()) {
        switchToOriginalAudioDevice();
    }
    resetToDefault();
    // A second half still queued finds nothing left to do.
    mClosing = false;
    mClosingRestores = false;
    ++mCloseGeneration;
}

void AudioCaptureAU::closeSoundServer() {
    std::lock_guard<std::mutex> lock(mStateMutex);
    releaseSoundServer();
}

bool AudioCaptureAU::recoverDevicesLeftSwitched() {
    std::lock_guard<std::mutex> lock(mStateMutex);
    if (mOutputAu || mClosing || devicesSwitched()) {
        return false;
    }
    const bool recovered = recoverOriginalAudioDevices();
    resetToDefault();
    return recovered;
}

void AudioCaptureAU::removeAllDelegate() {
    std::lock_guard<std::mutex> lock(mDelegateLock);
    mDelegates.clear();
}

bool AudioCaptureAU::hasOtherListeners() {
    std::lock_guard<std::mutex> lock(mDelegateLock);
    return std::any_of(mDelegates.begin(), mDelegates.end(), [](const auto& entry) { return !entry.second.expired(); });
}

int32_t AudioCaptureAU::open(const AudioCaptureConfig& config) {
    std::lock_guard<std::mutex> lock(mStateMutex);
    if (mClosing) {
        // A close whose second half is still due: the recording is gone already, so this open really opens. The
        // devices recorded before the first switch are kept, whether or not that close was to put them back (a
        // close that does not is one that reopens at once), so that this capture's own close restores the user's
        // devices and not the loopback device, instead of moving the devices under the new recording.
        mClosing = false;
        mClosingRestores = false;
        ++mCloseGeneration;
    }
    if (mOutputAu) {
        return PLX::eErrorCodeSuccess;
    }
    return openLocked(config);
}

int32_t AudioCaptureAU::openLocked(const AudioCaptureConfig& config) {
    if (!checkConf(config)) {
        closeLocked(true);
        return PLX::eErrorCodeInvalid;
    }
    mConf = config;
    int32_t result = refreshCurrentAudioDevice();
    if (result != PLX::eErrorCodeSuccess) {
        closeLocked(true);
        return result;
    }
    recordOriginalAudioDevices();
    // Capture goes on from whatever input is current should the switch fail, unless only the system's sound was
    // asked for: without the loopback device there is none to record, and the input left current is the user's
    // microphone, which nobody chose to send.
    const int32_t switched = switchToSpecificAudioDevice();
    if (switched != PLX::eErrorCodeSuccess && mConf.source == AudioCaptureConfig::kSourceLoopback) {
        closeLocked(true);
        return switched;
    }
    const int32_t index = getAudioInputDeviceIndexByUID(mCurrentAudioInputDeviceUid);
    result = index < 0 ? index : createOutputAu(index);
    if (result != PLX::eErrorCodeSuccess) {
        closeLocked(true);
    }
    return result;
}

void AudioCaptureAU::close(bool restoreDevices) {
    if (tDelivering) {
        platform::dispatch::Queue::main().async([this, restoreDevices] { close(restoreDevices); });
        return;
    }
    std::lock_guard<std::mutex> lock(mStateMutex);
    if (hasOtherListeners()) {
        PLX::Logger::getInstance().log(PLX::Logger::kLevelInfo,
                                       "AudioCaptureAU: STILL IN USE, CAPTURE AND DEVICES KEPT.");
        return;
    }
    closeLocked(restoreDevices);
}

void AudioCaptureAU::closeLocked(bool restoreDevices) {
    stopOutputAu();
    releaseOutputAu();
    mClosingRestores = restoreDevices || (mClosing && mClosingRestores);
    mClosing = true;
    const uint64_t generation = ++mCloseGeneration;
    platform::dispatch::Queue::main().after(std::chrono::milliseconds(kDeferredCloseMs),
                                            [this, generation] { finishClose(generation); });
}

void AudioCaptureAU::finishClose(uint64_t generation) {
    std::lock_guard<std::mutex> lock(mStateMutex);
    if (!mClosing || generation != mCloseGeneration) {
        return;
    }
    if (mClosingRestores) {
        switchToOriginalAudioDevice();
    }
    resetToDefault();
    mClosing = false;
    mClosingRestores = false;
}

int32_t AudioCaptureAU::start() {
    std::lock_guard<std::mutex> lock(mStateMutex);
    if (mOutputAuRunning) {
        return PLX::eErrorCodeSuccess;
    }
    return startOutputAu();
}

void AudioCaptureAU::stop() {
    std::lock_guard<std::mutex> lock(mStateMutex);
    stopOutputAu();
}

int32_t AudioCaptureAU::pause() {
    std::lock_guard<std::mutex> lock(mStateMutex);
    if (!mOutputAuRunning) {
        return PLX::eErrorCodeFault;
    }
    mOutputAuPaused = true;
    return PLX::eErrorCodeSuccess;
}

int32_t AudioCaptureAU::resume() {
    std::lock_guard<std::mutex> lock(mStateMutex);
    if (!mOutputAuRunning) {
        return PLX::eErrorCodeFault;
    }
    mOutputAuPaused = false;
    return PLX::eErrorCodeSuccess;
}

int32_t AudioCaptureAU::createOutputAu(int32_t index) {
    mOutputAu = recordFrom(mAudioInputDeviceList[static_cast<size_t>(index)],
                           [this](const uint8_t* data, uint32_t bytes, uint32_t frames, uint64_t captureTimeNs) {
                               deliver(data, bytes, frames, captureTimeNs);
                           });
    return mOutputAu ? PLX::eErrorCodeSuccess : PLX::eErrorCodeFault;
}

void AudioCaptureAU::releaseOutputAu() {
    // Destroying the recording waits for a delivery in progress; none follows.
    mOutputAu.reset();
    mOutputAuRunning = false;
}

int32_t AudioCaptureAU::startOutputAu() {
    if (!mOutputAu) {
        return PLX::eErrorCodeNotInitialized;
    }
    if (mOutputAuRunning) {
        return PLX::eErrorCodeBusy;
    }
    mOutputAuPaused = false;
    if (!mOutputAu->start()) {
        return PLX::eErrorCodeFault;
    }
    mOutputAuRunning = true;
    return PLX::eErrorCodeSuccess;
}

int32_t AudioCaptureAU::stopOutputAu() {
    if (!mOutputAu) {
        return PLX::eErrorCodeNotInitialized;
    }
    if (mOutputAuRunning) {
        mOutputAu->stop();
        mOutputAuRunning = false;
        mOutputAuPaused = false;
    }
    return PLX::eErrorCodeSuccess;
}

void AudioCaptureAU::deliver(const uint8_t* data, uint32_t bytes, uint32_t frames, uint64_t captureTimeNs) {
    if (mOutputAuPaused) {
        return;
    }
    tDelivering = true;
    {
        std::lock_guard<std::mutex> lock(mDelegateLock);
        if (mDelivering.capacity() < mDelegates.size()) {
            mDelivering.reserve(mDelegates.size());
        }
        for (const auto& entry : mDelegates) {
            std::shared_ptr<AudioPacketAvailableDelegate> delegate = entry.second.lock();
            if (delegate) {
                delegate->audioCaptureAU(this, data, static_cast<int32_t>(bytes), static_cast<int32_t>(frames), 0,
                                         captureTimeNs);
                mDelivering.push_back(std::move(delegate));
            }
        }
    }
    mDelivering.clear();
    tDelivering = false;
}

} // namespace media

#include "app/media/AudioCaptureBase.h"

#include <string_view>
#include <utility>
#include <vector>

#include "app/media/AudioDeviceNote.h"
#include "platform/audio/SoundServer.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"

namespace media {

namespace {

using platform::audio::SoundDevice;
using platform::audio::SoundDeviceSide;

// Other names the built-in devices go by: the identifiers of the built-in sound engines and the names users see,
// and PulseAudio's names for the machine's own sound card (ALSA on the PCI bus).
constexpr std::string_view kMicrophoneEnginePrefix = "AppleHDAEngineInput:";
constexpr std::string_view kSpeakerEnginePrefix = "AppleHDAEngineOutput:";
constexpr std::string_view kMicrophoneCardPrefix = "alsa_input.pci-";
constexpr std::string_view kSpeakerCardPrefix = "alsa_output.pci-";
constexpr std::string_view kMicrophoneName = "Built-in Microphone";
constexpr std::string_view kSpeakerName = "MacBook Pro Speakers";

bool startsWith(const std::string& text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Whether a device answers to an identifier; identifiers and names compare exactly.
bool matches(const AudioDevice& device, const std::string& uid) {
    if (device.deviceUid == uid) {
        return true;
    }
    if (uid == AudioCaptureBase::kBuiltInMicrophoneUid) {
        return startsWith(device.deviceUid, kMicrophoneEnginePrefix) ||
               startsWith(device.deviceUid, kMicrophoneCardPrefix) || device.deviceName == kMicrophoneName;
    }
    if (uid == AudioCaptureBase::kBuiltInSpeakerUid) {
        return startsWith(device.deviceUid, kSpeakerEnginePrefix) || startsWith(device.deviceUid, kSpeakerCardPrefix) ||
               device.deviceName == kSpeakerName;
    }
    return false;
}

uint32_t formatFlagsOf(const platform::audio::SoundFormat& format) {
    uint32_t flags = kAudioFormatFlagPacked;
    if (format.isFloat) {
        flags |= kAudioFormatFlagFloat;
    } else if (format.isSigned) {
        flags |= kAudioFormatFlagSignedInteger;
    }
    if (format.isBigEndian) {
        flags |= kAudioFormatFlagBigEndian;
    }
    return flags;
}

// Fills the record from one direction of a device; a direction without sound cannot be read.
int32_t fillDevice(const SoundDevice& source, uint32_t scope, AudioDevice& device) {
    const SoundDeviceSide& side = scope == AudioCaptureBase::kScopeInput ? source.input : source.output;
    if (!side.present || (scope != AudioCaptureBase::kScopeInput && scope != AudioCaptureBase::kScopeOutput)) {
        return PLX::eErrorCodeFault;
    }
    const platform::audio::SoundFormat& format = side.format;
    device.deviceUid = source.uid;
    device.deviceName = source.name;
    device.streamDesc = AudioStreamBasicDescription{};
    device.streamDesc.sampleRate = format.sampleRate;
    device.streamDesc.formatId = kAudioFormatLinearPcm;
    device.streamDesc.formatFlags = formatFlagsOf(format);
    device.streamDesc.bytesPerFrame = format.bytesPerFrame();
    device.streamDesc.bytesPerPacket = format.bytesPerFrame();
    device.streamDesc.framesPerPacket = 1;
    device.streamDesc.channelsPerFrame = format.channels;
    device.streamDesc.bitsPerChannel = format.bitsPerSample;
    // The server runs its own margin; none is added on this side.
    device.safetyOffset = 0;
    device.bufferFrameSize = side.blockFrames;
    device.bufferList.numberBuffers = 1;
    device.bufferList.buffers[0] = AudioBuffer{format.channels, side.blockFrames * format.bytesPerFrame(), nullptr};
    device.channelTotal += format.channels;
    return PLX::eErrorCodeSuccess;
}

const SoundDevice* findDevice(const std::vector<SoundDevice>& devices, uint32_t deviceId) {
    for (const SoundDevice& device : devices) {
        if (device.id == deviceId) {
            return &device;
        }
    }
    return nullptr;
}

int32_t readDevice(platform::audio::SoundServer* server, AudioDevice& device, uint32_t scope) {
    if (server == nullptr) {
        return PLX::eErrorCodeFault;
    }
    const std::optional<std::vector<SoundDevice>> devices = server->devices();
    const SoundDevice* found = devices ? findDevice(*devices, device.deviceId) : nullptr;
    return found != nullptr ? fillDevice(*found, scope, device) : PLX::eErrorCodeFault;
}

// Fills a list in the order of the devices, keeping each record that reads in the direction and reusing it for
// the next device otherwise; the number kept.
int32_t fillList(const std::vector<SoundDevice>& devices, uint32_t scope,
                 std::array<AudioDevice, AudioCaptureBase::kMaxAudioDevices>& list) {
    int32_t total = 0;
    for (const SoundDevice& device : devices) {
        if (static_cast<size_t>(total) == list.size()) {
            break;
        }
        AudioDevice& record = list[static_cast<size_t>(total)];
        record = AudioDevice{};
        record.deviceId = device.id;
        if (fillDevice(device, scope, record) == PLX::eErrorCodeSuccess) {
            ++total;
        }
    }
    if (static_cast<size_t>(total) < list.size()) {
        list[static_cast<size_t>(total)] = AudioDevice{};
    }
    return total;
}

int32_t positionOf(const std::array<AudioDevice, AudioCaptureBase::kMaxAudioDevices>& list, int32_t total,
                   uint32_t deviceId) {
    for (int32_t i = 0; i < total; ++i) {
        if (list[static_cast<size_t>(i)].deviceId == deviceId) {
            return i;
        }
    }
    return PLX::eErrorCodeFault;
}

std::optional<std::vector<SoundDevice>> readAllDevices(platform::audio::SoundServer* server) {
    if (server == nullptr) {
        return std::nullopt;
    }
    return server->devices();
}

} // namespace

AudioCaptureBase::AudioCaptureBase() {
    AudioCaptureBase::resetToDefault();
}

AudioCaptureBase::~AudioCaptureBase() = default;

void AudioCaptureBase::resetToDefault() {
    mConf = AudioCaptureConfig{};
    mAudioDeviceIdList.fill(0);
    mAudioDeviceIdTotal = 0;
    mAudioInputDeviceList.fill(AudioDevice{});
    mAudioInputDeviceTotal = 0;
    mAudioOutputDeviceList.fill(AudioDevice{});
    mAudioOutputDeviceTotal = 0;
    mOriginalAudioInputDeviceUid.reset();
    mOriginalAudioOutputDeviceUid.reset();
    mCurrentAudioInputDeviceUid.reset();
    mCurrentAudioOutputDeviceUid.reset();
    mInputSwitched = false;
    mOutputSwitched = false;
}

bool AudioCaptureBase::checkConf(const AudioCaptureConfig& config) const {
    return config.sampleRate > 0 && (config.numOfChannels == 1 || config.numOfChannels == 2) &&
           (config.bitsPerSample == 16 || config.bitsPerSample == 32) &&
           (config.formatFlags & kAudioFormatFlagNonInterleaved) == 0;
}

platform::audio::SoundServer* AudioCaptureBase::soundServer() {
    if (mSoundServer && !mSoundServer->isConnected()) {
        mSoundServer.reset();
    }
    if (!mSoundServer) {
        std::string error;
        mSoundServer = platform::audio::SoundServer::connect(error);
        if (!mSoundServer) {
            PLX::Logger::getInstance().log(PLX::Logger::kLevelWarning, "AudioCaptureBase: NO SOUND SERVER: %s",
                                           error.c_str());
        }
    }
    return mSoundServer.get();
}

void AudioCaptureBase::releaseSoundServer() {
    mSoundServer.reset();
}

int32_t AudioCaptureBase::getAudioDevicePropertyData(AudioDevice& device, uint32_t scope) {
    return readDevice(soundServer(), device, scope);
}

int32_t AudioCaptureBase::GetAudioDevicePropertyData(AudioDevice& device, uint32_t scope) {
    std::string error;
    std::unique_ptr<platform::audio::SoundServer> server = platform::audio::SoundServer::connect(error);
    return readDevice(server.get(), device, scope);
}

int32_t AudioCaptureBase::refreshAllAudioDevice() {
    const std::optional<std::vector<SoundDevice>> devices = readAllDevices(soundServer());
    if (!devices) {
        return PLX::eErrorCodeFault;
    }
    if (devices->size() > kMaxAudioDevices) {
        return PLX::eErrorCodeOverflow;
    }
    mAudioDeviceIdList.fill(0);
    mAudioDeviceIdTotal = static_cast<int32_t>(devices->size());
    for (size_t i = 0; i < devices->size(); ++i) {
        mAudioDeviceIdList[i] = (*devices)[i].id;
    }
    mAudioInputDeviceTotal = fillList(*devices, kScopeInput, mAudioInputDeviceList);
    mAudioOutputDeviceTotal = fillList(*devices, kScopeOutput, mAudioOutputDeviceList);
    return PLX::eErrorCodeSuccess;
}

int32_t AudioCaptureBase::detectCurrentAudioInputDevice() {
    platform::audio::SoundServer* server = soundServer();
    const std::optional<uint32_t> id = server != nullptr ? server->defaultInput() : std::nullopt;
    if (!id || *id == 0) {
        return PLX::eErrorCodeFault;
    }
    return positionOf(mAudioInputDeviceList, mAudioInputDeviceTotal, *id);
}

int32_t AudioCaptureBase::detectCurrentAudioOutputDevice() {
    platform::audio::SoundServer* server = soundServer();
    const std::optional<uint32_t> id = server != nullptr ? server->defaultOutput() : std::nullopt;
    if (!id || *id == 0) {
        return PLX::eErrorCodeFault;
    }
    return positionOf(mAudioOutputDeviceList, mAudioOutputDeviceTotal, *id);
}

int32_t AudioCaptureBase::refreshCurrentAudioDevice() {
    const int32_t refreshed = refreshAllAudioDevice();
    const int32_t input = refreshed == PLX::eErrorCodeSuccess ? detectCurrentAudioInputDevice() : refreshed;
    // Carries the first failure along.
    const int32_t output = input >= 0 ? detectCurrentAudioOutputDevice() : input;
    int32_t result = output < 0 ? output : PLX::eErrorCodeSuccess;
    if (result == PLX::eErrorCodeSuccess && (mAudioInputDeviceList[static_cast<size_t>(input)].deviceUid.empty() ||
                                             mAudioOutputDeviceList[static_cast<size_t>(output)].deviceUid.empty())) {
        result = PLX::eErrorCodeNotExist;
    }
    if (result != PLX::eErrorCodeSuccess) {
        mCurrentAudioInputDeviceUid.reset();
        mCurrentAudioOutputDeviceUid.reset();
        return result;
    }
    mCurrentAudioInputDeviceUid = mAudioInputDeviceList[static_cast<size_t>(input)].deviceUid;
    mCurrentAudioOutputDeviceUid = mAudioOutputDeviceList[static_cast<size_t>(output)].deviceUid;
    return PLX::eErrorCodeSuccess;
}

int32_t AudioCaptureBase::getAudioInputDeviceIndexByUID(const std::optional<std::string>& uid) {
    if (!uid) {
        return PLX::eErrorCodeInvalid;
    }
    for (int32_t i = 0; i < mAudioInputDeviceTotal; ++i) {
        if (matches(mAudioInputDeviceList[static_cast<size_t>(i)], *uid)) {
            return i;
        }
    }
    return PLX::eErrorCodeNotExist;
}

int32_t AudioCaptureBase::getAudioOutputDeviceIndexByUID(const std::optional<std::string>& uid) {
    if (!uid) {
        return PLX::eErrorCodeInvalid;
    }
    for (int32_t i = 0; i < mAudioOutputDeviceTotal; ++i) {
        if (mAudioOutputDeviceList[static_cast<size_t>(i)].deviceUid == *uid) {
            return i;
        }
    }
    return PLX::eErrorCodeNotExist;
}

int32_t AudioCaptureBase::switchAudioInputTo(int32_t index) {
    return switchTo(index, true);
}

int32_t AudioCaptureBase::switchAudioOutputTo(int32_t index) {
    return switchTo(index, false);
}

int32_t AudioCaptureBase::switchTo(int32_t index, bool input) {
    const auto& list = input ? mAudioInputDeviceList : mAudioOutputDeviceList;
    const int32_t total = input ? mAudioInputDeviceTotal : mAudioOutputDeviceTotal;
    if (index < 0 || index >= total || list[static_cast<size_t>(index)].deviceId == 0) {
        return PLX::eErrorCodeInvalid;
    }
    const uint32_t deviceId = list[static_cast<size_t>(index)].deviceId;
    platform::audio::SoundServer* server = soundServer();
    if (server == nullptr || !(input ? server->setDefaultInput(deviceId) : server->setDefaultOutput(deviceId))) {
        return PLX::eErrorCodeFault;
    }
    (input ? mInputSwitched : mOutputSwitched) = true;
    return PLX::eErrorCodeSuccess;
}

int32_t AudioCaptureBase::switchInputOrOutputByUID(const std::optional<std::string>& uid, bool input) {
    if (!uid) {
        return PLX::eErrorCodeInvalid;
    }
    const auto& list = input ? mAudioInputDeviceList : mAudioOutputDeviceList;
    const int32_t total = input ? mAudioInputDeviceTotal : mAudioOutputDeviceTotal;
    for (int32_t i = 0; i < total; ++i) {
        if (matches(list[static_cast<size_t>(i)], *uid)) {
            return input ? switchAudioInputTo(i) : switchAudioOutputTo(i);
        }
    }
    return PLX::eErrorCodeFault;
}

int32_t AudioCaptureBase::switchAudioInputByUIDTo(const std::optional<std::string>& uid) {
    return switchInputOrOutputByUID(uid, true);
}

int32_t AudioCaptureBase::switchAudioOutputByUIDTo(const std::optional<std::string>& uid) {
    return switchInputOrOutputByUID(uid, false);
}

int32_t AudioCaptureBase::switchAudioInputToSoundflower() {
    return switchAudioInputByUIDTo(std::string(kLoopbackDeviceUid));
}

int32_t AudioCaptureBase::switchAudioInputToMicrophone() {
    return switchAudioInputByUIDTo(std::string(kBuiltInMicrophoneUid));
}

int32_t AudioCaptureBase::switchAudioOutputToSoundflower() {
    return switchAudioOutputByUIDTo(std::string(kLoopbackDeviceUid));
}

int32_t AudioCaptureBase::switchAudioOutputToHeadphone() {
    return switchAudioOutputByUIDTo(std::string(kBuiltInHeadphoneUid));
}

int32_t AudioCaptureBase::switchAudioOutputToSpeaker() {
    return switchAudioOutputByUIDTo(std::string(kBuiltInSpeakerUid));
}

int32_t AudioCaptureBase::switchToSpecificAudioDevice() {
    if (mConf.source == AudioCaptureConfig::kSourceMicrophone) {
        const int32_t result = switchAudioInputToMicrophone();
        if (result != PLX::eErrorCodeSuccess) {
            switchToOriginalAudioDevice();
            return result;
        }
        mCurrentAudioInputDeviceUid = kBuiltInMicrophoneUid;
        return PLX::eErrorCodeSuccess;
    }
    int32_t result = switchAudioOutputToSoundflower();
    if (result == PLX::eErrorCodeSuccess) {
        result = switchAudioInputToSoundflower();
    }
    if (result == PLX::eErrorCodeSuccess) {
        mCurrentAudioInputDeviceUid = kLoopbackDeviceUid;
        mCurrentAudioOutputDeviceUid = kLoopbackDeviceUid;
        return PLX::eErrorCodeSuccess;
    }
    // Half a switch to the loopback device is worse than none: the output goes back first.
    switchToOriginalAudioDevice();
    if (mConf.source == AudioCaptureConfig::kSourceLoopback) {
        return result;
    }
    result = switchAudioInputToMicrophone();
    if (result != PLX::eErrorCodeSuccess) {
        return result;
    }
    mCurrentAudioInputDeviceUid = kBuiltInMicrophoneUid;
    return PLX::eErrorCodeSuccess;
}

void AudioCaptureBase::recordOriginalAudioDevices() {
    const bool inputOnLoopback = !mInputSwitched && mCurrentAudioInputDeviceUid == kLoopbackDeviceUid;
    const bool outputOnLoopback = !mOutputSwitched && mCurrentAudioOutputDeviceUid == kLoopbackDeviceUid;
    const std::optional<AudioDeviceNote::Devices> noted =
        inputOnLoopback || outputOnLoopback ? AudioDeviceNote::read() : std::nullopt;
    if (!mInputSwitched) {
        mOriginalAudioInputDeviceUid = inputOnLoopback
                                           ? usersDeviceInsteadOfLoopback(true, noted ? noted->input : std::nullopt)
                                           : mCurrentAudioInputDeviceUid;
    }
    if (!mOutputSwitched) {
        mOriginalAudioOutputDeviceUid = outputOnLoopback
                                            ? usersDeviceInsteadOfLoopback(false, noted ? noted->output : std::nullopt)
                                            : mCurrentAudioOutputDeviceUid;
    }
    // Written down before anything is switched: a program that dies while switched leaves what the next start needs
    // to put the user's devices back.
    if (!AudioDeviceNote::write({mOriginalAudioInputDeviceUid, mOriginalAudioOutputDeviceUid})) {
        PLX::Logger::getInstance().log(PLX::Logger::kLevelError,
                                       "AudioCaptureBase: CANNOT WRITE DOWN THE USER'S SOUND DEVICES IN %s",
                                       AudioDeviceNote::path().c_str());
    }
}

std::optional<std::string> AudioCaptureBase::usersDeviceInsteadOfLoopback(bool input,
                                                                          const std::optional<std::string>& noted) {
    std::optional<std::string> chosen = noted;
    if (!chosen) {
        const int32_t index = fallbackIndex(input);
        const auto& list = input ? mAudioInputDeviceList : mAudioOutputDeviceList;
        if (index >= 0) {
            chosen = list[static_cast<size_t>(index)].deviceUid;
        }
    }
    PLX::Logger::getInstance().log(PLX::Logger::kLevelWarning,
                                   "AudioCaptureBase: The %s is the loopback device already; %s taken as the user's",
                                   input ? "input" : "output", chosen ? chosen->c_str() : "none");
    return chosen;
}

bool AudioCaptureBase::recoverOriginalAudioDevices() {
    if (!AudioDeviceNote::exists()) {
        return false;
    }
    PLX::Logger& logger = PLX::Logger::getInstance();
    const std::optional<AudioDeviceNote::Devices> note = AudioDeviceNote::read();
    if (!note) {
        logger.log(PLX::Logger::kLevelWarning, "AudioCaptureBase: %s IS NO NOTE OF SOUND DEVICES; REMOVED.",
                   AudioDeviceNote::path().c_str());
        AudioDeviceNote::remove();
        return false;
    }
    if (refreshCurrentAudioDevice() != PLX::eErrorCodeSuccess) {
        logger.log(PLX::Logger::kLevelWarning,
                   "AudioCaptureBase: THE SOUND DEVICES CANNOT BE READ; THE NOTE OF THE USER'S DEVICES IS KEPT.");
        return false;
    }
    bool left = false;
    if (!mInputSwitched && mCurrentAudioInputDeviceUid == kLoopbackDeviceUid) {
        mOriginalAudioInputDeviceUid = usersDeviceInsteadOfLoopback(true, note->input);
        mInputSwitched = true;
        left = true;
    }
    if (!mOutputSwitched && mCurrentAudioOutputDeviceUid == kLoopbackDeviceUid) {
        mOriginalAudioOutputDeviceUid = usersDeviceInsteadOfLoopback(false, note->output);
        mOutputSwitched = true;
        left = true;
    }
    if (!left) {
        logger.log(PLX::Logger::kLevelInfo, "AudioCaptureBase: THE USER'S SOUND DEVICES ARE IN PLACE; NOTE REMOVED.");
        AudioDeviceNote::remove();
        return false;
    }
    logger.log(PLX::Logger::kLevelWarning,
               "AudioCaptureBase: AN EARLIER RUN LEFT THE SOUND ON THE LOOPBACK DEVICE; PUTTING THE USER'S BACK.");
    switchToOriginalAudioDevice();
    return true;
}

std::unique_ptr<platform::audio::SoundRecorder>
AudioCaptureBase::recordFrom(const AudioDevice& device, platform::audio::SoundRecorder::Handler handler) {
    platform::audio::SoundFormat format;
    format.sampleRate = static_cast<uint32_t>(mConf.sampleRate);
    format.channels = static_cast<uint32_t>(mConf.numOfChannels);
    format.bitsPerSample = static_cast<uint32_t>(mConf.bitsPerSample);
    format.isFloat = (mConf.formatFlags & kAudioFormatFlagFloat) != 0;
    format.isSigned = format.isFloat || (mConf.formatFlags & kAudioFormatFlagSignedInteger) != 0;
    format.isBigEndian = (mConf.formatFlags & kAudioFormatFlagBigEndian) != 0;
    std::string error;
    std::unique_ptr<platform::audio::SoundRecorder> recorder = platform::audio::SoundRecorder::open(
        device.deviceId, format, device.bufferFrameSize, std::move(handler), error);
    if (!recorder) {
        PLX::Logger::getInstance().log(PLX::Logger::kLevelError, "AudioCaptureBase: CANNOT RECORD FROM %s: %s",
                                       device.deviceUid.c_str(), error.c_str());
    }
    return recorder;
}

void AudioCaptureBase::switchToOriginalAudioDevice() {
    const bool inputBack = restore(true);
    const bool outputBack = restore(false);
    // A device that could not be put back keeps its note, for a later start to try again.
    if (inputBack && outputBack) {
        AudioDeviceNote::remove();
    }
}

bool AudioCaptureBase::restore(bool input) {
    bool& switched = input ? mInputSwitched : mOutputSwitched;
    std::optional<std::string>& original = input ? mOriginalAudioInputDeviceUid : mOriginalAudioOutputDeviceUid;
    std::optional<std::string>& current = input ? mCurrentAudioInputDeviceUid : mCurrentAudioOutputDeviceUid;
    const char* direction = input ? "input" : "output";
    PLX::Logger& logger = PLX::Logger::getInstance();
    if (!switched || !original) {
        if (input) {
            logger.log(PLX::Logger::kLevelInfo, "AudioCaptureBase: No original input device to restore");
        } else {
            logger.log(PLX::Logger::kLevelInfo, "AudioCaptureBase: No original output device to restore");
        }
        return !switched;
    }
    // Devices come and go while sound is captured: the lists are read again before switching back.
    refreshAllAudioDevice();
    const int32_t result = input ? switchAudioInputByUIDTo(original) : switchAudioOutputByUIDTo(original);
    if (result == PLX::eErrorCodeSuccess && input) {
        logger.log(PLX::Logger::kLevelInfo, "AudioCaptureBase: Restored input to %s", original->c_str());
    } else if (result == PLX::eErrorCodeSuccess) {
        logger.log(PLX::Logger::kLevelInfo, "AudioCaptureBase: Restored output to %s", original->c_str());
    }
    current = original;
    bool back = result == PLX::eErrorCodeSuccess;
    if (!back) {
        // The user's device went away (unplugged) meanwhile: leaving the system on the loopback device would
        // silence it, so another real device takes its place.
        const int32_t index = fallbackIndex(input);
        const auto& list = input ? mAudioInputDeviceList : mAudioOutputDeviceList;
        back = index >= 0 && switchTo(index, input) == PLX::eErrorCodeSuccess;
        if (back) {
            current = list[static_cast<size_t>(index)].deviceUid;
            logger.log(PLX::Logger::kLevelWarning, "AudioCaptureBase: Original %s %s is gone; switched to %s",
                       direction, original->c_str(), current->c_str());
        } else {
            logger.log(PLX::Logger::kLevelError, "AudioCaptureBase: Original %s %s is gone and no other %s is there",
                       direction, original->c_str(), direction);
        }
    }
    original.reset();
    switched = false;
    return back;
}

int32_t AudioCaptureBase::fallbackIndex(bool input) {
    const auto& list = input ? mAudioInputDeviceList : mAudioOutputDeviceList;
    const int32_t total = input ? mAudioInputDeviceTotal : mAudioOutputDeviceTotal;
    auto isLoopback = [&](int32_t i) { return list[static_cast<size_t>(i)].deviceUid == kLoopbackDeviceUid; };
    auto firstMatching = [&](const std::string& uid) {
        for (int32_t i = 0; i < total; ++i) {
            if (!isLoopback(i) && matches(list[static_cast<size_t>(i)], uid)) {
                return i;
            }
        }
        return int32_t{-1};
    };
    // The machine's own devices first, as the switch back of the built-in devices would pick them.
    const std::vector<std::string> builtIn = input ? std::vector<std::string>{kBuiltInMicrophoneUid}
                                                   : std::vector<std::string>{kBuiltInHeadphoneUid, kBuiltInSpeakerUid};
    for (const std::string& uid : builtIn) {
        if (const int32_t index = firstMatching(uid); index >= 0) {
            return index;
        }
    }
    // Then a device of the kind the user chose: for input, a capture device (a microphone) before the recording
    // side of a playback device.
    auto isPlayback = [&](int32_t i) {
        for (int32_t o = 0; o < mAudioOutputDeviceTotal; ++o) {
            if (mAudioOutputDeviceList[static_cast<size_t>(o)].deviceUid == list[static_cast<size_t>(i)].deviceUid) {
                return true;
            }
        }
        return false;
    };
    for (const bool captureOnly : {true, false}) {
        for (int32_t i = 0; i < total; ++i) {
            if (!isLoopback(i) && (!input || !captureOnly || !isPlayback(i))) {
                return i;
            }
        }
    }
    return -1;
}

bool AudioCaptureBase::DetectAudioDriver() {
    std::string error;
    std::unique_ptr<platform::audio::SoundServer> server = platform::audio::SoundServer::connect(error);
    const std::optional<std::vector<SoundDevice>> devices = readAllDevices(server.get());
    if (!devices || devices->empty() || devices->size() > kMaxAudioDevices) {
        return false;
    }
    auto inputs = std::make_unique<std::array<AudioDevice, kMaxAudioDevices>>();
    auto outputs = std::make_unique<std::array<AudioDevice, kMaxAudioDevices>>();
    const int32_t inputTotal = fillList(*devices, kScopeInput, *inputs);
    const int32_t outputTotal = fillList(*devices, kScopeOutput, *outputs);
    auto holds = [](const std::array<AudioDevice, kMaxAudioDevices>& list, int32_t total) {
        for (int32_t i = 0; i < total; ++i) {
            if (list[static_cast<size_t>(i)].deviceUid == kLoopbackDeviceUid) {
                return true;
            }
        }
        return false;
    };
    return holds(*inputs, inputTotal) && holds(*outputs, outputTotal);
}

} // namespace media

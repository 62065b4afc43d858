#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/media/AudioCaptureConfig.h"
#include "app/media/AudioDevice.h"
#include "platform/audio/SoundRecorder.h"

namespace platform::audio {
class SoundServer;
}

namespace media {

// The common half of the sound capturers: the system's sound devices seen as inputs and as outputs, the current
// default devices, switching the defaults to the loopback device (so that what every program plays can be recorded)
// and back, and the detection of the loopback device. While a capturer runs, the system plays into the loopback
// device "BlackHole2ch_UID" and records from it; afterwards the defaults the user had are put back.
//
// The defaults are system-wide: every program sees a switch at once. Not shared between threads; its owner
// serialises the calls.
class AudioCaptureBase {
public:
    static constexpr size_t kMaxAudioDevices = 32;
    // Directions a device is read in, as four-character codes.
    static constexpr uint32_t kScopeInput = 0x696E7074;  // 'inpt'
    static constexpr uint32_t kScopeOutput = 0x6F757470; // 'outp'

    static constexpr const char* kLoopbackDeviceUid = "BlackHole2ch_UID";
    static constexpr const char* kBuiltInMicrophoneUid = "BuiltInMicrophoneDevice";
    static constexpr const char* kBuiltInSpeakerUid = "BuiltInSpeakerDevice";
    static constexpr const char* kBuiltInHeadphoneUid = "BuiltInHeadphoneOutputDevice";

    AudioCaptureBase();
    virtual ~AudioCaptureBase();
    AudioCaptureBase(const AudioCaptureBase&) = delete;
    AudioCaptureBase& operator=(const AudioCaptureBase&) = delete;

    // Configuration, device lists and totals zero; no recorded or current identifiers.
    virtual void resetToDefault();
    // Accepted when sampleRate > 0, numOfChannels is 1 or 2, bitsPerSample is 16 or 32 and the sound is interleaved.
    bool checkConf(const AudioCaptureConfig& config) const;

    // Fills the record of the device whose deviceId is set, as seen in the direction `scope`: 0, or eErrorCodeFault
    // when the device cannot be read or has no sound in that direction.
    int32_t getAudioDevicePropertyData(AudioDevice& device, uint32_t scope);
    // The same, on a connection of its own.
    static int32_t GetAudioDevicePropertyData(AudioDevice& device, uint32_t scope);

    // Re-reads every device and both lists: 0; eErrorCodeFault when the devices cannot be read; eErrorCodeOverflow
    // for more than kMaxAudioDevices devices, the lists then unchanged.
    int32_t refreshAllAudioDevice();
    // Position of the default input (output) device in the input (output) list, or eErrorCodeFault.
    int32_t detectCurrentAudioInputDevice();
    int32_t detectCurrentAudioOutputDevice();
    // Refreshes the lists and records the default devices' identifiers as the current ones: 0, or the first
    // failure's code (eErrorCodeNotExist for a default device without identifier), the current identifiers then none.
    int32_t refreshCurrentAudioDevice();

    // Position of the first input device that matches the identifier (the built-in devices' identifiers also match
    // the forms the platform gives them): eErrorCodeInvalid for none given, eErrorCodeNotExist for no match.
    int32_t getAudioInputDeviceIndexByUID(const std::optional<std::string>& uid);
    // Position of the first output device with an equal identifier; the same results.
    int32_t getAudioOutputDeviceIndexByUID(const std::optional<std::string>& uid);

    // Makes the device at that list position the system's default input (output): 0; eErrorCodeInvalid for a
    // position outside the list; eErrorCodeFault when the system refuses.
    int32_t switchAudioInputTo(int32_t index);
    int32_t switchAudioOutputTo(int32_t index);
    // The same for the first matching device: eErrorCodeInvalid for none given, eErrorCodeFault for an empty list or
    // no match.
    int32_t switchAudioInputByUIDTo(const std::optional<std::string>& uid);
    int32_t switchAudioOutputByUIDTo(const std::optional<std::string>& uid);
    int32_t switchAudioInputToSoundflower();
    int32_t switchAudioInputToMicrophone();
    int32_t switchAudioOutputToSoundflower();
    int32_t switchAudioOutputToHeadphone();
    int32_t switchAudioOutputToSpeaker();

    // Switches as the configuration's source asks: the loopback device as output and input (source 2), the built-in
    // microphone as input (source 1), or the loopback device falling back to the microphone (any other). A failed
    // switch puts back what this call had switched and returns its code.
    int32_t switchToSpecificAudioDevice();
    // Puts back, once, the default devices recorded before this capturer switched them; a direction it did not
    // switch is left as the user has it. A recorded device that has gone meanwhile gives way to another real
    // device: the machine's own, else the first other one the system lists (for input, a capture device first),
    // never the loopback device. Once nothing is left on the loopback device by this capturer, the note of the
    // user's devices (AudioDeviceNote) is removed.
    void switchToOriginalAudioDevice();

    // Whether the loopback device is there: one device with the loopback identifier that is both an output and an
    // input.
    static bool DetectAudioDriver();

    const AudioCaptureConfig& conf() const { return mConf; }
    const std::array<uint32_t, kMaxAudioDevices>& audioDeviceIdList() const { return mAudioDeviceIdList; }
    int32_t audioDeviceIdTotal() const { return mAudioDeviceIdTotal; }
    const std::array<AudioDevice, kMaxAudioDevices>& audioInputDeviceList() const { return mAudioInputDeviceList; }
    int32_t audioInputDeviceTotal() const { return mAudioInputDeviceTotal; }
    const std::array<AudioDevice, kMaxAudioDevices>& audioOutputDeviceList() const { return mAudioOutputDeviceList; }
    int32_t audioOutputDeviceTotal() const { return mAudioOutputDeviceTotal; }
    const std::optional<std::string>& originalAudioInputDeviceUid() const { return mOriginalAudioInputDeviceUid; }
    const std::optional<std::string>& originalAudioOutputDeviceUid() const { return mOriginalAudioOutputDeviceUid; }
    const std::optional<std::string>& currentAudioInputDeviceUid() const { return mCurrentAudioInputDeviceUid; }
    const std::optional<std::string>& currentAudioOutputDeviceUid() const { return mCurrentAudioOutputDeviceUid; }

protected:
    // Closes the connection to the sound server (its event loop's thread joined); the next use connects again.
    void releaseSoundServer();
    // Whether this capturer has switched a default device that it has not put back yet.
    bool devicesSwitched() const { return mInputSwitched || mOutputSwitched; }
    // Records the current identifiers as the ones to put back, for each direction not already switched (a
    // switch still pending its restoration keeps the identifier recorded before it), and writes them down
    // (AudioDeviceNote) before anything is switched. The loopback device is never recorded as the user's: a
    // direction already on it (left there by a run that could not switch back) records the device the note names,
    // else another real device.
    void recordOriginalAudioDevices();
    // For a start after a run that ended with the devices switched: where the note names the user's devices and the
    // system still plays into (or records from) the loopback device, puts the user's devices back (another real
    // device where one has gone) and removes the note. A note whose devices the user has put back already is only
    // removed; one that cannot be acted on (the sound server cannot be asked) is kept. True when a device was
    // switched back.
    bool recoverOriginalAudioDevices();
    // A stopped recording of the device's input side in the configured layout, in blocks of the device's buffer
    // size; null (and a log line) when it cannot be set up.
    std::unique_ptr<platform::audio::SoundRecorder> recordFrom(const AudioDevice& device,
                                                               platform::audio::SoundRecorder::Handler handler);

    AudioCaptureConfig mConf;
    std::array<uint32_t, kMaxAudioDevices> mAudioDeviceIdList{};
    int32_t mAudioDeviceIdTotal = 0;
    std::array<AudioDevice, kMaxAudioDevices> mAudioInputDeviceList{};
    int32_t mAudioInputDeviceTotal = 0;
    std::array<AudioDevice, kMaxAudioDevices> mAudioOutputDeviceList{};
    int32_t mAudioOutputDeviceTotal = 0;
    std::optional<std::string> mOriginalAudioInputDeviceUid;
    std::optional<std::string> mOriginalAudioOutputDeviceUid;
    std::optional<std::string> mCurrentAudioInputDeviceUid;
    std::optional<std::string> mCurrentAudioOutputDeviceUid;

private:
    // The sound server, connected on first use and again after it was lost; null when it cannot be reached.
    platform::audio::SoundServer* soundServer();
    int32_t switchTo(int32_t index, bool input);
    int32_t switchInputOrOutputByUID(const std::optional<std::string>& uid, bool input);
    // Whether the direction is left off the loopback device by this capturer: not switched, or put back.
    bool restore(bool input);
    // The list position of the device a lost original gives way to, or -1 when there is none but the loopback.
    int32_t fallbackIndex(bool input);
    // The device to take as the user's for a direction whose default is the loopback device: the one the note
    // names, else another real device; none when there is neither.
    std::optional<std::string> usersDeviceInsteadOfLoopback(bool input, const std::optional<std::string>& noted);

    std::unique_ptr<platform::audio::SoundServer> mSoundServer;
    // Whether this capturer has changed the system's default input (output) since it last put it back.
    bool mInputSwitched = false;
    bool mOutputSwitched = false;
};

} // namespace media

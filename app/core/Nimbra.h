#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

// The windows' small helper: whether diagnostic mode is on, whether the screen may be captured, the sound on/off
// flag of the device list, and the content-sharing window's questions to the source provider.
class Nimbra {
public:
    static Nimbra& SharedInstance();

    Nimbra(const Nimbra&) = delete;
    Nimbra& operator=(const Nimbra&) = delete;

    // Whether "nimbra.debug" existed when the helper was made; later changes count from the next start.
    bool debugMode() const { return mDebugMode; }

    // Whether this program may capture the screen, asked of the display server at each call (before each connect
    // and search), so that a display that refused once, or was not there yet, is not taken as refusing for good.
    bool canRecordScreen() const;

    // Whether the loopback sound device is installed; the answer is also kept for audioDriverInstalled().
    bool detectAudioDriver();
    bool audioDriverInstalled() const { return mAudioDriverInstalled; }
    // The loopback sound device has appeared since start (added from the sound dialog, or by hand): the sound is
    // on, and the streams that went without it open it now. Call it on the main thread.
    void useAddedAudioDriver();

    // The displays with their pictures, as the source provider lists them.
    platform::Array getDisplayList();
    // The windows that can be shared; the application-on-screen flag is cleared first, so getAppIsOnScreen() then
    // tells whether this list met a window of this application.
    platform::Array getWindowList();
    bool getAppIsOnScreen();
    void bringWindowToFront(int32_t pid);

    void enableAudio() { mAudioEnabled = true; }
    void disableAudio() { mAudioEnabled = false; }
    bool audioEnabled() const { return mAudioEnabled; }

    // The key=value texts of a DNS-SD TXT record: records of a length byte and that many bytes, up to a length
    // byte of 0 or a record that would reach past the end. A record that is well-formed UTF-8 and holds exactly
    // one "=" gives a key and a value (a later equal key wins); others are skipped.
    std::map<std::string, std::string> parseTxt(std::string_view text) const;

    // Whether "nimbra.debug" exists in the Documents folder now.
    static bool InitDebugMode();
    // The facade's ChangePosition.
    static void ChangePosition();

private:
    Nimbra();

    const bool mDebugMode;
    std::atomic<bool> mAudioEnabled{false};
    std::atomic<bool> mAudioDriverInstalled{false};
};

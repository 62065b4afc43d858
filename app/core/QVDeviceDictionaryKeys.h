#pragma once

// The keys of the records the device manager bridge hands the windows: the device dictionary of one receiver, the
// capability map of its "UpdateDeviceCapabilities" notice and its content-sharing entry. Keys shared with the
// notice payloads (UID, NAME, STATE, VENDOR, MODEL, STREAM_ID and the layout keys) are the payload keys themselves.
// The texts are fixed, misspellings included.
//
// Device dictionary kinds: text for UID, MAC, NAME, IP, VENDOR, MODEL; unsigned for PORT and STREAM_ID; boolean for
// MANUAL, BOOKMARKED, MUTED, LOCKED, REMOTE_VIEW_ENABLED; signed 32-bit for STATE, the layout position, the four
// layout rectangle keys and NUM_OF_PROJECTINGS.

#include "app/core/QVNotificationNames.h"

namespace QVDeviceDictionaryKeys {

using QVNotificationNames::kKeyBookmarked;
using QVNotificationNames::kKeyModel;
using QVNotificationNames::kKeyName;
using QVNotificationNames::kKeyNumOfProjectings;
using QVNotificationNames::kKeyState;
using QVNotificationNames::kKeyStreamId;
using QVNotificationNames::kKeyStreamLayoutPosition;
using QVNotificationNames::kKeyStreamLayoutRectHeight;
using QVNotificationNames::kKeyStreamLayoutRectWidth;
using QVNotificationNames::kKeyStreamLayoutRectX;
using QVNotificationNames::kKeyStreamLayoutRectY;
using QVNotificationNames::kKeyUID;
using QVNotificationNames::kKeyVendor;

constexpr const char* kKeyMAC = "MAC";
constexpr const char* kKeyIP = "IP";
constexpr const char* kKeyPort = "PORT";
constexpr const char* kKeyManual = "MANUAL";
constexpr const char* kKeyMuted = "MUTED";
constexpr const char* kKeyLocked = "LOCKED";
constexpr const char* kKeyRemoteViewEnabled = "REMOTE_VIEW_ENABLED";

// Capability map: unsigned 64-bit FEATURES, NONCE and TIMESTAMP; unsigned 32-bit FLAGS, VERSION, WIDTH and HEIGHT.
constexpr const char* kKeyFeatures = "FEATURES";
constexpr const char* kKeyFlags = "FLAGS";
constexpr const char* kKeyVersion = "VERSION";
constexpr const char* kKeyWidth = "WIDTH";
constexpr const char* kKeyHeight = "HEIGHT";
constexpr const char* kKeyNonce = "NONCE";
constexpr const char* kKeyTimestamp = "TIMESTAMP";

// Content-sharing entry: signed 32-bit tab, display and window indexes; unsigned 32-bit display and window IDs.
constexpr const char* kKeyContentSharingTabIndex = "CONGENT_SHARING_TAB_INDEX";
constexpr const char* kKeyContentSharingDisplayIndex = "CONGENT_SHARING_DISPLAY_INDEX";
constexpr const char* kKeyContentSharingDisplayId = "CONGENT_SHARING_DISPLAY_ID";
constexpr const char* kKeyContentSharingWindowIndex = "CONGENT_SHARING_WINDOW_INDEX";
constexpr const char* kKeyContentSharingWindowId = "CONGENT_SHARING_WINDOW_ID";

// The TXT keys of a receiver's vendor and model, in the order the dictionary prefers them.
constexpr const char* kTxtVendorKeys[] = {"VENDOR", "vendor"};
constexpr const char* kTxtModelKeys[] = {"MODEL", "model"};

} // namespace QVDeviceDictionaryKeys

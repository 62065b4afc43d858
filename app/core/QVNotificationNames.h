#pragma once

// The words the application core and the windows share: the names of the notices posted on the process-wide
// notification centre, the keys of their payloads, the settings keys and the device-state names. Posters and
// observers use these constants, never their own spellings; the texts are fixed (misspellings included), since
// every window and stored file depends on them.
//
// Payload kinds (read with Payload): text for UID, NEW_UID, MESSAGE, TITLE1, TITLE2, ACTION, NAME, VENDOR, MODEL,
// TOKEN, FILE_PATH; signed 32-bit for TYPE, LENGTH, OLD_STATE, STATE, ERROR, STREAM_LAYOUT_POSITION, the four
// STREAM_LAYOUT_RECT_ keys, NUM_OF_PROJECTINGS, REASON, EVENT; unsigned 32-bit for STREAM_ID and DISPLAY_ID; boolean
// for BOOKMARKED and ENABLED; VALUE is a button count, a moderation state or an image depending on the notice;
// SERVER_CAPABILITIES is a dictionary, SERVER_CAPABILITIES_OPT a parsed JSON value and COLOR a colour.

#include <array>

namespace QVNotificationNames {

// Device notices, posted by the device manager bridge on the device manager's thread.
constexpr const char* kDeviceListChanged = "DeviceListChanged";
constexpr const char* kDeviceStateChanged = "DeviceStateChanged";
constexpr const char* kDeviceStreamLayoutChanged = "DeviceStreamLayoutChanged";
constexpr const char* kDeviceBookmarked = "DeviceBookmarked";
constexpr const char* kDeviceRemoteViewEnabled = "DeviceRemoteViewEnabled";
constexpr const char* kDeviceMuted = "DeviceMuted";
constexpr const char* kDeviceUnmuted = "DeviceUnmuted";
constexpr const char* kDeviceLocked = "DeviceLocked";
constexpr const char* kDeviceUnlocked = "DeviceUnlocked";
constexpr const char* kUpdateDeviceName = "UpdateDeviceName";
constexpr const char* kChangeDeviceUID = "ChangeDeviceUID";
constexpr const char* kUpdateDeviceVendorAndModel = "UpdateDeviceVendorAndModel";
constexpr const char* kUpdateDeviceCapabilities = "UpdateDeviceCapabilities";

// Facade notices.
constexpr const char* kPLX2APIUsageError = "PLX2APIUsageError";
constexpr const char* kPLX2InteranlError = "PLX2InteranlError";
constexpr const char* kSearchToken = "SearchToken";
constexpr const char* kSearchEnter = "SearchEnter";
constexpr const char* kShowRemoteViewWindow = "ShowRemoteViewWindow";
constexpr const char* kShowDialog = "ShowDialog";
constexpr const char* kHideDialog = "HideDialog";
constexpr const char* kContentSharing = "ContentSharing";
constexpr const char* kNoScreenRecordPermission = "NoScreenRecordPermission";

// Client notices, posted by the client listener bridge on the client's thread.
constexpr const char* kNeedPinCode = "NeedPinCode";
constexpr const char* kClientConnectionFailed = "ClientConnectionFailed";
constexpr const char* kClientError = "ClientError";
constexpr const char* kClientLoginFailed = "ClientLoginFailed";
constexpr const char* kClientStreamOpened = "ClientStreamOpened";
constexpr const char* kClientOpenStreamFailed = "ClientOpenStreamFailed";
constexpr const char* kClientStreamClosed = "ClientStreamClosed";
constexpr const char* kClientStreamStarted = "ClientStreamStarted";
constexpr const char* kClientStartStreamFailed = "ClientStartStreamFailed";
constexpr const char* kClientStreamStopped = "ClientStreamStopped";
constexpr const char* kClientStreamPaused = "ClientStreamPaused";
constexpr const char* kClientStreamResumed = "ClientStreamResumed";
constexpr const char* kKickOut = "KickOut";
constexpr const char* kForwardMessage = "ForwardMessage";

// Remote-view notices, posted by the remote-view bridge on the caller's thread.
constexpr const char* kRemoteViewOpenStream = "RemoteViewOpenStream";
constexpr const char* kRemoteViewStreamOpened = "RemoteViewStreamOpened";
constexpr const char* kRemoteViewStreamOpenFailed = "RemoteViewStreamOpenFailed";
constexpr const char* kRemoteViewCloseStream = "RemoteViewCloseStream";
constexpr const char* kRemoteViewStreamClosed = "RemoteViewStreamClosed";
constexpr const char* kRemoteViewStartStream = "RemoteViewStartStream";
constexpr const char* kRemoteViewStreamStarted = "RemoteViewStreamStarted";
constexpr const char* kRemoteViewStreamStartFailed = "RemoteViewStreamStartFailed";
constexpr const char* kRemoteViewStopStream = "RemoteViewStopStream";
constexpr const char* kRemoteViewStreamStopped = "RemoteViewStreamStopped";
constexpr const char* kRemoteViewContentSaved = "RemoteViewContentSaved";
constexpr const char* kRemoteViewContentCopied = "RemoteViewContentCopied";

// Stream notices, posted by the stream manager delegate bridge.
constexpr const char* kSwitchContentToDefault = "SwitchContentToDefault";
constexpr const char* kSwitchContentToDefaultFailed = "SwitchContentToDefaultFailed";
constexpr const char* kSwitchProjectionContent = "SwitchProjectionContent";

// Window notices (ShowDialog above is posted by the windows too).
constexpr const char* kShortcutCommandMinus = "ShortcutCommandMinus";
constexpr const char* kShortcutCommandQ = "ShortcutCommandQ";
constexpr const char* kShortcutCommandM = "ShortcutCommandM";
constexpr const char* kShortcutCommandH = "ShortcutCommandH";
constexpr const char* kShortcutOptionCommandH = "ShortcutOptionCommandH";
constexpr const char* kEventQuene = "EventQuene";

// Payload keys.
constexpr const char* kKeyUID = "UID";
constexpr const char* kKeyNewUID = "NEW_UID";
constexpr const char* kKeyMessage = "MESSAGE";
constexpr const char* kKeyType = "TYPE";
constexpr const char* kKeyValue = "VALUE";
constexpr const char* kKeyTitle1 = "TITLE1";
constexpr const char* kKeyTitle2 = "TITLE2";
constexpr const char* kKeyAction = "ACTION";
constexpr const char* kKeyLength = "LENGTH";
constexpr const char* kKeyOldState = "OLD_STATE";
constexpr const char* kKeyState = "STATE";
constexpr const char* kKeyName = "NAME";
constexpr const char* kKeyVendor = "VENDOR";
constexpr const char* kKeyModel = "MODEL";
constexpr const char* kKeyServerCapabilities = "SERVER_CAPABILITIES";
constexpr const char* kKeyServerCapabilitiesOpt = "SERVER_CAPABILITIES_OPT";
constexpr const char* kKeyError = "ERROR";
constexpr const char* kKeyToken = "TOKEN";
constexpr const char* kKeyBookmarked = "BOOKMARKED";
constexpr const char* kKeyEnabled = "ENABLED";
constexpr const char* kKeyStreamId = "STREAM_ID";
constexpr const char* kKeyStreamLayoutPosition = "STREAM_LAYOUT_POSITION";
constexpr const char* kKeyStreamLayoutRectX = "STREAM_LAYOUT_RECT_X";
constexpr const char* kKeyStreamLayoutRectY = "STREAM_LAYOUT_RECT_Y";
constexpr const char* kKeyStreamLayoutRectWidth = "STREAM_LAYOUT_RECT_WIDTH";
constexpr const char* kKeyStreamLayoutRectHeight = "STREAM_LAYOUT_RECT_HEIGHT";
constexpr const char* kKeyNumOfProjectings = "NUM_OF_PROJECTINGS";
constexpr const char* kKeyReason = "REASON";
constexpr const char* kKeyFilePath = "FILE_PATH";
constexpr const char* kKeyDisplayId = "DISPLAY_ID";
constexpr const char* kKeyColor = "COLOR";
constexpr const char* kKeyEvent = "EVENT";

// Settings keys in the user defaults.
constexpr const char* kSettingsDisplayName = "SettingsDisplayName";
constexpr const char* kSettingsAutoProjection = "SettingsAutoProjection";
constexpr const char* kSettingsAutoUnmute = "SettingsAutoUnmute";
constexpr const char* kSettingsAutoCheckNewVersion = "SettingsAutoCheckNewVersion";
constexpr const char* kSettingsBookmarkListFilePath = "SettingsBookmarkListFilePath";

// The names of the device states, indexed by state (PLX::PLXDeviceState); also the keys of their window texts.
constexpr std::array<const char*, 7> kDeviceStateNames = {"OFFLINE",   "DISCONNECTING", "STANDBY", "CONNECTING",
                                                          "CONNECTED", "PROJECTING",    "PAUSED"};

} // namespace QVNotificationNames

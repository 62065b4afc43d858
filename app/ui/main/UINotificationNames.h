#pragma once

// The windows' own notices, which they post to each other on the default notification centre (the core's names
// and payload keys are in app/core/QVNotificationNames.h). Names beginning with "@" or with a class name and "@"
// never leave the windows.

namespace UINotificationNames {

// The loading overlay and the login-code dialog of the main window.
constexpr const char* kShowLoading = "@ShowLoading";
constexpr const char* kHideLoading = "@HideLoading";
constexpr const char* kShowLoginDialog = "@ShowLoginDialog";
constexpr const char* kHideLoginDialog = "@HideLoginDialog";
constexpr const char* kLoginDialogOkAction = "@LoginDialogOkAction";
constexpr const char* kLoginDialogCancelAction = "@LoginDialogCancelAction";

// The device control panels, with the plain payload keys below.
constexpr const char* kDeviceControlPanelShow = "QVDeviceControlPanel@Show";
constexpr const char* kDeviceControlPanelHide = "QVDeviceControlPanel@Hide";
constexpr const char* kKeyIndex = "Index";
constexpr const char* kKeyHeight = "Height";

// The network, as the main window controller sees it.
constexpr const char* kNetworkAvailable = "NetworkAvailableNotification";
constexpr const char* kNoNetworkAvailable = "NoNetworkAvailableNotification";

// The content-sharing and settings windows' own overlays and dialogs.
constexpr const char* kContentSharingShowLoading = "QVContentSharingViewController@ShowLoading";
constexpr const char* kContentSharingHideLoading = "QVContentSharingViewController@HideLoading";
constexpr const char* kSettingsShowDialog = "@SettingsShowDialog";
constexpr const char* kSettingsHideDialog = "@SettingsHideDialog";

constexpr const char* kReloadFavoriteList = "@ReloadFavoriteList";
constexpr const char* kErrorStreamSource = "@ErrorStreamSource";
// Also posted under the receiver's UID directly followed by this name.
constexpr const char* kReceiverError = "@ReceiverError";

// What the OK button of a "ShowDialog" request does (its ACTION).
constexpr const char* kActionDownloadAudioDriver = "DownloadAudioDriver";
constexpr const char* kActionShowPrivacyScreenCapture = "ShowPrivacyScreenCapture";

} // namespace UINotificationNames

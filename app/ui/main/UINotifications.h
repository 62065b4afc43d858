#pragma once

#include "platform/foundation/NotificationCenter.h"

#include <cstdint>
#include <string>
#include <string_view>

// How the windows ask each other for things: posters of the windows' own notices (UINotificationNames.h), requests
// for the main window's message box with fixed texts, the core's warnings and errors from a text key, and the one
// way to (re)register an observer.
//
// Every poster posts on the default centre, with no sender, synchronously on the calling thread; integers travel as
// numbers. Observers move their view work to the main queue themselves.

void postNotificationNamed(const std::string& name);
void postShowLoading();
void postHideLoading();
// The name with {UID}.
void postNotificationWithUid(const std::string& uid, const std::string& name);
// "@ShowLoginDialog" with {UID, VALUE = how many codes were refused so far}.
void postShowLoginDialog(const std::string& uid, int32_t refusedCount);
void postHideLoginDialog(const std::string& uid);
void postLoginDialogCancelAction(const std::string& uid);
// "@LoginDialogOkAction" with {UID, VALUE = the typed code}. The code goes nowhere else.
void postLoginDialogOkAction(const std::string& uid, const std::string& code);
void postReloadFavoriteList();
void postErrorStreamSource(const std::string& uid, uint32_t streamId, int32_t error);
// First "<UID>@ReceiverError" with {ERROR}, then "@ReceiverError" with {UID, ERROR}.
void postReceiverError(const std::string& uid, int32_t error);
// One of the five shortcut names, no payload; the wrappers below post one each.
void postShortcutNotification(const std::string& name);
void postShortcutCommandQ();
void postShortcutCommandMinus();
void postShortcutCommandM();
void postShortcutCommandH();
void postShortcutOptionCommandH();

// Requests for the main window's message box ("ShowDialog"), with window texts looked up by key.
// Warning with OK and Cancel; OK offers the loopback audio driver's download.
void postShowAudioDriverRequiredDialog();
// Error with OK, which opens the screen-recording privacy settings.
void postShowOpenDesktopSharingFailedDialog();
// Warning with OK: the "KICK_OUT" text with the receiver's name in place of its first "%@" (the name is only ever
// data; a text without "%@" is shown as it stands).
void postShowKickOutDialog(const std::string& receiverName);

// The core's warnings and errors with a window text looked up by key: the facade posts the message box ("ShowDialog")
// with the text as its message. Nothing happens before the core has started.
enum class FacadeMessage { Warning, Error };
void showLocalizedMessage(std::string_view key, FacadeMessage kind);
void showModeratorModeWarning();
void showOpenWindowContentSharingFailedError();
void showConnectToDeviceFailedError();
void showMaximumProjectionReachedWarning();
void showAirplayIsStreamingWarning();
void showStartStreamFailedWarning();
void showMaximumConnectionReachedWarning();
void showAlreadyConnectedWarning();
void showOne2ManyMaximumWarning();
void showDeviceDisconnectedUnexpectedlyError();
void showNtdFormatError();
void showUpdateAppWarning();
void showUpdateWpsWarning();

// Removes the observer's registration for the name (and object) from the default centre and registers it again with
// the handler, so however often it is called, one registration remains.
void reAddObserver(const void* observer, platform::NotificationCenter::Handler handler, std::string name,
                   const void* object = nullptr);

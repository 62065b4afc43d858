// The main window controller's keyboard shortcuts: the application-wide key-down monitor and the five shortcut
// notices. Ctrl stands for the command key, Alt for the option key and the Super key for the control key.

#include "app/core/QVNotificationNames.h"
#include "app/ui/main/DispatchHelpers.h"
#include "app/ui/main/QVViewController.h"
#include "app/ui/main/UINotifications.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QThread>

namespace {

namespace Names = QVNotificationNames;

constexpr const char* kShortcutEscape = "SHORTCUT: ESC";

// Caps Lock in the X server's modifier state; Qt reports it in no modifier flag of its own.
constexpr quint32 kX11LockMask = 0x2;

// Performs the first enabled item of the menu (or of a submenu) whose key equivalent is the combination.
bool performMatchingItem(const QMenu& menu, QKeyCombination combination) {
    for (QAction* item : menu.actions()) {
        if (item->menu() != nullptr) {
            if (performMatchingItem(*item->menu(), combination)) {
                return true;
            }
            continue;
        }
        const QKeySequence keyEquivalent =
            item->property(QVViewController::kKeyEquivalentProperty).value<QKeySequence>();
        if (keyEquivalent.count() == 1 && keyEquivalent[0] == combination && item->isEnabled()) {
            item->trigger();
            return true;
        }
    }
    return false;
}

} // namespace

QVViewController::KeyShortcut QVViewController::keyShortcut(const QKeyEvent& event) {
    const Qt::KeyboardModifiers flags = event.modifiers();
    const bool command = flags.testFlag(Qt::ControlModifier);
    const bool option = flags.testFlag(Qt::AltModifier);
    const bool other =
        flags.testAnyFlags(Qt::ShiftModifier | Qt::MetaModifier | Qt::KeypadModifier | Qt::GroupSwitchModifier) ||
        (event.nativeModifiers() & kX11LockMask) != 0;
    const int key = event.key();
    if (other) {
        return {};
    }
    if (!command && !option) {
        switch (key) {
        case Qt::Key_Escape:
            return {kShortcutEscape, ShortcutAction::None};
        case Qt::Key_Backspace:
            return {"SHORTCUT: DELETE", ShortcutAction::None};
        case Qt::Key_Return:
            return {"SHORTCUT: RETURN", ShortcutAction::None};
        default:
            return {};
        }
    }
    if (!command) {
        return {"SHORTCUT: OPT", ShortcutAction::None};
    }
    if (!option) {
        switch (key) {
        case Qt::Key_Q:
            return {"SHORTCUT: CMD+Q", ShortcutAction::MenuKeyEquivalent};
        case Qt::Key_Comma:
            return {"SHORTCUT: CMD+,", ShortcutAction::PostSettings};
        case Qt::Key_M:
            return {"SHORTCUT: CMD+M", ShortcutAction::MenuKeyEquivalent};
        case Qt::Key_H:
            return {"SHORTCUT: CMD+H", ShortcutAction::MenuKeyEquivalent};
        default:
            return {};
        }
    }
    if (key == Qt::Key_H) {
        return {"SHORTCUT: CMD+OPT+H", ShortcutAction::MenuKeyEquivalent};
    }
    return {};
}

// Only the matched shortcut's name is written, to the log: what was typed (a login code, an address) never is.
void QVViewController::keyDownMonitor(const QKeyEvent& event) {
    std::lock_guard lock(mSelfMutex);
    const KeyShortcut shortcut = keyShortcut(event);
    if (!shortcut.name.empty()) {
        mCore->log(kShortcutLogLevel, shortcut.name);
    }
    switch (shortcut.action) {
    case ShortcutAction::MenuKeyEquivalent:
        performKeyEquivalent(event);
        break;
    case ShortcutAction::PostSettings:
        postShortcutNotification(Names::kShortcutCommandMinus);
        break;
    case ShortcutAction::None:
        break;
    }
    if (shortcut.name == kShortcutEscape) {
        cancelConnecting();
    }
}

bool QVViewController::performKeyEquivalent(const QKeyEvent& event) {
    std::lock_guard lock(mSelfMutex);
    if (mMainMenu == nullptr) {
        return false;
    }
    const Qt::KeyboardModifiers flags =
        event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);
    return performMatchingItem(*mMainMenu, QKeyCombination(flags, static_cast<Qt::Key>(event.key())));
}

bool QVViewController::performMenuItem(int index, int tag) {
    std::lock_guard lock(mSelfMutex);
    if (mMainMenu == nullptr) {
        return false;
    }
    const QList<QAction*> items = mMainMenu->actions();
    if (index < 0 || index >= items.size() || items.at(index)->menu() == nullptr) {
        return false;
    }
    for (QAction* item : items.at(index)->menu()->actions()) {
        if (item->menu() == nullptr && item->data().toInt() == tag) {
            item->trigger();
            return true;
        }
    }
    return false;
}

// Menu items act on windows, so they run on the GUI thread whichever thread posted the notice.
void QVViewController::performMenuItemOnMain(int index, int tag) {
    if (QCoreApplication::instance() != nullptr && QThread::currentThread() == QCoreApplication::instance()->thread()) {
        performMenuItem(index, tag);
        return;
    }
    onMain([index, tag](QVViewController& self) { self.performMenuItem(index, tag); });
}

void QVViewController::shortcutCommandQ(const platform::Notification&) {
    performMenuItemOnMain(0, kTagQuit);
}

void QVViewController::shortcutCommandH(const platform::Notification&) {
    performMenuItemOnMain(0, kTagHide);
}

void QVViewController::shortcutOptionCommandH(const platform::Notification&) {
    performMenuItemOnMain(0, kTagHideOthers);
}

void QVViewController::shortcutCommandM(const platform::Notification&) {
    performMenuItemOnMain(5, kTagMinimize);
}

void QVViewController::shortcutCommandMinus(const platform::Notification&) {
    onMain([](QVViewController& self) { self.showSettingsWindow(); });
}

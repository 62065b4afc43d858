// The main window controller's answers to the network, panel, loading, dialog, login-dialog, content-sharing and
// search notices, and its management of the four device control panels.

#include "app/core/Payload.h"
#include "app/core/QVDeviceDictionaryKeys.h"
#include "app/core/QVNotificationNames.h"
#include "app/ui/kit/Frames.h"
#include "app/ui/kit/Texts.h"
#include "app/ui/main/DispatchHelpers.h"
#include "app/ui/main/QVDeviceList.h"
#include "app/ui/main/QVViewController.h"
#include "app/ui/main/UINotificationNames.h"
#include "app/ui/main/UINotifications.h"

#include <algorithm>

namespace {

namespace Names = QVNotificationNames;
namespace UiNames = UINotificationNames;
using QVDeviceDictionaryKeys::kKeyLocked;
using QVDeviceDictionaryKeys::kKeyRemoteViewEnabled;

constexpr int32_t kOneButton = 1;
// The first update check waits this long after the network first comes up.
constexpr int32_t kFirstUpdateCheckDelaySeconds = 30;

platform::Rect frameOf(const QWidget& view) {
    return kit::frame(view);
}

void setBottom(QWidget& view, double bottom) {
    platform::Rect frame = frameOf(view);
    frame.origin.y = bottom;
    kit::setFrame(view, frame);
}

void setHeight(QWidget& view, double height) {
    platform::Rect frame = frameOf(view);
    frame.size.height = height;
    kit::setFrame(view, frame);
}

void setBottomAndHeight(QWidget& view, double bottom, double height) {
    platform::Rect frame = frameOf(view);
    frame.origin.y = bottom;
    frame.size.height = height;
    kit::setFrame(view, frame);
}

// A colour as the panels hand it on: red, green and blue of 0 to 255 and an alpha of 0 to 1.
std::optional<QColor> colorOf(const platform::Dictionary& payload, std::string_view key) {
    const platform::Value* value = payload.find(key);
    const platform::Array* parts = value != nullptr ? value->array() : nullptr;
    if (parts == nullptr || parts->size() != 4) {
        return std::nullopt;
    }
    std::array<double, 4> numbers{};
    for (size_t i = 0; i < numbers.size(); ++i) {
        const std::optional<double> number = (*parts)[i].numberAsDouble();
        if (!number) {
            return std::nullopt;
        }
        numbers[i] = *number;
    }
    QColor color;
    color.setRgbF(static_cast<float>(std::clamp(numbers[0] / 255.0, 0.0, 1.0)),
                  static_cast<float>(std::clamp(numbers[1] / 255.0, 0.0, 1.0)),
                  static_cast<float>(std::clamp(numbers[2] / 255.0, 0.0, 1.0)),
                  static_cast<float>(std::clamp(numbers[3], 0.0, 1.0)));
    return color;
}

QString panelName(const QVDeviceControlPanel& panel) {
    return panel.labelName()->text().toLower();
}

} // namespace

std::vector<QVDeviceControlPanel*> QVViewController::deviceControlPanelFreeList() const {
    std::lock_guard lock(*mDeviceControlPanelListMutex);
    return mDeviceControlPanelFreeList;
}

std::vector<QVDeviceControlPanel*> QVViewController::deviceControlPanelCurrentList() const {
    std::lock_guard lock(*mDeviceControlPanelListMutex);
    return mDeviceControlPanelCurrentList;
}

void QVViewController::notifictaionNetworkOn(const platform::Notification&) {
    mBtnConnect->setEnabled(!mTextFieldSearch->textField()->text().isEmpty());
    QVDeviceList& model = QVDeviceList::shared();
    model.setUp();
    if (model.otaCheckFlag()) {
        return;
    }
    model.setOtaCheckFlag(true);
    dispatchMainAfterSeconds(kFirstUpdateCheckDelaySeconds, [listener = updateListener()] {
        // The user may have turned automatic checks off in the About tab.
        if (!getSettingsAutoCheck()) {
            return;
        }
        QVDeviceList& shared = QVDeviceList::shared();
        shared.addOTAListener(listener);
        if (shared.ota().canCheck()) {
            shared.ota().check();
        }
    });
}

void QVViewController::notifictaionNetworkOff(const platform::Notification&) {
    if (mUpdateListener != nullptr) {
        QVDeviceList::shared().removeOTAListener(mUpdateListener.get());
    }
    mBtnConnect->setEnabled(false);
    postHideLoading();
}

void QVViewController::sortDeviceControlPanel() {
    std::vector<QVDeviceControlPanel*>& list = mDeviceControlPanelCurrentList;
    if (list.empty()) {
        return;
    }
    // An element moves in front of its left neighbour while it compares lower or equal, so panels with equal names
    // swap at every sort.
    for (size_t i = 1; i < list.size(); ++i) {
        for (size_t j = i; j > 0 && panelName(*list[j]).compare(panelName(*list[j - 1])) <= 0; --j) {
            std::swap(list[j], list[j - 1]);
        }
    }
    for (size_t i = 0; i < list.size() && i < mControlPanelColorArray.size(); ++i) {
        list[i]->setBoxBackgroundColor(mControlPanelColorArray[i]);
        list[i]->setContentSharingWindowsBackgroundColor(mContentSharingWindowColorArray[i]);
    }
}

void QVViewController::updateQVDeviceControlPanelPosition() {
    for (QVDeviceControlPanel* panel : mDeviceControlPanelCurrentList) {
        const platform::Rect noted = frameOf(*panel);
        const bool playHidden = panel->btnPlay()->isHidden();
        panel->setParent(mControlPanelContainer);
        kit::setFrame(*panel, noted);
        panel->btnPlay()->setHidden(playHidden);
    }
    const double searchHeight = frameOf(*mSearchPanel).size.height;
    if (mDeviceControlPanelCurrentList.empty()) {
        setBottom(*mSearchPanel, mDeviceControlPannelTop - searchHeight);
    } else {
        double bottom = 0.0;
        double total = 0.0;
        bool first = true;
        for (QVDeviceControlPanel* panel : mDeviceControlPanelCurrentList) {
            const double height = frameOf(*panel).size.height;
            const bool collapsed = height < kPanelExpandedHeight;
            if (first) {
                bottom = collapsed ? kFirstPanelBottomCollapsed : kFirstPanelBottomExpanded;
                first = false;
            } else {
                bottom -= height;
            }
            panel->btnPlay()->setHidden(collapsed);
            setBottom(*panel, bottom);
            panel->show();
            total += height;
        }
        setBottom(*mSearchPanel, kSearchPanelBottomWithPanels - total);
    }

    const double s = frameOf(*mSearchPanel).origin.y;
    setHeight(*mDeviceListPanel, s);
    setBottomAndHeight(*mDeviceListPanelBox, 0, s);
    setBottomAndHeight(*mDeviceListPanelBoxContentView, 0, s);
    setBottom(*mNoDeviceView, (s - frameOf(*mNoDeviceView).size.height) * 0.5);
    if (mDeviceListView) {
        kit::setFrame(*mDeviceListView, platform::Rect{{0, 0}, {frameOf(*mSearchPanel).size.width, s}});
        if (QVDeviceTableScrollView* scroll = mDeviceListView->scrollView(); scroll != nullptr) {
            setBottomAndHeight(*scroll, 0, s);
        }
    }
}

void QVViewController::layOutPanelsLocked() {
    sortDeviceControlPanel();
    updateQVDeviceControlPanelPosition();
    // With every panel in use the program is connected to as many receivers as it can be: no row offers to connect.
    if (mDeviceListViewController) {
        mDeviceListViewController->setConnectAllowed(!mDeviceControlPanelFreeList.empty());
    }
}

void QVViewController::applyWaitingNotices(platform::Dictionary& device) {
    const std::string* uid = device.getString(Names::kKeyUID);
    const std::string* ip = device.getString(QVDeviceDictionaryKeys::kKeyIP);
    // What waits under the receiver's address came before its UID was known; what waits under the UID is newer.
    std::vector<std::string> names;
    if (ip != nullptr) {
        names.push_back(*ip);
    }
    if (uid != nullptr) {
        names.push_back(*uid);
    }
    for (WaitingValues* waiting : {&mTempDeviceCapbility, &mTempDeviceRemoteViewEnable, &mTempDeviceLocked}) {
        for (const std::string& name : names) {
            const auto found = waiting->find(name);
            if (found == waiting->end()) {
                continue;
            }
            for (const auto& [key, value] : found->second) {
                device.set(key, value);
            }
            waiting->erase(found);
        }
    }
}

void QVViewController::addQVDeviceControlPanel(std::optional<platform::Dictionary> device) {
    onMain([device = std::move(device)](QVViewController& self) mutable {
        std::lock_guard lock(*self.mDeviceControlPanelListMutex);
        if (self.mDeviceControlPanelFreeList.empty() || !device) {
            return;
        }
        QVDeviceControlPanel* panel = self.mDeviceControlPanelFreeList.front();
        self.mDeviceControlPanelFreeList.erase(self.mDeviceControlPanelFreeList.begin());
        self.applyWaitingNotices(*device);
        panel->setDevice(std::move(device));
        self.mDeviceControlPanelCurrentList.push_back(panel);
        self.layOutPanelsLocked();
    });
}

void QVViewController::removeQVDeviceControlPanel(const std::string& uid) {
    onMain([uid](QVViewController& self) {
        std::lock_guard lock(*self.mDeviceControlPanelListMutex);
        auto& current = self.mDeviceControlPanelCurrentList;
        const auto found = std::find_if(current.begin(), current.end(), [&](QVDeviceControlPanel* panel) {
            const std::string* shown = panel->device() ? panel->device()->getString(Names::kKeyUID) : nullptr;
            return shown != nullptr && *shown == uid;
        });
        if (found == current.end()) {
            return;
        }
        QVDeviceControlPanel* panel = *found;
        panel->hide();
        setHeight(*panel, kPanelExpandedHeight);
        panel->btnMore()->hide();
        panel->setModelName(std::string());
        panel->setDevice(std::nullopt);
        self.mDeviceControlPanelFreeList.push_back(panel);
        current.erase(found);
        self.layOutPanelsLocked();
    });
}

QVDeviceControlPanel* QVViewController::currentPanelWithIndex(int index) const {
    for (QVDeviceControlPanel* panel : mDeviceControlPanelCurrentList) {
        if (panel->index() == index) {
            return panel;
        }
    }
    return nullptr;
}

void QVViewController::notifictaionQVDeviceControlPanelShow(const platform::Notification& notice) {
    const platform::Value* index = notice.userInfo.find(UiNames::kKeyIndex);
    const platform::Value* height = notice.userInfo.find(UiNames::kKeyHeight);
    const std::optional<int64_t> slot = index != nullptr ? index->intValue() : std::nullopt;
    const std::optional<double> newHeight = height != nullptr ? height->doubleValue() : std::nullopt;
    if (!slot || !newHeight) {
        return;
    }
    onMain([slot = *slot, newHeight = *newHeight](QVViewController& self) {
        std::lock_guard lock(*self.mDeviceControlPanelListMutex);
        QVDeviceControlPanel* panel = self.currentPanelWithIndex(static_cast<int>(slot));
        if (panel == nullptr) {
            return;
        }
        panel->btnPlay()->setHidden(newHeight < kPanelExpandedHeight);
        setHeight(*panel, newHeight);
        self.updateQVDeviceControlPanelPosition();
    });
}

void QVViewController::notifictaionQVDeviceControlPanelHide(const platform::Notification& notice) {
    const platform::Value* index = notice.userInfo.find(UiNames::kKeyIndex);
    const std::optional<int64_t> slot = index != nullptr ? index->intValue() : std::nullopt;
    if (!slot) {
        return;
    }
    onMain([slot = *slot](QVViewController& self) {
        std::lock_guard lock(*self.mDeviceControlPanelListMutex);
        if (QVDeviceControlPanel* panel = self.currentPanelWithIndex(static_cast<int>(slot)); panel != nullptr) {
            panel->hide();
            setHeight(*panel, kPanelExpandedHeight);
            self.mDeviceControlPanelFreeList.push_back(panel);
            auto& current = self.mDeviceControlPanelCurrentList;
            current.erase(std::find(current.begin(), current.end(), panel));
        }
        self.updateQVDeviceControlPanelPosition();
    });
}

void QVViewController::notifictaionShowLoading(const platform::Notification&) {
    onMain([](QVViewController& self) { self.showLoadingView(); });
}

void QVViewController::notifictaionHideLoading(const platform::Notification&) {
    onMain([](QVViewController& self) { self.hideLoading(); });
}

void QVViewController::notifictaionShowDialog(const platform::Notification& notice) {
    const platform::Dictionary& info = notice.userInfo;
    const std::optional<int32_t> type = Payload::integer(info, Names::kKeyType);
    const std::string* message = Payload::text(info, Names::kKeyMessage);
    const std::optional<int32_t> buttons = Payload::integer(info, Names::kKeyValue);
    if (!type || message == nullptr || !buttons) {
        return;
    }
    ActionEntry entry;
    if (const std::string* action = Payload::text(info, Names::kKeyAction); action != nullptr) {
        std::vector<std::string> words{*action};
        if (const std::string* uid = Payload::text(info, Names::kKeyUID); uid != nullptr) {
            words.push_back(*uid);
        }
        entry = std::make_shared<const std::vector<std::string>>(std::move(words));
        std::lock_guard lock(mActionMutex);
        mAction.push_back(entry);
    }
    const std::string* title1 = Payload::text(info, Names::kKeyTitle1);
    const std::string* title2 = Payload::text(info, Names::kKeyTitle2);
    const std::optional<QString> first = title1 ? std::optional(QString::fromStdString(*title1)) : std::nullopt;
    const std::optional<QString> second = title2 ? std::optional(QString::fromStdString(*title2)) : std::nullopt;
    onMain([type = *type, text = QString::fromStdString(*message), buttons = *buttons, first, second,
            entry](QVViewController& self) {
        self.hideLoading();
        QPointer<QVViewController> weak(&self);
        // The OK of this dialog runs this dialog's own action, whatever other dialogs were asked for meanwhile.
        DialogCallback onOk = [weak, entry] {
            if (!weak) {
                return;
            }
            if (entry) {
                weak->okActionFunc(entry);
            } else {
                weak->dialog()->hide();
            }
        };
        DialogCallback onCancel = [weak, entry] {
            if (!weak) {
                return;
            }
            weak->dialog()->hide();
        };
        if (buttons == kOneButton) {
            self.showOkDialog(type, text, std::move(onOk), first.value_or(kit::text("OK")));
        } else if (first && second) {
            self.showDialog(type, text, std::move(onOk), std::move(onCancel), *first, *second);
        } else {
            self.showDialog(type, text, std::move(onOk), std::move(onCancel), kit::text("OK"), kit::text("CANCEL"));
        }
    });
}

void QVViewController::notifictaionHideDialog(const platform::Notification&) {
    onMain([](QVViewController& self) { self.mDialog->hide(); });
}

void QVViewController::notifictaionShowLoginDialog(const platform::Notification& notice) {
    const std::string* uid = Payload::text(notice.userInfo, Names::kKeyUID);
    const std::optional<int32_t> refused = Payload::integer(notice.userInfo, Names::kKeyValue);
    if (uid == nullptr || !refused) {
        return;
    }
    onMain([uid = *uid, refused = *refused](QVViewController& self) {
        // A connect given up with Esc asks for no code: it is being disconnected.
        if (self.mCancelledConnects.count(uid) != 0) {
            return;
        }
        if (uid == self.mConnectingUid) {
            self.mConnectingUid.clear();
        }
        self.hideLoading();
        const std::string name = self.mCore->getDeviceNameByUID(uid);
        self.showLoginDialog(uid, QString::fromStdString(name), refused);
    });
}

void QVViewController::notifictaionHideLoginDialog(const platform::Notification& notice) {
    if (Payload::text(notice.userInfo, Names::kKeyUID) == nullptr) {
        return;
    }
    onMain([](QVViewController& self) {
        self.mLoginDialog->hide();
        self.mLoginDialog->labelDeviceName()->setText(QString());
    });
}

void QVViewController::notifictaionContentSharing(const platform::Notification& notice) {
    const std::string* uid = Payload::text(notice.userInfo, Names::kKeyUID);
    const std::optional<QColor> color = colorOf(notice.userInfo, Names::kKeyColor);
    if (uid != nullptr && color) {
        showContentSharingWindow(*uid, *color);
    }
}

void QVViewController::notifictaionSearchToken(const platform::Notification& notice) {
    if (Payload::text(notice.userInfo, Names::kKeyToken) == nullptr) {
        return;
    }
    onMain([](QVViewController& self) {
        self.mBtnConnect->setEnabled(!self.mTextFieldSearch->textField()->text().isEmpty());
    });
}

void QVViewController::notifictaionSearchReturn(const platform::Notification& notice) {
    notifictaionSearchToken(notice);
    if (const std::string* token = Payload::text(notice.userInfo, Names::kKeyToken); token != nullptr) {
        onMain([token = *token](QVViewController& self) { self.mSearchJoinPending = token; });
    }
}

// Texts compare as the panels' names do elsewhere: letter case counts, and canonically equivalent forms of one text
// are the same text.
static bool sameUid(const std::string& left, const std::string& right) {
    if (left == right) {
        return true;
    }
    return QString::fromStdString(left).normalized(QString::NormalizationForm_C) ==
           QString::fromStdString(right).normalized(QString::NormalizationForm_C);
}

QVDeviceControlPanel* QVViewController::panelForUidLocked(const std::string& uid) const {
    for (QVDeviceControlPanel* panel : mDeviceControlPanelCurrentList) {
        const std::string* shown = panel->device() ? panel->device()->getString(Names::kKeyUID) : nullptr;
        if (shown != nullptr && sameUid(*shown, uid)) {
            return panel;
        }
    }
    return nullptr;
}

void QVViewController::updatePanel(const std::string& uid,
                                   std::function<void(QVViewController&, QVDeviceControlPanel&)> update) {
    onMain([uid, update = std::move(update)](QVViewController& self) {
        std::lock_guard lock(*self.mDeviceControlPanelListMutex);
        if (QVDeviceControlPanel* panel = self.panelForUidLocked(uid); panel != nullptr) {
            update(self, *panel);
        }
    });
}

// Gives the panel its receiver's dictionary again, so it redraws its texts, and keeps what the notices and the
// receiver's states have set on it since it was shown.
static void redrawPanel(QVDeviceControlPanel& panel, platform::Dictionary device) {
    const bool bookmarked = panel.bookmarked();
    const bool muted = panel.muted();
    const bool locked = panel.locked();
    const bool remoteViewEnabled = panel.remoteViewEnabled();
    const bool moderationMode = panel.moderationMode();
    const bool playing = panel.playing();
    const bool paused = panel.paused();
    const bool fullscreen = panel.isFullscreen();
    const bool onlyOne = panel.onlyOneFlag();
    const int32_t position = panel.layoutPosition();
    const QString state = panel.labelState()->text();
    device.set(Names::kKeyState, panel.status());
    panel.setDevice(std::move(device));
    panel.setBookmarked(bookmarked);
    panel.setMuted(muted);
    panel.setLocked(locked);
    panel.setRemoteViewEnabled(remoteViewEnabled);
    panel.setModerationMode(moderationMode);
    panel.setLayoutPosition(position);
    panel.setOnlyOneFlag(onlyOne);
    panel.setIsFullscreen(fullscreen);
    panel.setPlaying(playing);
    panel.setPaused(paused);
    panel.labelState()->setText(state);
}

void QVViewController::updateOrKeepForPanel(const std::string& uid, platform::Dictionary values,
                                            WaitingValues QVViewController::*waiting) {
    onMain([uid, values = std::move(values), waiting](QVViewController& self) {
        std::lock_guard lock(*self.mDeviceControlPanelListMutex);
        QVDeviceControlPanel* panel = self.panelForUidLocked(uid);
        if (panel == nullptr) {
            // Kept for this receiver's panel; a newer value replaces it.
            (self.*waiting)[uid] = values;
            return;
        }
        (self.*waiting).erase(uid);
        platform::Dictionary device = *panel->device();
        for (const auto& [key, value] : values) {
            device.set(key, value);
        }
        redrawPanel(*panel, std::move(device));
        // The flags the notices carry are the panel's own now.
        if (const std::optional<bool> locked = Payload::boolean(values, kKeyLocked)) {
            panel->setLocked(*locked);
        }
        if (const std::optional<bool> enabled = Payload::boolean(values, kKeyRemoteViewEnabled)) {
            panel->setRemoteViewEnabled(*enabled);
        }
    });
}

void QVViewController::updateDeviceName(const platform::Notification& notice) {
    const std::string* uid = Payload::text(notice.userInfo, Names::kKeyUID);
    const std::string* name = Payload::text(notice.userInfo, Names::kKeyName);
    if (uid == nullptr || name == nullptr) {
        return;
    }
    updatePanel(*uid, [name = *name](QVViewController& self, QVDeviceControlPanel& panel) {
        platform::Dictionary device = *panel.device();
        device.set(Names::kKeyName, name);
        redrawPanel(panel, std::move(device));
        self.layOutPanelsLocked();
    });
}

void QVViewController::updateDeviceVendorAndModel(const platform::Notification& notice) {
    const std::string* uid = Payload::text(notice.userInfo, Names::kKeyUID);
    const std::string* vendor = Payload::text(notice.userInfo, Names::kKeyVendor);
    const std::string* model = Payload::text(notice.userInfo, Names::kKeyModel);
    if (uid == nullptr || vendor == nullptr || model == nullptr) {
        return;
    }
    updatePanel(*uid, [vendor = *vendor, model = *model](QVViewController& self, QVDeviceControlPanel& panel) {
        platform::Dictionary device = *panel.device();
        device.set(Names::kKeyVendor, vendor);
        device.set(Names::kKeyModel, model);
        redrawPanel(panel, std::move(device));
        self.layOutPanelsLocked();
    });
}

void QVViewController::updateDeviceCapabilities(const platform::Notification& notice) {
    const std::string* uid = Payload::text(notice.userInfo, Names::kKeyUID);
    const platform::Dictionary* capabilities = notice.userInfo.getDictionary(Names::kKeyServerCapabilities);
    const platform::Dictionary* option = notice.userInfo.getDictionary(Names::kKeyServerCapabilitiesOpt);
    if (uid == nullptr || capabilities == nullptr || option == nullptr) {
        return;
    }
    updateOrKeepForPanel(*uid,
                         platform::Dictionary{{Names::kKeyServerCapabilities, *capabilities},
                                              {Names::kKeyServerCapabilitiesOpt, *option}},
                         &QVViewController::mTempDeviceCapbility);
}

void QVViewController::deviceStreamLayoutChanged(const platform::Notification& notice) {
    const std::string* uid = Payload::text(notice.userInfo, Names::kKeyUID);
    const std::optional<int32_t> position = Payload::integer(notice.userInfo, Names::kKeyStreamLayoutPosition);
    const std::optional<int32_t> projecting = Payload::integer(notice.userInfo, Names::kKeyNumOfProjectings);
    if (uid == nullptr || !position || !projecting) {
        return;
    }
    updatePanel(*uid, [position = *position, projecting = *projecting](QVViewController&, QVDeviceControlPanel& panel) {
        panel.setLayoutPosition(position);
        panel.setOnlyOneFlag(projecting < 2);
    });
}

void QVViewController::deviceBookmarked(const platform::Notification& notice) {
    const std::string* uid = Payload::text(notice.userInfo, Names::kKeyUID);
    const std::optional<bool> bookmarked = Payload::boolean(notice.userInfo, Names::kKeyBookmarked);
    if (uid != nullptr && bookmarked) {
        updatePanel(*uid,
                    [on = *bookmarked](QVViewController&, QVDeviceControlPanel& panel) { panel.setBookmarked(on); });
    }
}

void QVViewController::deviceMuted(const platform::Notification& notice) {
    if (const std::string* uid = Payload::text(notice.userInfo, Names::kKeyUID); uid != nullptr) {
        updatePanel(*uid, [](QVViewController&, QVDeviceControlPanel& panel) { panel.setMuted(true); });
    }
}

void QVViewController::deviceUnmuted(const platform::Notification& notice) {
    if (const std::string* uid = Payload::text(notice.userInfo, Names::kKeyUID); uid != nullptr) {
        updatePanel(*uid, [](QVViewController&, QVDeviceControlPanel& panel) { panel.setMuted(false); });
    }
}

void QVViewController::deviceLocked(const platform::Notification& notice) {
    if (const std::string* uid = Payload::text(notice.userInfo, Names::kKeyUID); uid != nullptr) {
        updateOrKeepForPanel(*uid, platform::Dictionary{{kKeyLocked, true}}, &QVViewController::mTempDeviceLocked);
    }
}

void QVViewController::deviceUnlocked(const platform::Notification& notice) {
    if (const std::string* uid = Payload::text(notice.userInfo, Names::kKeyUID); uid != nullptr) {
        updateOrKeepForPanel(*uid, platform::Dictionary{{kKeyLocked, false}}, &QVViewController::mTempDeviceLocked);
    }
}

void QVViewController::deviceRemoteViewEnabled(const platform::Notification& notice) {
    const std::string* uid = Payload::text(notice.userInfo, Names::kKeyUID);
    const std::optional<bool> enabled = Payload::boolean(notice.userInfo, Names::kKeyEnabled);
    if (uid != nullptr && enabled) {
        updateOrKeepForPanel(*uid, platform::Dictionary{{kKeyRemoteViewEnabled, *enabled}},
                             &QVViewController::mTempDeviceRemoteViewEnable);
    }
}

void QVViewController::notifictaionForwardMessage(const platform::Notification& notice) {
    const std::string* uid = Payload::text(notice.userInfo, Names::kKeyUID);
    const std::optional<bool> moderation = Payload::boolean(notice.userInfo, Names::kKeyValue);
    if (uid != nullptr && moderation) {
        updatePanel(
            *uid, [on = *moderation](QVViewController&, QVDeviceControlPanel& panel) { panel.setModerationMode(on); });
    }
}

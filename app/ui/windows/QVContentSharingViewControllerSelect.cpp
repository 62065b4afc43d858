// The content-sharing window's selection: the looks of the boxes, the clicks on them, and applying the selection to
// the receiver's stream.

#include "app/core/QVDeviceDictionaryKeys.h"
#include "app/ui/windows/QVContentSharingClickRecognizer.h"
#include "app/ui/windows/QVContentSharingViewController.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <string>

namespace {

namespace Keys = QVDeviceDictionaryKeys;

constexpr double kTargetWidth = 1920.0;
constexpr double kTargetHeight = 1080.0;
constexpr int kLevelInformation = 7;
const std::string kErrorPrefix = "QV.sharedInstance().switchStreamContent(): ";

// A number of the record as a 32-bit integer; none when absent, not a number or out of range.
template <typename Integer> std::optional<Integer> field(const platform::Dictionary& record, std::string_view key) {
    const platform::Value* value = record.find(key);
    if (value == nullptr || !value->isNumber() || value->type() == platform::Value::Type::Bool) {
        return std::nullopt;
    }
    const std::optional<double> number = value->numberAsDouble();
    if (!number || !std::isfinite(*number) || *number < static_cast<double>(std::numeric_limits<Integer>::min()) ||
        *number > static_cast<double>(std::numeric_limits<Integer>::max())) {
        return std::nullopt;
    }
    return static_cast<Integer>(*number);
}

std::string sizeText(const QVContentSharingViewController::StreamSize& size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

size_t positionOf(const std::vector<QVContentSharingClickRecognizer*>& list,
                  const QVContentSharingClickRecognizer* recognizer) {
    return static_cast<size_t>(std::find(list.begin(), list.end(), recognizer) - list.begin());
}

} // namespace

std::optional<QVContentSharingViewController::StreamSize> QVContentSharingViewController::sizeRule(int32_t width,
                                                                                                   int32_t height) {
    const double w = width;
    const double h = height;
    if ((w < kTargetWidth && h < kTargetHeight) || (w > kTargetWidth && h > kTargetHeight)) {
        // The width is the divisor: a source without one has no stream size.
        if (width == 0) {
            return std::nullopt;
        }
        const double scaled = h * (kTargetWidth / w);
        if (!(scaled >= static_cast<double>(std::numeric_limits<int32_t>::min()) &&
              scaled < static_cast<double>(std::numeric_limits<int32_t>::max()) + 1.0)) {
            return std::nullopt;
        }
        return StreamSize{kTargetWidth, scaled};
    }
    return StreamSize{w, h};
}

void QVContentSharingViewController::applyScreenLook(QVContentBox* box, bool selected) {
    box->setTitleColor(selected ? selectTextSelectedColor() : selectTextColor());
    box->setBorderColor(selected ? selectBorderSelectedColor() : selectBorderColor());
}

void QVContentSharingViewController::applyAppLook(QVAppWindowContentBox* box, bool selected) {
    if (box == nullptr) {
        return;
    }
    box->box()->setTitleColor(selected ? selectTextSelectedColor() : selectTextColor());
    box->box()->setBorderColor(selected ? selectBorderSelectedColor() : selectBorderColor());
}

void QVContentSharingViewController::unselectScreenLocked(int32_t position) {
    if (position >= 0 && static_cast<size_t>(position) < mScreenList.size()) {
        applyScreenLook(mScreenList[static_cast<size_t>(position)], false);
    }
}

void QVContentSharingViewController::selectScreenLocked(int32_t position) {
    if (position >= 0 && static_cast<size_t>(position) < mScreenList.size()) {
        applyScreenLook(mScreenList[static_cast<size_t>(position)], true);
    }
    mScreenIndex = position;
    updateSelectButton();
}

void QVContentSharingViewController::unselectAllScreensLocked() {
    for (const QPointer<QVContentBox>& box : mScreenList) {
        applyScreenLook(box, false);
    }
}

void QVContentSharingViewController::unselectAppLocked(int64_t position) {
    if (position >= 0 && static_cast<size_t>(position) < mAppList.size()) {
        applyAppLook(mAppList[static_cast<size_t>(position)], false);
    }
}

void QVContentSharingViewController::selectAppLocked(int32_t position) {
    mAppWindowId = 0;
    if (position >= 0 && static_cast<size_t>(position) < mAppList.size()) {
        const auto at = static_cast<size_t>(position);
        applyAppLook(mAppList[at], true);
        if (mWindowList && at < mWindowList->size()) {
            if (const platform::Dictionary* record = (*mWindowList)[at].dictionary(); record != nullptr) {
                if (const std::optional<uint32_t> number = field<uint32_t>(*record, "WindowNumber")) {
                    mAppWindowId = *number;
                }
            }
        }
    }
    mAppIndex = position;
    updateSelectButton();
}

void QVContentSharingViewController::unselectAllAppsLocked() {
    for (const QPointer<QVAppWindowContentBox>& box : mAppList) {
        applyAppLook(box, false);
    }
}

void QVContentSharingViewController::selectScreen(int32_t position) {
    {
        std::lock_guard<PLX::SemaphoreMutex> lock(mWindowListMutex);
        unselectAllAppsLocked();
    }
    std::lock_guard<PLX::SemaphoreMutex> lock(mDisplayListMutex);
    selectScreenLocked(position);
}

void QVContentSharingViewController::selectApp(int32_t position) {
    {
        std::lock_guard<PLX::SemaphoreMutex> lock(mDisplayListMutex);
        unselectAllScreensLocked();
    }
    std::lock_guard<PLX::SemaphoreMutex> lock(mWindowListMutex);
    selectAppLocked(position);
}

QVContentSharingClickRecognizer* QVContentSharingViewController::screenClickRecognizer(size_t position,
                                                                                       bool doubleClick) const {
    const auto& list = doubleClick ? mBoxScreenDoubleClickGestureRecognizers : mBoxScreenClickGestureRecognizers;
    return position < list.size() ? list[position] : nullptr;
}

QVContentSharingClickRecognizer* QVContentSharingViewController::windowClickRecognizer(size_t position,
                                                                                       bool doubleClick) const {
    const auto& list = doubleClick ? mBoxWindowDoubleClickGestureRecognizers : mBoxWindowClickGestureRecognizers;
    return position < list.size() ? list[position] : nullptr;
}

void QVContentSharingViewController::btnAction(QObject* sender) {
    if (sender == nullptr) {
        return;
    }
    if (sender == mBtnEntireScreen) {
        mCore->logOp(kOpTabScreen);
        selectTab(sender);
    } else if (sender == mBtnAppWindow) {
        mCore->logOp(kOpTabWindow);
        selectTab(sender);
    } else if (sender == mBtnSelect) {
        mCore->logOp(kOpSelect, "UID=" + mUid.value_or("NULL") + ", TAB=" + std::to_string(mTabIndex) + ", SCREEN=" +
                                    std::to_string(mScreenIndex) + ", WINDOW=" + std::to_string(mAppIndex));
        doSelectAction();
    }
}

void QVContentSharingViewController::btnScreenClick(QVContentSharingClickRecognizer* recognizer) {
    {
        std::lock_guard<PLX::SemaphoreMutex> lock(mDisplayListMutex);
        unselectAllScreensLocked();
        const size_t position = positionOf(mBoxScreenClickGestureRecognizers, recognizer);
        if (position < mBoxScreenClickGestureRecognizers.size()) {
            mCore->logOp(kOpClick, "DISPLAY INDEX: " + std::to_string(position));
            selectScreenLocked(static_cast<int32_t>(position));
        }
    }
    std::lock_guard<PLX::SemaphoreMutex> lock(mWindowListMutex);
    unselectAllAppsLocked();
    mAppIndex = -1;
    updateSelectButton();
    mAppWindowId = 0;
}

void QVContentSharingViewController::btnScreenDoubleClick(QVContentSharingClickRecognizer* recognizer) {
    std::lock_guard<PLX::SemaphoreMutex> lock(mDisplayListMutex);
    const size_t position = positionOf(mBoxScreenDoubleClickGestureRecognizers, recognizer);
    if (position < mBoxScreenDoubleClickGestureRecognizers.size()) {
        mCore->logOp(kOpDoubleClick, "DISPLAY INDEX: " + std::to_string(position));
        selectScreenLocked(static_cast<int32_t>(position));
        doSelectAction();
    }
}

void QVContentSharingViewController::btnWindowClick(QVContentSharingClickRecognizer* recognizer) {
    {
        std::lock_guard<PLX::SemaphoreMutex> lock(mWindowListMutex);
        unselectAllAppsLocked();
        const size_t position = positionOf(mBoxWindowClickGestureRecognizers, recognizer);
        if (position < mBoxWindowClickGestureRecognizers.size()) {
            mCore->logOp(kOpClick, "WINDOW INDEX: " + std::to_string(position));
            selectAppLocked(static_cast<int32_t>(position));
        }
    }
    std::lock_guard<PLX::SemaphoreMutex> lock(mDisplayListMutex);
    unselectAllScreensLocked();
    mScreenIndex = -1;
    updateSelectButton();
}

void QVContentSharingViewController::btnWindowDoubleClick(QVContentSharingClickRecognizer* recognizer) {
    std::lock_guard<PLX::SemaphoreMutex> lock(mWindowListMutex);
    const size_t position = positionOf(mBoxWindowDoubleClickGestureRecognizers, recognizer);
    if (position < mBoxWindowDoubleClickGestureRecognizers.size()) {
        mCore->logOp(kOpDoubleClick, "WINDOW INDEX: " + std::to_string(position));
        selectAppLocked(static_cast<int32_t>(position));
        doSelectAction();
    }
}

// The switch makes a new capture source and encoder and may meet a receiver that holds the old source's sender, so
// it runs in the core off the GUI thread: meanwhile the loading overlay covers the boxes, the modal run goes on and
// a second SELECT is ignored; the outcome is applied once the core answers. When the controller has gone by then
// (its run was ended by a kick-out or the close button), the outcome still reaches the saved choice and touch-back,
// and nothing is shown.
void QVContentSharingViewController::doSelectAction() {
    if (mSwitching) {
        return;
    }
    if (!mUid) {
        mCore->logError(kErrorPrefix + "THE UID IS NULL.");
        closeWindow();
        mCore->showOpenWindowContentSharingFailedError();
        return;
    }
    const std::string uid = *mUid;
    const int32_t state = mCore->getState(uid);
    const bool projecting = state == kStateProjecting || state == kStatePaused;
    const bool autoStart = projecting || !mCore->isLocked(uid);
    const std::optional<PendingSwitch> pending = mTabIndex == 1 ? prepareWindowSwitch(uid) : prepareDisplaySwitch(uid);
    if (!pending) {
        finishSelect(uid, projecting, mTabIndex == 1, false);
        return;
    }
    mSwitching = true;
    showLoadingView();
    std::shared_ptr<Core> core = mCore;
    const std::weak_ptr<bool> alive = mAlive;
    mCore->switchStreamContent(uid, pending->type, pending->index, pending->width, pending->height, autoStart,
                               [this, core, alive, uid, projecting, pending = *pending](int result) {
                                   const bool succeeded = applySwitchResult(*core, uid, pending, result);
                                   if (!alive.lock()) {
                                       return;
                                   }
                                   mSwitching = false;
                                   hideLoadingView();
                                   adoptSwitchResult(pending, succeeded);
                                   finishSelect(uid, projecting, pending.window, succeeded);
                               });
}

void QVContentSharingViewController::finishSelect(const std::string& uid, bool projecting, bool windowTab,
                                                  bool succeeded) {
    closeWindow();
    if (mCore->isLocked(uid)) {
        if (!projecting) {
            mCore->showModeratorModeWarning();
        }
        return;
    }
    if (succeeded) {
        return;
    }
    if (windowTab) {
        mCore->showOpenWindowContentSharingFailedError();
    } else {
        mCore->postShowOpenDesktopSharingFailedDialog();
    }
}

// The list is read without its lock: it changes only on the GUI thread, where this runs.
std::optional<QVContentSharingViewController::PendingSwitch>
QVContentSharingViewController::prepareWindowSwitch(const std::string& uid) {
    if (!mWindowList) {
        mCore->logError(kErrorPrefix + "THE WINDOW LIST IS EMPTY.");
        return std::nullopt;
    }
    if (mAppIndex < 0 || static_cast<size_t>(mAppIndex) >= mWindowList->size()) {
        mCore->logError(kErrorPrefix + "THE WINDOW INDEX IS OUT OF RANGE.");
        return std::nullopt;
    }
    static const platform::Dictionary kNoRecord;
    const platform::Dictionary* listed = (*mWindowList)[static_cast<size_t>(mAppIndex)].dictionary();
    const platform::Dictionary& record = listed != nullptr ? *listed : kNoRecord;
    const std::optional<uint32_t> number = field<uint32_t>(record, "WindowNumber");
    // Another application's window: its number goes into the log, never its title or picture.
    mCore->log(kLevelInformation, "WINDOW: " + (number ? std::to_string(*number) : std::string("(none)")));
    const std::optional<int32_t> width = field<int32_t>(record, "WindowWidth");
    const std::optional<int32_t> height = field<int32_t>(record, "WindowHeight");
    const std::optional<int32_t> pid = field<int32_t>(record, "WindowOwnerPID");
    const std::optional<StreamSize> size = width && height ? sizeRule(*width, *height) : std::nullopt;
    if (!number || !width || !height || !pid || record.getString("WindowName") == nullptr || !size) {
        mCore->logError(kErrorPrefix + "THE INFORMATION OF THE WINDOW IS INVALID.");
        return std::nullopt;
    }
    mCore->log(kLevelInformation, "QV.sharedInstance().switchStreamContent() " + uid + " ePLXContentTypeWindow " +
                                      std::to_string(*number) + " " + sizeText(*size));
    PendingSwitch pending;
    pending.window = true;
    pending.type = kContentTypeWindow;
    pending.index = static_cast<int32_t>(*number);
    pending.width = static_cast<int32_t>(size->width);
    pending.height = static_cast<int32_t>(size->height);
    pending.tabIndex = mTabIndex;
    pending.appIndex = mAppIndex;
    pending.appWindowId = mAppWindowId;
    pending.previousAppIndex = mAppSelectedIndex;
    pending.previousAppWindowId = mAppSelectedWindowId;
    pending.pid = *pid;
    return pending;
}

std::optional<QVContentSharingViewController::PendingSwitch>
QVContentSharingViewController::prepareDisplaySwitch(const std::string& uid) {
    if (!mDisplayList) {
        mCore->logError(kErrorPrefix + "THE DISPLAY LIST IS EMPTY.");
        return std::nullopt;
    }
    if (mScreenIndex < 0 || static_cast<size_t>(mScreenIndex) >= mDisplayList->size()) {
        mCore->logError(kErrorPrefix + "THE DISPLAY INDEX IS OUT OF RANGE.");
        return std::nullopt;
    }
    static const platform::Dictionary kNoRecord;
    const platform::Dictionary* listed = (*mDisplayList)[static_cast<size_t>(mScreenIndex)].dictionary();
    const platform::Dictionary& record = listed != nullptr ? *listed : kNoRecord;
    const std::optional<uint32_t> id = field<uint32_t>(record, "DisplayID");
    const std::optional<int32_t> width = field<int32_t>(record, "DisplayWidth");
    const std::optional<int32_t> height = field<int32_t>(record, "DisplayHeight");
    const std::optional<StreamSize> size = width && height ? sizeRule(*width, *height) : std::nullopt;
    if (!id || !width || !height || !size) {
        mCore->logError(kErrorPrefix + "THE INFORMATION OF THE DISPLAY IS INVALID.");
        return std::nullopt;
    }
    mCore->log(kLevelInformation,
               "QV.sharedInstance().switchStreamContent() " + uid + " ePLXContentTypeScreen " + std::to_string(*id) +
                   " " + sizeText(*size) + " {DisplayID=" + std::to_string(*id) +
                   ", DisplayWidth=" + std::to_string(*width) + ", DisplayHeight=" + std::to_string(*height) + "}");
    PendingSwitch pending;
    pending.window = false;
    pending.type = kContentTypeScreen;
    pending.index = mScreenIndex;
    pending.width = static_cast<int32_t>(size->width);
    pending.height = static_cast<int32_t>(size->height);
    pending.tabIndex = mTabIndex;
    pending.screenIndex = mScreenIndex;
    pending.displayId = *id;
    return pending;
}

bool QVContentSharingViewController::applySwitchResult(Core& core, const std::string& uid, const PendingSwitch& pending,
                                                       int result) {
    const auto save = [&](const char* key, const platform::Value& value) {
        core.saveContentSharingValue(uid, key, value);
    };
    if (result != 0) {
        core.logError(kErrorPrefix + "SWITCH THE STREAM CONTENT FAILED. " + std::to_string(result));
        if (pending.window) {
            // The choice in force before stays saved.
            core.disableTouchBack(uid);
            save(Keys::kKeyContentSharingWindowIndex, pending.previousAppIndex);
            save(Keys::kKeyContentSharingWindowId, pending.previousAppWindowId);
        }
        return false;
    }
    if (pending.window) {
        core.disableTouchBack(uid);
        core.bringWindowToFront(pending.pid);
        save(Keys::kKeyContentSharingWindowIndex, pending.appIndex);
        save(Keys::kKeyContentSharingWindowId, pending.appWindowId);
    } else {
        core.enableTouchBack(uid);
        save(Keys::kKeyContentSharingDisplayIndex, pending.screenIndex);
        save(Keys::kKeyContentSharingDisplayId, pending.displayId);
    }
    save(Keys::kKeyContentSharingTabIndex, pending.tabIndex);
    return true;
}

void QVContentSharingViewController::adoptSwitchResult(const PendingSwitch& pending, bool succeeded) {
    if (pending.window) {
        if (!succeeded) {
            // The selection falls back to the choice in force.
            mAppIndex = pending.previousAppIndex;
            updateSelectButton();
            mAppWindowId = pending.previousAppWindowId;
            mSettingsContentSharingWindowIndex = pending.previousAppIndex;
            mSettingsContentSharingWindowId = pending.previousAppWindowId;
            return;
        }
        mAppSelectedIndex = pending.appIndex;
        mAppSelectedWindowId = pending.appWindowId;
        mSettingsContentSharingWindowIndex = pending.appIndex;
        mSettingsContentSharingWindowId = pending.appWindowId;
        mSettingsContentSharingTabIndex = pending.tabIndex;
        return;
    }
    if (succeeded) {
        mSettingsContentSharingDisplayIndex = pending.screenIndex;
        mSettingsContentSharingDisplayId = pending.displayId;
        mSettingsContentSharingTabIndex = pending.tabIndex;
    }
}

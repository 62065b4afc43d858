#include "app/ui/windows/QVSettingsViewController.h"

#include "app/ui/kit/Modal.h"
#include "app/ui/kit/Texts.h"
#include "app/ui/main/DispatchHelpers.h"
#include "app/ui/main/QVDeviceList.h"
#include "app/ui/main/UINotifications.h"
#include "platform/foundation/NotificationCenter.h"

#include <QPointer>

namespace {

constexpr const char* kSettingsShowDialog = "@SettingsShowDialog";
constexpr const char* kSettingsHideDialog = "@SettingsHideDialog";
constexpr double kDownloadComplete = 100.0;

// The window layout: the tab row along the top, the tab views below it.
constexpr QRect kTabGeneralFrame{24, 14, 100, 28};
constexpr QRect kTabFavoriteFrame{134, 14, 100, 28};
constexpr QRect kTabAboutFrame{244, 14, 100, 28};
constexpr QRect kTabContentFrame{20, 52, 520, 328};

} // namespace

QVSettingsViewController::QVSettingsViewController(std::shared_ptr<QVSettingsCore> core, QObject* parent)
    : kit::ViewController(parent), mCore(std::move(core)), mTabTitleGeneral(kit::text("SETTINGS_TAB_GENERAL")),
      mTabTitleAbout(kit::text("SETTINGS_TAB_ABOUT")) {}

QVSettingsViewController::~QVSettingsViewController() {
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

QWidget* QVSettingsViewController::loadView() {
    mContentView = new QVSettingsView(QRect(QPoint(0, 0), kContentSize), nullptr);
    mContentView->setMinimumSize(kContentSize);
    mTabGeneral = new QVSettingsButton(mContentView);
    mTabGeneral->setGeometry(kTabGeneralFrame);
    mTabFavorite = new QVSettingsButton(mContentView);
    mTabFavorite->setGeometry(kTabFavoriteFrame);
    mTabAbout = new QVSettingsButton(mContentView);
    mTabAbout->setGeometry(kTabAboutFrame);
    for (QVSettingsButton* tab : {mTabGeneral, mTabFavorite, mTabAbout}) {
        connect(tab, &QVSettingsButton::action, this, &QVSettingsViewController::btnAction);
    }
    mTabContentView = new QVSettingsTabContentView(kTabContentFrame, mContentView);
    const QRect tabFrame(QPoint(0, 0), kTabContentFrame.size());
    mTabGeneralContentView = new QVSettingsTabGeneralView(tabFrame, mCore, mTabContentView);
    mTabFavoriteContentView = new QVSettingsTabFavoriteView(tabFrame, mCore, mTabContentView);
    mTabAboutContentView = new QVSettingsTabAboutView(tabFrame, mCore, mTabContentView);
    mLoading = new QVLoading(QRect(QPoint(0, 0), kContentSize), mContentView);
    mDialog = new QVDialog2(QRect(QPoint(0, 0), kContentSize), mContentView);
    mLoading->hide();
    mDialog->hide();
    return mContentView;
}

void QVSettingsViewController::viewDidLoad() {
    setupController();
}

void QVSettingsViewController::setupController() {
    if (mInitialied) {
        return;
    }
    mInitialied = true;
    reAddObserver(
        this, [this](const platform::Notification& notice) { notifictaionShowDialog(notice); }, kSettingsShowDialog);
    reAddObserver(
        this, [this](const platform::Notification& notice) { notifictaionHideDialog(notice); }, kSettingsHideDialog);
    setupTabs();
}

void QVSettingsViewController::setupTabs() {
    mTabGeneralContentView->hide();
    mTabFavoriteContentView->hide();
    mTabAboutContentView->hide();
    mTabGeneral->setTitle(mTabTitleGeneral);
    mTabGeneral->setTitleColor(tabTitleColor());
    mTabGeneral->setAlternateTitleColor(tabSelectedTitleColor());
    mTabGeneral->sizeToFit();
    mTabFavorite->hide();
    mTabAbout->setTitle(mTabTitleAbout);
    mTabAbout->setTitleColor(tabTitleColor());
    mTabAbout->setAlternateTitleColor(tabSelectedTitleColor());
    mTabAbout->sizeToFit();
    for (QVSettingsButton* tab : {mTabGeneral, mTabFavorite, mTabAbout}) {
        tab->setSendActionOn(QVSettingsButton::kLeftMouseDown);
    }
    selectTab(mCore->deviceList().otaVersionCheckResult() >= 1 ? mTabAbout : mTabGeneral);
}

void QVSettingsViewController::btnAction(QVSettingsButton* sender) {
    if (sender == mTabGeneral || sender == mTabFavorite || sender == mTabAbout) {
        selectTab(sender);
    }
}

void QVSettingsViewController::selectTab(QVSettingsButton* button) {
    if (button != mTabGeneral) {
        QVTextField2* field = mTabGeneralContentView->inputTextField();
        field->setFocusSwitchFlag(true);
        field->clearFocus();
        mTabGeneral->setTitleColor(tabTitleColor());
        mTabGeneral->setAlternateTitleColor(tabTitleColor());
        mTabGeneralContentView->hide();
    }
    if (button != mTabFavorite) {
        mTabFavoriteContentView->hide();
    }
    if (button != mTabAbout) {
        mTabAbout->setTitleColor(tabTitleColor());
        mTabAbout->setAlternateTitleColor(tabTitleColor());
        mTabAboutContentView->hide();
    }
    if (button == mTabGeneral) {
        QPointer<QVSettingsViewController> self(this);
        dispatchMainAsync([self] {
            if (self) {
                self->releaseNameField();
            }
        });
        mTabGeneral->setTitleColor(tabSelectedTitleColor());
        mTabGeneral->setAlternateTitleColor(tabSelectedTitleColor());
        mTabGeneralContentView->show();
    } else if (button == mTabFavorite) {
        mTabFavoriteContentView->show();
    } else if (button == mTabAbout) {
        mTabAbout->setTitleColor(tabSelectedTitleColor());
        mTabAbout->setAlternateTitleColor(tabSelectedTitleColor());
        mTabAboutContentView->show();
    }
}

// The General tab opens with its name field not being edited and nothing selected.
void QVSettingsViewController::releaseNameField() {
    QVTextField2* field = mTabGeneralContentView->inputTextField();
    if (field->window() == nullptr || !field->window()->isWindow() || field->window() == field) {
        return;
    }
    field->setFocusSwitchFlag(true);
    if (QWidget* focused = field->window()->focusWidget()) {
        focused->clearFocus();
    }
    field->deselect();
    field->setCursorPosition(0);
    field->end(false);
    field->clearFocus();
}

bool QVSettingsViewController::windowShouldClose() {
    // The main window closes the window once the run has ended; that close goes through.
    if (mModalStopped) {
        return true;
    }
    QVDeviceList& model = mCore->deviceList();
    model.setOtaUpgradePaused(true);
    const double progress = model.otaDownloadIndicatorValue();
    if (mTabAboutContentView->upgradeState() == QVSettingsTabAboutView::Downloading && progress >= 0 &&
        progress < kDownloadComplete) {
        showDialog(
            1, kit::text("INTERRUPT_UPGRADE"), [this](QVDialog2*) { abandonUpdate(); },
            [this](QVDialog2*) { continueUpdate(); }, kit::text("OK"), kit::text("CANCEL"));
        return false;
    }
    mTabGeneralContentView->saveSettings();
    stopModal();
    return false;
}

void QVSettingsViewController::abandonUpdate() {
    QVDeviceList& model = mCore->deviceList();
    if (model.otaVersion()) {
        mTabAboutContentView->showNewVersion(QString::fromStdString(*model.otaVersion()));
    } else {
        mTabAboutContentView->showIdle();
    }
    model.ota().cancel();
    stopModal();
}

void QVSettingsViewController::continueUpdate() {
    QVDeviceList& model = mCore->deviceList();
    model.setOtaUpgradePaused(false);
    if (model.otaDownloadIndicatorValue() >= kDownloadComplete && model.otaVerifyResult()) {
        mTabAboutContentView->installAndTerminate();
    }
}

void QVSettingsViewController::stopModal() {
    mModalStopped = true;
    kit::Modal::stop();
}

void QVSettingsViewController::showLoadingView() {
    if (mDialog->isVisible() || !mDialog->isHidden()) {
        return;
    }
    mLoading->show();
    mLoading->progressIndicator()->startAnimation();
}

void QVSettingsViewController::hideLoadingView() {
    mLoading->progressIndicator()->stopAnimation();
    mLoading->hide();
}

void QVSettingsViewController::showOkDialog(int type, const QString& message, QVDialog2::Action ok,
                                            const QString& okTitle) {
    hideLoadingView();
    mDialog->setIconType(type);
    mDialog->setButtonCount(1);
    mDialog->setOnOkClick(std::move(ok));
    mDialog->btnOk()->setTitle(okTitle);
    mDialog->setTextStringValue(message);
    mDialog->updateLayout();
    mDialog->setHidden(false);
}

void QVSettingsViewController::showDialog(int type, const QString& message, QVDialog2::Action ok,
                                          QVDialog2::Action cancel, const QString& okTitle,
                                          const QString& cancelTitle) {
    hideLoadingView();
    mDialog->setIconType(type);
    mDialog->setButtonCount(2);
    mDialog->setOnOkClick(std::move(ok));
    mDialog->setOnCancelClick(std::move(cancel));
    mDialog->btnOk()->setTitle(okTitle);
    mDialog->btnCancel()->setTitle(cancelTitle);
    mDialog->setTextStringValue(message);
    mDialog->updateLayout();
    mDialog->setHidden(false);
}

void QVSettingsViewController::hideDialog() {
    mDialog->setHidden(true);
}

void QVSettingsViewController::okFunc(QVDialog2*) {}

void QVSettingsViewController::notifictaionShowDialog(const platform::Notification& notice) {
    const std::optional<int64_t> type = notice.userInfo.getInt("TYPE");
    const std::string* message = notice.userInfo.getString("MESSAGE");
    const std::optional<int64_t> value = notice.userInfo.getInt("VALUE");
    if (!type || message == nullptr || !value || *value != 1) {
        return;
    }
    const std::string* title = notice.userInfo.getString("TITLE1");
    const QString okTitle = title != nullptr ? QString::fromStdString(*title) : kit::text("OK");
    const QString text = QString::fromStdString(*message);
    const int iconType = static_cast<int>(*type);
    QPointer<QVSettingsViewController> self(this);
    dispatchMainAsync([self, iconType, text, okTitle] {
        if (self) {
            self->showOkDialog(
                iconType, text, [self](QVDialog2* sender) { self ? self->okFunc(sender) : void(); }, okTitle);
        }
    });
}

void QVSettingsViewController::notifictaionHideDialog(const platform::Notification&) {
    QPointer<QVSettingsViewController> self(this);
    dispatchMainAsync([self] {
        if (self) {
            self->hideDialog();
        }
    });
}

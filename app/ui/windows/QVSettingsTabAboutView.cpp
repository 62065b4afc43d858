#include "app/ui/windows/QVSettingsTabAboutView.h"

#include "app/ui/kit/Images.h"
#include "app/ui/kit/PlainLabel.h"
#include "app/ui/kit/ProgressIndicator.h"
#include "app/ui/kit/Texts.h"
#include "app/ui/main/DispatchHelpers.h"
#include "app/ui/main/QVDeviceList.h"
#include "app/ui/windows/QVSettingsTabLook.h"
#include "platform/foundation/UserDefaults.h"

#include <QPointer>
#include <QUrl>

namespace {

constexpr const char* kSettingsAutoCheck = "SettingsAutoCheck";
constexpr int kVersionHistoryGap = 10;
constexpr int kEulaGrowWidth = 16;
constexpr int kEulaGrowHeight = 8;

const QColor kBorderColor(160, 197, 248);
const QColor kBtnNormalBgColor(16, 109, 239);
const QColor kBtnPressedBgColor(11, 79, 174);
const QColor kBtnDisabledBgColor(10, 78, 112, 128);
const QColor kTitleForDisabled(180, 180, 180);

void setTextColor(QLabel* label, const QColor& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

void sizeLabelToFit(QLabel* label) {
    label->resize(label->sizeHint().width(), label->height());
}

} // namespace

// The view's place among the model's update listeners: the model holds this relay, which forwards to the view
// while it lives.
class QVSettingsTabAboutView::Listener : public OTAUpdaterListener {
public:
    explicit Listener(QVSettingsTabAboutView* view) : mView(view) {}

    void onOTAUpdaterError(const platform::net::Error& error) override {
        if (mView) {
            mView->onOTAUpdaterError(error);
        }
    }
    void onOTAUpdaterGotVersionInformation(const platform::Dictionary& information) override {
        if (mView) {
            mView->onOTAUpdaterGotVersionInformation(information);
        }
    }
    void onOTAUpdaterDownloadBegin(int32_t size) override {
        if (mView) {
            mView->onOTAUpdaterDownloadBegin(size);
        }
    }
    void onOTAUpdaterDownloading(int32_t bytes) override {
        if (mView) {
            mView->onOTAUpdaterDownloading(bytes);
        }
    }
    void onOTAUpdaterDownloadEnd(const platform::Bytes& data) override {
        if (mView) {
            mView->onOTAUpdaterDownloadEnd(data);
        }
    }

private:
    QPointer<QVSettingsTabAboutView> mView;
};

QVSettingsTabAboutView::QVSettingsTabAboutView(const QRect& frame, std::shared_ptr<QVSettingsCore> core,
                                               QWidget* parent)
    : QVView(parent), mCore(std::move(core)), mLabelTitle(settingsWhiteLabel(this)),
      mLabelCurrentVersion(settingsWhiteLabel(this)), mBtnAutoCheck(new QVSettingsButton(this)),
      mLabelAutoCheck(settingsWhiteLabel(this)), mBtnUpgrade(new QVSettingsButton(this)),
      mCheckingIndicator(new kit::ProgressIndicator(this)), mDownloadIndicator(new QProgressBar(this)),
      mIconMsg(new QLabel(this)), mLabelMsg(new kit::PlainLabel(this)), mBtnVersionHistory(new QVSettingsButton(this)),
      mBtnEula(new QVSettingsButton(this)), mImgCheckBox(kit::namedImage("SettingsCheckBox")),
      mImgCheckBoxV(kit::namedImage("SettingsCheckBoxBlue")),
      mImgCheckBoxDisabled(kit::namedImage("SettingsCheckBoxDisabled")),
      mImgCheckBoxVDisabled(kit::namedImage("SettingsCheckBoxBlueDisabled")), mImgIconOk(kit::namedImage("IconOk")),
      mImgIconWarning(kit::namedImage("IconWarning")), mLabelUpToDateString(kit::text("SETTINGS_TAB_ABOUT_UP_TO_DATE")),
      mLabelNewVersionAvailableString(kit::text("SETTINGS_TAB_ABOUT_NEW_VERSION_AVAILABLE")),
      mLabelVersionString(kit::text("SETTINGS_TAB_ABOUT_VERSION")),
      mBtnCheckUpdateTitle(kit::text("SETTINGS_TAB_ABOUT_CHECK_UPDATE")),
      mBtnUpgradeNowTitle(kit::text("SETTINGS_TAB_ABOUT_UPGRADE_NOW")),
      mBtnUpgradingTitle(kit::text("SETTINGS_TAB_ABOUT_UPGRADING")),
      mBtnVersionHistoryTitle(kit::text("SETTINGS_TAB_ABOUT_VERSION_HISTORY")) {
    // The window layout.
    setGeometry(frame);
    mLabelTitle->setGeometry(24, 20, 400, 24);
    mLabelCurrentVersion->setGeometry(24, 56, 200, 28);
    mLabelCurrentVersion->setText(QStringLiteral("Version"));
    mBtnVersionHistory->setGeometry(0, 56, 150, 28);
    mBtnAutoCheck->setGeometry(24, 104, 18, 18);
    mLabelAutoCheck->setGeometry(52, 100, 400, 26);
    mBtnUpgrade->setGeometry(24, 144, 120, 30);
    mCheckingIndicator->setGeometry(24 + 120 + 12, 147, 24, 24);
    mIconMsg->setGeometry(24 + 120 + 12, 150, 18, 18);
    mIconMsg->setScaledContents(true);
    mLabelMsg->setGeometry(24 + 120 + 36, 144, 320, 30);
    mDownloadIndicator->setGeometry(24, 190, frame.width() - 48, 16);
    mBtnEula->setGeometry(frame.width() - 24 - 80, frame.height() - 24 - 28, 80, 28);
    mBtnAutoCheck->setToggles(true);
    for (QVSettingsButton* button : {mBtnAutoCheck, mBtnUpgrade, mBtnVersionHistory, mBtnEula}) {
        connect(button, &QVSettingsButton::action, this, &QVSettingsTabAboutView::btnAction);
    }
    setupView();
}

QVSettingsTabAboutView::~QVSettingsTabAboutView() {
    if (mListener) {
        mCore->deviceList().removeOTAListener(mListener.get());
    }
    mInitialied = false;
}

void QVSettingsTabAboutView::setupView() {
    if (mInitialied) {
        return;
    }
    mInitialied = true;
    setupSettingsTabPanel(*this, QColor(255, 255, 255, 0), kBorderColor);

    mLabelTitle->setText(kit::text("SETTINGS_TAB_ABOUT_TITLE"));
    sizeLabelToFit(mLabelTitle);

    const std::string shortVersion = mCore->shortVersion();
    if (!shortVersion.empty()) {
        QString version = mLabelVersionString + QString::fromStdString(shortVersion);
        if (const std::string build = mCore->buildVersion(); !build.empty()) {
            version += "." + QString::fromStdString(build);
        }
        mLabelCurrentVersion->setText(version);
    }
    sizeLabelToFit(mLabelCurrentVersion);

    setupSettingsPushButton(mBtnVersionHistory, kit::Layer{true, kBtnNormalBgColor, Qt::transparent, 0, 3},
                            mBtnVersionHistoryTitle);
    mBtnVersionHistory->setSendActionOn(QVSettingsButton::kLeftMouseDown | QVSettingsButton::kLeftMouseUp);
    mBtnVersionHistory->move(mLabelCurrentVersion->x() + mLabelCurrentVersion->width() + kVersionHistoryGap,
                             mBtnVersionHistory->y());
    // A button with nothing to open is not shown.
    mBtnVersionHistory->setVisible(!releaseNotesToOpen().empty());

    // The licence button keeps its right edge where the layout put it.
    setupSettingsPushButton(mBtnEula, kit::Layer{true, Qt::transparent, Qt::white, 1, 3}, kit::text("EULA"));
    const int eulaRight = mBtnEula->x() + mBtnEula->width();
    mBtnEula->sizeToFit();
    mBtnEula->resize(mBtnEula->width() + kEulaGrowWidth, mBtnEula->height() + kEulaGrowHeight);
    mBtnEula->move(eulaRight - mBtnEula->width(), mBtnEula->y());
    mBtnEula->setVisible(!licenceToOpen().empty());

    const std::optional<platform::Value> autoCheck = mCore->defaults().object(kSettingsAutoCheck);
    mBtnAutoCheck->setOn(!(autoCheck && autoCheck->boolValue() == std::optional<bool>(false)));
    refreshAutoCheckBox();
    mBtnAutoCheck->setSendActionOn(QVSettingsButton::kLeftMouseDown);
    mLabelAutoCheck->setText(kit::text("SETTINGS_TAB_ABOUT_AUTO_CHECK"));
    sizeLabelToFit(mLabelAutoCheck);

    setupSettingsPushButton(mBtnUpgrade, kit::Layer{true, kBtnNormalBgColor, Qt::transparent, 0, 3},
                            mBtnCheckUpdateTitle);
    layoutUpgradeButton();
    mBtnUpgrade->setSendActionOn(QVSettingsButton::kLeftMouseDown | QVSettingsButton::kLeftMouseUp);

    mCheckingIndicator->hide();
    mIconMsg->hide();
    mLabelMsg->hide();

    mDownloadIndicator->setRange(0, 100);
    mDownloadIndicator->setTextVisible(false);
    setDownloadIndicatorValue(0);
    mDownloadIndicator->hide();

    mListener = std::make_shared<Listener>(this);
    mCore->deviceList().addOTAListener(mListener);
    showLastCheckResult();
}

void QVSettingsTabAboutView::refreshAutoCheckBox() {
    showSettingsCheckBox(mBtnAutoCheck, mBtnAutoCheckEnabled,
                         {mImgCheckBox, mImgCheckBoxV, mImgCheckBoxDisabled, mImgCheckBoxVDisabled});
}

void QVSettingsTabAboutView::layoutUpgradeButton() {
    const int before = mBtnUpgrade->width();
    mBtnUpgrade->sizeToFit();
    mBtnUpgrade->resize(mBtnUpgrade->width() + kUpgradeButtonPadding, mBtnUpgrade->height());
    const int shift = mBtnUpgrade->width() - before;
    for (QWidget* follower : std::initializer_list<QWidget*>{mCheckingIndicator, mIconMsg, mLabelMsg}) {
        follower->move(follower->x() + shift, follower->y());
    }
}

void QVSettingsTabAboutView::applyButtonLook(QVSettingsButton* button, bool enabled, bool pressed) {
    if (enabled) {
        button->setLayerBackground(pressed ? kBtnPressedBgColor : kBtnNormalBgColor);
        button->setTitleColor(Qt::white);
        button->setAlternateTitleColor(Qt::white);
    } else {
        button->setLayerBackground(kBtnDisabledBgColor);
        button->setTitleColor(kTitleForDisabled);
        button->setAlternateTitleColor(kTitleForDisabled);
    }
}

void QVSettingsTabAboutView::refreshUpgradeButton() {
    applyButtonLook(mBtnUpgrade, mBtnUpgradeEnabled, mBtnUpgradePressed);
    switch (mUpgradeState) {
    case Downloading:
        mBtnUpgrade->setTitle(mBtnUpgradingTitle);
        break;
    case NewVersion:
        mBtnUpgrade->setTitle(mBtnUpgradeNowTitle);
        break;
    default:
        mBtnUpgrade->setTitle(mBtnCheckUpdateTitle);
        break;
    }
    layoutUpgradeButton();
}

void QVSettingsTabAboutView::refreshVersionHistoryButton() {
    applyButtonLook(mBtnVersionHistory, mBtnVersionHistoryEnabled, mBtnVersionHistoryPressed);
    mBtnVersionHistory->setTitle(mBtnVersionHistoryTitle);
}

void QVSettingsTabAboutView::showState(int state) {
    mCheckingIndicator->stopAnimation();
    mCheckingIndicator->hide();
    mDownloadIndicator->hide();
    mUpgradeState = state;
    refreshUpgradeButton();
    mBtnUpgradeEnabled = true;
    refreshUpgradeButton();
}

void QVSettingsTabAboutView::showMessage(const QPixmap& icon, const QString& text, const QColor& color) {
    mIconMsg->setPixmap(icon);
    mLabelMsg->setText(text);
    setTextColor(mLabelMsg, color);
    mIconMsg->show();
    mLabelMsg->show();
}

void QVSettingsTabAboutView::showIdle() {
    showState(Idle);
    mIconMsg->hide();
    mLabelMsg->hide();
}

void QVSettingsTabAboutView::showNewVersion(const QString& version) {
    showState(NewVersion);
    showMessage(mImgIconWarning, mLabelNewVersionAvailableString + version, msg1Color());
}

void QVSettingsTabAboutView::showUpToDate() {
    showState(UpToDate);
    showMessage(mImgIconOk, mLabelUpToDateString, msg2Color());
}

void QVSettingsTabAboutView::showConnectFailed() {
    showIdle();
    showMessage(mImgIconWarning, kit::text("UPGRADE_CONNECT_FAILED"), msg1Color());
}

void QVSettingsTabAboutView::showLastCheckResult() {
    const QVDeviceList& model = mCore->deviceList();
    const int32_t result = model.otaVersionCheckResult();
    if (result > 0 && model.otaVersion()) {
        showNewVersion(QString::fromStdString(*model.otaVersion()));
    } else if (result == 0) {
        showUpToDate();
    } else {
        showIdle();
    }
}

void QVSettingsTabAboutView::checkForUpdate() {
    QPointer<QVSettingsTabAboutView> self(this);
    std::shared_ptr<QVSettingsCore> core = mCore;
    dispatchGlobalAsync([self, core] {
        if (!core->isNetworkAvailable()) {
            dispatchMainAsync([self] {
                if (self) {
                    self->showConnectFailed();
                }
            });
            return;
        }
        OTAUpdater& updater = core->deviceList().ota();
        if (updater.canCheck()) {
            updater.check();
        } else {
            dispatchMainAsync([self] {
                if (self) {
                    self->showLastCheckResult();
                }
            });
        }
    });
}

void QVSettingsTabAboutView::setDownloadIndicatorValue(double value) {
    mDownloadIndicatorValue = value;
    mDownloadIndicator->setValue(static_cast<int>(value));
}

void QVSettingsTabAboutView::btnAction(QVSettingsButton* sender) {
    if (sender == mBtnAutoCheck) {
        refreshAutoCheckBox();
        const bool on = mBtnAutoCheck->isOn();
        // The main window's automatic check at start-up reads this key; written at once, so that the next start
        // finds it however this one ends.
        platform::UserDefaults& defaults = mCore->defaults();
        defaults.set(kSettingsAutoCheck, platform::Value(on));
        defaults.synchronize();
    } else if (sender == mBtnUpgrade) {
        if (!mBtnUpgradeEnabled) {
            refreshUpgradeButton();
            return;
        }
        mBtnUpgradePressed = !mBtnUpgradePressed;
        refreshUpgradeButton();
        if (mBtnUpgradePressed) {
            if (mUpgradeState == Idle || mUpgradeState == UpToDate) {
                mUpgradeState = Idle;
                mIconMsg->hide();
                mLabelMsg->hide();
                mCheckingIndicator->show();
                mCheckingIndicator->startAnimation();
            }
            return;
        }
        mBtnUpgradeEnabled = false;
        refreshUpgradeButton();
        if (mUpgradeState == Idle) {
            checkForUpdate();
        } else if (mUpgradeState == NewVersion) {
            QVDeviceList& model = mCore->deviceList();
            if (model.otaDownloadIndicatorValue() < 0) {
                model.setOtaDownloadIndicatorValue(0);
            }
            setDownloadIndicatorValue(0);
            mDownloadIndicator->show();
            mUpgradeState = Downloading;
            refreshUpgradeButton();
            showMessage(mImgIconWarning, kit::text("SETTINGS_TAB_ABOUT_UPGRADE_IN_PROCESS"), msg1Color());
            std::shared_ptr<QVSettingsCore> core = mCore;
            dispatchMainAfterMilliseconds(kDownloadDelayMs, [core] { core->deviceList().ota().download(); });
        }
    } else if (sender == mBtnVersionHistory) {
        if (!mBtnVersionHistoryEnabled) {
            refreshVersionHistoryButton();
            return;
        }
        mBtnVersionHistoryPressed = !mBtnVersionHistoryPressed;
        refreshVersionHistoryButton();
        if (!mBtnVersionHistoryPressed) {
            openAddress(releaseNotesToOpen());
        }
    } else if (sender == mBtnEula) {
        openAddress(licenceToOpen());
    }
}

std::string QVSettingsTabAboutView::addressToOpen(const std::string& configured, const std::string& document) {
    // A configured address is opened only when it is a whole web address; the program's own document otherwise.
    const QUrl url(QString::fromStdString(configured), QUrl::StrictMode);
    if (url.isValid() && (url.scheme() == "https" || url.scheme() == "http") && !url.host().isEmpty()) {
        return configured;
    }
    return document.empty() ? std::string()
                            : QUrl::fromLocalFile(QString::fromStdString(document)).toString().toStdString();
}

std::string QVSettingsTabAboutView::releaseNotesToOpen() {
    return addressToOpen(mCore->releaseNotesAddress(), mCore->releaseNotesDocument());
}

std::string QVSettingsTabAboutView::licenceToOpen() {
    return addressToOpen(mCore->licenceAddress(), mCore->licenceDocument());
}

void QVSettingsTabAboutView::openAddress(const std::string& address) {
    if (!address.empty()) {
        mCore->openAddress(address);
    }
}

void QVSettingsTabAboutView::onOTAUpdaterError(const platform::net::Error&) {
    QPointer<QVSettingsTabAboutView> self(this);
    dispatchMainAsync([self] {
        if (self) {
            self->showConnectFailed();
        }
    });
}

void QVSettingsTabAboutView::onOTAUpdaterGotVersionInformation(const platform::Dictionary&) {
    showLastCheckResult();
}

void QVSettingsTabAboutView::onOTAUpdaterDownloadBegin(int32_t) {
    QPointer<QVSettingsTabAboutView> self(this);
    dispatchMainAsync([self] {
        if (self) {
            self->setDownloadIndicatorValue(0);
        }
    });
}

void QVSettingsTabAboutView::onOTAUpdaterDownloading(int32_t bytes) {
    QPointer<QVSettingsTabAboutView> self(this);
    dispatchMainAsync([self, bytes] {
        if (!self) {
            return;
        }
        const int32_t size = self->mCore->deviceList().otaFileSize();
        // A size never announced leaves the bar where it is rather than dividing by nothing.
        if (size > 0) {
            self->setDownloadIndicatorValue(static_cast<double>(bytes) * 100.0 / static_cast<double>(size));
        }
    });
}

void QVSettingsTabAboutView::onOTAUpdaterDownloadEnd(const platform::Bytes&) {
    QVDeviceList& model = mCore->deviceList();
    if (!model.otaVerifyResult()) {
        QPointer<QVSettingsTabAboutView> self(this);
        dispatchMainAsync([self] {
            if (self) {
                self->showIdle();
            }
        });
        return;
    }
    if (!model.otaUpgradePaused()) {
        installAndTerminate();
    }
}

void QVSettingsTabAboutView::installAndTerminate() {
    std::shared_ptr<QVSettingsCore> core = mCore;
    core->installOTAUpdate([core](bool opened) {
        if (opened) {
            dispatchMainAfterSeconds(kTerminateDelaySeconds,
                                     [core] { dispatchMainAsync([core] { core->terminate(); }); });
        }
    });
}

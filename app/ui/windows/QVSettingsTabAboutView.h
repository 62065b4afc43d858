#pragma once

#include "app/core/OTAUpdaterListener.h"
#include "app/ui/main/QVView.h"
#include "app/ui/windows/QVSettingsButton.h"
#include "app/ui/windows/QVSettingsCore.h"

#include <QColor>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QString>

#include <memory>

namespace kit {
class ProgressIndicator;
}

// The settings window's About tab: the application's version, the automatic-check box, one upgrade button that walks
// through checking for a new version, downloading and installing it, a spinner, a progress bar, a status line with
// an icon, and the buttons that open the release notes and the licence agreement.
//
// The tab does not talk to the update service itself: the shared model (QVDeviceList) owns the update client and
// keeps its results, and passes every update event on to this view while it is open. The view reads the results to
// choose what it shows and asks the client to check, download or (through the window's close) cancel.
//
// upgradeState: 0 idle, 1 a newer version exists, 2 downloading, 3 up to date. Every step runs on the GUI thread
// but the check itself, which runs on a global queue.
class QVSettingsTabAboutView : public QVView {
    Q_OBJECT
public:
    enum UpgradeState : int { Idle = 0, NewVersion = 1, Downloading = 2, UpToDate = 3 };
    // The update button is as wide as its title and this much more.
    static constexpr int kUpgradeButtonPadding = 16;
    // How long a requested download waits, and how long after an installed update the application ends.
    static constexpr int64_t kDownloadDelayMs = 1000;
    static constexpr int32_t kTerminateDelaySeconds = 3;

    QVSettingsTabAboutView(const QRect& frame, std::shared_ptr<QVSettingsCore> core, QWidget* parent);
    // Leaves the update listeners.
    ~QVSettingsTabAboutView() override;

    QLabel* labelTitle() const { return mLabelTitle; }
    QLabel* labelCurrentVersion() const { return mLabelCurrentVersion; }
    QVSettingsButton* btnAutoCheck() const { return mBtnAutoCheck; }
    QLabel* labelAutoCheck() const { return mLabelAutoCheck; }
    QVSettingsButton* btnUpgrade() const { return mBtnUpgrade; }
    kit::ProgressIndicator* checkingIndicator() const { return mCheckingIndicator; }
    QProgressBar* downloadIndicator() const { return mDownloadIndicator; }
    // The bar's value in percent, unrounded.
    double downloadIndicatorValue() const { return mDownloadIndicatorValue; }
    QLabel* iconMsg() const { return mIconMsg; }
    QLabel* labelMsg() const { return mLabelMsg; }
    QVSettingsButton* btnVersionHistory() const { return mBtnVersionHistory; }
    QVSettingsButton* btnEula() const { return mBtnEula; }

    int upgradeState() const { return mUpgradeState; }
    bool btnUpgradeEnabled() const { return mBtnUpgradeEnabled; }
    bool initialied() const { return mInitialied; }
    QColor msg1Color() const { return QColor(248, 223, 0); }
    QColor msg2Color() const { return QColor(28, 186, 89); }
    QPixmap imgIconOk() const { return mImgIconOk; }
    QPixmap imgIconWarning() const { return mImgIconWarning; }

    void refreshAutoCheckBox();
    void layoutUpgradeButton();
    void refreshUpgradeButton();
    void refreshVersionHistoryButton();
    void showIdle();
    void showNewVersion(const QString& version);
    void showUpToDate();
    void showConnectFailed();
    void showLastCheckResult();
    // Asks the update client for the version description from a global queue, when the network is there.
    void checkForUpdate();
    void btnAction(QVSettingsButton* sender);
    // Has the model open the verified package; when it did, the application ends kTerminateDelaySeconds later.
    void installAndTerminate();

    // The update events, as the shared model passes them on (GUI thread).
    void onOTAUpdaterError(const platform::net::Error& error);
    void onOTAUpdaterGotVersionInformation(const platform::Dictionary& information);
    void onOTAUpdaterDownloadBegin(int32_t size);
    void onOTAUpdaterDownloading(int32_t bytes);
    void onOTAUpdaterDownloadEnd(const platform::Bytes& data);

private:
    class Listener;

    void setupView();
    void showState(int state);
    void showMessage(const QPixmap& icon, const QString& text, const QColor& color);
    void setDownloadIndicatorValue(double value);
    void applyButtonLook(QVSettingsButton* button, bool enabled, bool pressed);
    // What a button opens: the configured address when it is a whole web address, else the file address of the
    // program's own document; empty when neither is there.
    static std::string addressToOpen(const std::string& configured, const std::string& document);
    std::string releaseNotesToOpen();
    std::string licenceToOpen();
    void openAddress(const std::string& address);

    const std::shared_ptr<QVSettingsCore> mCore;
    std::shared_ptr<Listener> mListener;
    QLabel* mLabelTitle;
    QLabel* mLabelCurrentVersion;
    QVSettingsButton* mBtnAutoCheck;
    QLabel* mLabelAutoCheck;
    QVSettingsButton* mBtnUpgrade;
    kit::ProgressIndicator* mCheckingIndicator;
    QProgressBar* mDownloadIndicator;
    QLabel* mIconMsg;
    QLabel* mLabelMsg;
    QVSettingsButton* mBtnVersionHistory;
    QVSettingsButton* mBtnEula;

    QPixmap mImgCheckBox;
    QPixmap mImgCheckBoxV;
    QPixmap mImgCheckBoxDisabled;
    QPixmap mImgCheckBoxVDisabled;
    QPixmap mImgIconOk;
    QPixmap mImgIconWarning;
    QString mLabelUpToDateString;
    QString mLabelNewVersionAvailableString;
    QString mLabelVersionString;
    QString mBtnCheckUpdateTitle;
    QString mBtnUpgradeNowTitle;
    QString mBtnUpgradingTitle;
    QString mBtnVersionHistoryTitle;
    bool mBtnAutoCheckEnabled = true;
    int mUpgradeState = Idle;
    bool mBtnUpgradeEnabled = true;
    bool mBtnUpgradePressed = false;
    bool mBtnVersionHistoryEnabled = true;
    bool mBtnVersionHistoryPressed = false;
    double mDownloadIndicatorValue = 0;
    bool mInitialied = false;
};

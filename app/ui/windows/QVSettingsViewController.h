#pragma once

#include "app/ui/kit/ViewController.h"
#include "app/ui/main/QVDialog2.h"
#include "app/ui/main/QVLoading.h"
#include "app/ui/windows/QVSettingsButton.h"
#include "app/ui/windows/QVSettingsCore.h"
#include "app/ui/windows/QVSettingsTabAboutView.h"
#include "app/ui/windows/QVSettingsTabContentView.h"
#include "app/ui/windows/QVSettingsTabFavoriteView.h"
#include "app/ui/windows/QVSettingsTabGeneralView.h"
#include "app/ui/windows/QVSettingsView.h"

#include <QColor>
#include <QSize>
#include <QString>

#include <memory>

namespace platform {
struct Notification;
}

// The settings window's content: a row of tab buttons (General, About; Favorite is built but its button stays
// hidden), the selected tab's view, a loading overlay and a message dialog. It opens on the About tab when the last
// version check found a newer version, otherwise on General.
//
// Closing: the window asks windowShouldClose, which always keeps the window and instead ends the application-modal
// run that the main window started (the main window then closes the window). While the About tab downloads an update
// it first asks whether to abandon it: OK (Return) cancels the download and ends the run, Cancel (Escape) lets the
// download go on. A close request pauses installing a finished download until the user has answered. Once the run
// has ended, the main window's own close of the window goes through.
//
// "@SettingsShowDialog" ({TYPE, MESSAGE, VALUE 1, TITLE1 optional}) shows a one-button dialog and
// "@SettingsHideDialog" hides it; their userInfo is read on the posting thread, the dialog shown on the main queue.
class QVSettingsViewController : public kit::ViewController {
    Q_OBJECT
public:
    static constexpr QSize kContentSize{560, 400};

    explicit QVSettingsViewController(std::shared_ptr<QVSettingsCore> core, QObject* parent = nullptr);
    ~QVSettingsViewController() override;

    QVSettingsView* contentView() const { return mContentView; }
    QVSettingsTabContentView* tabContentView() const { return mTabContentView; }
    QVSettingsButton* tabGeneral() const { return mTabGeneral; }
    QVSettingsButton* tabFavorite() const { return mTabFavorite; }
    QVSettingsButton* tabAbout() const { return mTabAbout; }
    QVSettingsTabGeneralView* tabGeneralContentView() const { return mTabGeneralContentView; }
    QVSettingsTabFavoriteView* tabFavoriteContentView() const { return mTabFavoriteContentView; }
    QVSettingsTabAboutView* tabAboutContentView() const { return mTabAboutContentView; }
    QVLoading* loading() const { return mLoading; }
    QVDialog2* dialog() const { return mDialog; }
    bool initialied() const { return mInitialied; }

    // Tab title colours: not selected, and selected.
    static QColor tabTitleColor() { return QColor(175, 175, 175); }
    static QColor tabSelectedTitleColor() { return QColor(160, 197, 248); }

    void btnAction(QVSettingsButton* sender);
    void selectTab(QVSettingsButton* button);
    // The close rule; false keeps the window open (always, until the modal run has ended).
    bool windowShouldClose();

    void showLoadingView();
    void hideLoadingView();
    void showOkDialog(int type, const QString& message, QVDialog2::Action ok, const QString& okTitle);
    void showDialog(int type, const QString& message, QVDialog2::Action ok, QVDialog2::Action cancel,
                    const QString& okTitle, const QString& cancelTitle);
    void hideDialog();
    void okFunc(QVDialog2* sender);

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    void setupController();
    void setupTabs();
    void releaseNameField();
    void abandonUpdate();
    void continueUpdate();
    void stopModal();
    void notifictaionShowDialog(const platform::Notification& notice);
    void notifictaionHideDialog(const platform::Notification& notice);

    const std::shared_ptr<QVSettingsCore> mCore;
    QVSettingsView* mContentView = nullptr;
    QVSettingsTabContentView* mTabContentView = nullptr;
    QVSettingsButton* mTabGeneral = nullptr;
    QVSettingsButton* mTabFavorite = nullptr;
    QVSettingsButton* mTabAbout = nullptr;
    QVSettingsTabGeneralView* mTabGeneralContentView = nullptr;
    QVSettingsTabFavoriteView* mTabFavoriteContentView = nullptr;
    QVSettingsTabAboutView* mTabAboutContentView = nullptr;
    QVLoading* mLoading = nullptr;
    QVDialog2* mDialog = nullptr;
    const QString mTabTitleGeneral;
    const QString mTabTitleAbout;
    bool mInitialied = false;
    // This window's modal run has been asked to end.
    bool mModalStopped = false;
};

#pragma once

#include "app/ui/main/QVTextField.h"
#include "app/ui/main/QVView.h"
#include "app/ui/windows/QVSettingsButton.h"
#include "app/ui/windows/QVSettingsCore.h"

#include <QLabel>
#include <QPixmap>
#include <QString>

#include <memory>

// The settings window's Favorite tab: a path field for a favourites list file with its buttons (open, default
// path, import, export) and a warning that stays hidden. The window keeps its tab button hidden and the buttons do
// nothing; what the tab does is store the typed path under "FavoriteListPath" when its editing ends (removed when
// the field is empty). The field always starts empty. Return in the field adds a line break instead of ending the
// editing.
class QVSettingsTabFavoriteView : public QVView {
    Q_OBJECT
public:
    QVSettingsTabFavoriteView(const QRect& frame, std::shared_ptr<QVSettingsCore> core, QWidget* parent);
    ~QVSettingsTabFavoriteView() override;

    QLabel* labelTitle() const { return mLabelTitle; }
    QVTextField* inputTextField() const { return mInputTextField; }
    QVSettingsButton* btnOpenFile() const { return mBtnOpenFile; }
    QLabel* iconWarning() const { return mIconWarning; }
    QLabel* labelWarning() const { return mLabelWarning; }
    QLabel* labelNotice() const { return mLabelNotice; }
    QVSettingsButton* btnDefaultPath() const { return mBtnDefaultPath; }
    QVSettingsButton* btnImportFile() const { return mBtnImportFile; }
    QLabel* labelImport() const { return mLabelImport; }
    QVSettingsButton* btnExportFile() const { return mBtnExportFile; }
    QLabel* labelExport() const { return mLabelExport; }
    bool initialied() const { return mInitialied; }

    void btnAction(QVSettingsButton* sender);
    void controlTextDidEndEditing();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setupView();

    const std::shared_ptr<QVSettingsCore> mCore;
    QLabel* mLabelTitle;
    QVTextField* mInputTextField;
    QVSettingsButton* mBtnOpenFile;
    QLabel* mIconWarning;
    QLabel* mLabelWarning;
    QLabel* mLabelNotice;
    QVSettingsButton* mBtnDefaultPath;
    QVSettingsButton* mBtnImportFile;
    QLabel* mLabelImport;
    QVSettingsButton* mBtnExportFile;
    QLabel* mLabelExport;
    QPixmap mImgOpenFileNormal;
    QPixmap mImgOpenFilePressed;
    bool mInitialied = false;
};

#pragma once

#include "app/ui/main/QVTextField2.h"
#include "app/ui/main/QVView.h"
#include "app/ui/windows/QVSettingsButton.h"
#include "app/ui/windows/QVSettingsCore.h"

#include <QLabel>
#include <QPixmap>
#include <QString>

#include <memory>

// The settings window's General tab: the display name under which the application logs in to receivers, and two
// switches, projection starting by itself once a stream is open and sound starting unmuted.
//
// Keys in the user defaults: "SettingsDisplayName" (the name; absent means the user's full name) is stored when the
// name field's editing ends and when the window closes, and removed when the field is empty. A long name shows cut
// with "..." in the field; what is stored is the name itself, never the cut text on show. "SettingsAutoProjection"
// and "SettingsAutoUnmute" are the keys the rest of the application follows: each box shows its key and, when
// clicked, stores it and tells the facade (which stores it again and writes the settings to disk). The sound box also
// keeps writing "kSettingsAutoUnmute", which earlier versions read.
//
// Names count user-perceived characters: a name holds at most kNameLengthMax of them as typed.
class QVSettingsTabGeneralView : public QVView {
    Q_OBJECT
public:
    static constexpr int kNameLengthMax = 20;

    QVSettingsTabGeneralView(const QRect& frame, std::shared_ptr<QVSettingsCore> core, QWidget* parent);
    ~QVSettingsTabGeneralView() override;

    QLabel* labelTitle() const { return mLabelTitle; }
    QVTextField2* inputTextField() const { return mInputTextField; }
    QVSettingsButton* btnAutoProjection() const { return mBtnAutoProjection; }
    QVSettingsButton* btnAutoUnmute() const { return mBtnAutoUnmute; }
    QLabel* labelAutoProjection() const { return mLabelAutoProjection; }
    QLabel* labelAutoUnmute() const { return mLabelAutoUnmute; }

    QString defaultDisplayName() const { return mDefaultDisplayName; }
    QString displayName() const { return mDisplayName; }
    bool initialied() const { return mInitialied; }

    void refreshAutoProjectionBox();
    void refreshAutoUnmuteBox();
    void btnAction(QVSettingsButton* sender);
    // Stores the name, then takes the field out of editing; the window's close asks for it.
    void saveSettings();

    // The field's delegate calls: the length rule while typing, the name stored when editing ends.
    void controlTextDidChange();
    void controlTextDidEndEditing();

private:
    void setupView();
    void refreshBox(QVSettingsButton* box, bool enabled);
    void storeName();

    const std::shared_ptr<QVSettingsCore> mCore;
    QLabel* mLabelTitle;
    QVTextField2* mInputTextField;
    QVButton2* mBtnClear;
    QVSettingsButton* mBtnAutoProjection;
    QVSettingsButton* mBtnAutoUnmute;
    QLabel* mLabelAutoProjection;
    QLabel* mLabelAutoUnmute;
    QPixmap mImgCheckBox;
    QPixmap mImgCheckBoxV;
    QPixmap mImgCheckBoxDisabled;
    QPixmap mImgCheckBoxVDisabled;
    bool mBtnAutoProjectionEnabled = true;
    bool mBtnAutoUnmuteEnabled = true;
    QString mDefaultDisplayName;
    QString mDisplayName;
    bool mInitialied = false;
};

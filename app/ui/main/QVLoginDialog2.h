#pragma once

#include "app/ui/kit/LayerView.h"
#include "app/ui/kit/Overlay.h"
#include "app/ui/kit/PlainLabel.h"
#include "app/ui/main/QVButton2.h"
#include "app/ui/main/QVInputBox2.h"

#include <QRect>
#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <string>

// The login-code dialog: laid over the main window's content when a receiver asks for its login code. It shows the
// receiver's name, four character boxes, a warning after a refused code and the buttons Cancel and OK, and reports
// the finished code or the cancellation by notice ("@LoginDialogOkAction", "@LoginDialogCancelAction"); it never
// talks to the application core itself.
//
// While shown it holds the keyboard (kit::Overlay), so no key reaches a control beneath it, and reads the keys:
// digits (of the digit row or the keypad) fill the boxes left to right, BackSpace steps back one box, Return or the
// keypad's Enter with four digits sends the code and hides the dialog, Escape cancels and hides it; other keys do
// nothing. Every showing starts from empty boxes with the first one current. A click on a box makes it current and
// empties it. The code is never written anywhere but into the OK notice.
//
// Made with a frame it is set up at once; made bare (as a window layout does), on awakeFromNib.
class QVLoginDialog2 : public kit::Overlay {
    Q_OBJECT
public:
    static constexpr int kCodeLength = 4;
    static constexpr int kPanelWidth = 320;
    static constexpr int kPanelHeight = 230;

    explicit QVLoginDialog2(QWidget* parent = nullptr);
    QVLoginDialog2(const QRect& frame, QWidget* parent);

    void awakeFromNib();
    bool initialied() const { return mInitialied; }

    kit::PlainLabel* labelDeviceName() const { return mLabelDeviceName; }
    kit::PlainLabel* labelTitle() const { return mLabelTitle; }
    kit::PlainLabel* labelWarning() const { return mLabelWarning; }
    QVInputBox2* boxCode(int index) const { return mInputBox.at(static_cast<size_t>(index)); }
    QVButton2* btnCancel() const { return mBtnCancel; }
    QVButton2* btnOk() const { return mBtnOk; }
    kit::LayerView* boxContent() const { return mBoxContent; }

    // The receiver's name as given to show (the label shows it cut at its end when it is too long).
    QString deviceName() const { return mDeviceName; }
    const std::optional<std::string>& uid() const { return mUid; }
    // The four boxes' characters in order.
    QString code() const;
    int typingIndex() const { return mTypingIndex; }
    // Key handling runs only while this is on (it always is unless an owner turns it off).
    bool keyHandlingEnabled() const { return mIsEnabled; }
    void setKeyHandlingEnabled(bool enabled) { mIsEnabled = enabled; }

    // Shows the dialog for the receiver: the warning only after a refused code (failedTries above 0); OK and Cancel
    // post their notices for this UID.
    void show(const std::string& uid, const QString& deviceName, int32_t failedTries);
    using kit::Overlay::show;

    // The buttons' action: Cancel cancels and hides the dialog; OK sends the code and leaves the dialog shown.
    void btnAction(QVButton2* sender);
    // Post the notices for the dialog's UID, when it has one.
    void okAction(const QString& code);
    void cancelAction();

    // Makes the box at the position current, emptied.
    void selectBox(int position);

    void setVisible(bool visible) override;

protected:
    void keyDown(const QKeyEvent& event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setUpOnce();
    void visibilityDidChange(bool visible);
    void setTypingIndex(int index);
    void typingIndexDidChange(int oldIndex);
    void handleKeyDown(const QKeyEvent& event);
    void typeDigit(const QString& digit);
    void finishWith(const std::function<void()>& report);
    void updateOkButton();
    void setDeviceName(const QString& name);
    void placePanel();
    int randomColorIndex() const;

    kit::LayerView* mBoxContent;
    kit::PlainLabel* mLabelDeviceName;
    kit::PlainLabel* mLabelTitle;
    std::array<QVInputBox2*, kCodeLength> mInputBox;
    kit::PlainLabel* mLabelWarning;
    QVButton2* mBtnCancel;
    QVButton2* mBtnOk;
    std::function<void(const QString&)> mOnOkClick;
    std::function<void()> mOnCancelClick;
    QString mDeviceName;
    std::optional<std::string> mUid;
    int mTypingIndex = -1;
    bool mIsEnabled = true;
    bool mInitialied = false;
};

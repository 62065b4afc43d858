#pragma once

#include "app/ui/kit/LayerView.h"
#include "app/ui/kit/Overlay.h"
#include "app/ui/kit/WrappingLabel.h"
#include "app/ui/main/QVButton2.h"

#include <QLabel>
#include <QPixmap>
#include <QRect>
#include <QString>

#include <functional>

// The in-window message box: a translucent dark backdrop over its window's content and, centred on it, a panel with
// an icon (ok, warning or error), a message of up to six lines and one or two buttons. While shown it holds the
// keyboard (Return is OK, Escape is Cancel) and the mouse does nothing outside its buttons (kit::Overlay).
//
// A caller, on the GUI thread: sets iconType, buttonCount, onOkClick (with two buttons also onCancelClick), the
// buttons' titles and textStringValue, calls updateLayout and shows the dialog. The actions belong to that showing:
// pressing a button or its key hides the dialog and drops both actions before running the chosen one (which may
// therefore fill and show the dialog anew), and any other hiding drops them too. A one-button dialog has no cancel
// action: Escape only hides it.
//
// Made with a frame it is set up at once; made bare (as a window layout does), on awakeFromNib. Either way it builds
// its own panel, icon, message and buttons; the window layout sizes the dialog to cover the window's content.
class QVDialog2 : public kit::Overlay {
    Q_OBJECT
public:
    using Action = std::function<void(QVDialog2*)>;

    // The panel's width, and where its parts sit (points; the window layout's choice).
    static constexpr int kPanelWidth = 360;
    static constexpr int kIconSide = 48;
    static constexpr int kButtonWidth = 98;
    static constexpr int kButtonHeight = 30;
    static constexpr int kCancelX = 64;
    static constexpr int kTextX = 35;

    explicit QVDialog2(QWidget* parent = nullptr);
    QVDialog2(const QRect& frame, QWidget* parent);

    void awakeFromNib();
    bool initialied() const { return mInitialied; }

    kit::LayerView* box() const { return mBox; }
    QLabel* icon() const { return mIcon; }
    kit::WrappingLabel* text() const { return mText; }
    QVButton2* btnCancel() const { return mBtnCancel; }
    QVButton2* btnOk() const { return mBtnOk; }

    void setOnOkClick(Action action);
    void setOnCancelClick(Action action);

    // 0 ok, 1 warning, any other value error.
    int iconType() const { return mIconType; }
    void setIconType(int type) { mIconType = type; }
    // 2 shows both buttons; any other value the OK button alone.
    int buttonCount() const { return mButtonCount; }
    void setButtonCount(int count) { mButtonCount = count; }
    QString textStringValue() const { return mTextStringValue; }
    void setTextStringValue(const QString& text) { mTextStringValue = text; }

    QPixmap iconOk() const { return mIconOk; }
    QPixmap iconWarning() const { return mIconWarning; }
    QPixmap iconError() const { return mIconError; }

    // Lays the panel out for the current content.
    void updateLayout();
    // The buttons' action: runs the pressed button's action; a sender that is neither button does nothing.
    void btnAction(QVButton2* sender);

    void setVisible(bool visible) override;

protected:
    void keyDown(const QKeyEvent& event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setupView();
    // Hides the dialog, dropping both actions, then runs the one given.
    void finish(Action chosen);
    void placePanel();

    kit::LayerView* mBox;
    QLabel* mIcon;
    kit::WrappingLabel* mText;
    QVButton2* mBtnCancel;
    QVButton2* mBtnOk;
    Action mOnOkClick;
    Action mOnCancelClick;
    QPixmap mIconOk;
    QPixmap mIconWarning;
    QPixmap mIconError;
    int mIconType = 0;
    QString mTextStringValue;
    int mButtonCount = 1;
    bool mInitialied = false;
};

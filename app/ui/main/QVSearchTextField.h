#pragma once

#include "app/ui/kit/LayerView.h"
#include "app/ui/kit/PlainLabel.h"
#include "app/ui/main/QVButton2.h"
#include "app/ui/main/QVTextField.h"

#include <QColor>
#include <QPointer>
#include <QRect>

#include <memory>
#include <string>

// The receiver search box of the main window: a white box with a border and, inside it, the text field and a hint
// shown while the text is empty. What the user types filters the device list: every edit writes a SEARCH
// operation line and hands the text to the core ("SearchToken"); Return connects to the receiver the text names
// ("SearchEnter"), or, without permission to record the screen, reports that instead. Clearing the text from the
// program reports nothing.
//
// The border is blue-grey while the text is edited (and then the clear button shows when there is text), the hover
// colour while the pointer is over the box, white otherwise. A disabled box is drawn faded and leaves editing.
//
// Made with a frame it is set up at once; made bare (as a window layout does), on awakeFromNib.
class QVSearchTextField : public kit::LayerView {
    Q_OBJECT
public:
    // What the box asks of the rest of the application. The application's boxes ask the core; tests give their own.
    class Core {
    public:
        virtual ~Core() = default;
        // An operation line (SEARCH or SEARCH-ENTER) with the text for the process's log.
        virtual void logOp(int operation, const std::string& text) = 0;
        // The text for the device list's filter ("SearchToken") and for connecting by name or address
        // ("SearchEnter").
        virtual void postNotificationSearchToken(const std::string& text) = 0;
        virtual void postNotificationSearchEnter(const std::string& text) = 0;
        // Asks the main window to tell the user that the screen may not be recorded.
        virtual void postNotificationNoRecordPermission() = 0;
        virtual bool canRecordScreen() = 0;
    };

    explicit QVSearchTextField(QWidget* parent = nullptr);
    QVSearchTextField(const QRect& frame, QWidget* parent);

    void awakeFromNib();
    bool initialied() const { return mInitialied; }
    void setCore(std::shared_ptr<Core> core);

    kit::PlainLabel* textFieldPlaceholder() const { return mTextFieldPlaceholder; }
    QVTextField* textField() const { return mTextField; }
    // The main window's own clear button, shown and hidden by the box.
    QVButton2* btnClear() const { return mBtnClear; }
    void setBtnClear(QVButton2* button);

    QColor borderColorForNormal() const { return mBorderColorForNormal; }
    QColor borderColorForHover() const { return mBorderColorForHover; }
    QColor borderColorForPressed() const { return mBorderColorForPressed; }

    // The longest text in characters; 0 or less means no limit (the main window keeps none).
    int maxLength() const { return mMaxLength; }
    void setMaxLength(int length) { mMaxLength = length; }

    bool isEditing() const { return mIsEditing; }
    bool mouseHover() const { return mMouseHover; }
    bool isEnabled() const { return mIsEnabled; }
    void setIsEnabled(bool enabled);
    // The box's opacity: 1 enabled, 0.5 disabled.
    double alphaValue() const { return mAlphaValue; }

    // Empties the text and shows the hint; reports nothing.
    void clearText();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setUp();
    void updateBorder();
    void updatePlaceholder();
    void editingBegan();
    void editingEnded();
    void textEdited();
    void returnPressed();
    void setMouseHover(bool hover);
    void placeContent();

    std::shared_ptr<Core> mCore;
    kit::PlainLabel* mTextFieldPlaceholder;
    QVTextField* mTextField;
    QPointer<QVButton2> mBtnClear;
    QColor mBorderColorForNormal = Qt::white;
    QColor mBorderColorForHover{169, 197, 248};
    QColor mBorderColorForPressed{169, 197, 248};
    int mMaxLength = -1;
    bool mInitialied = false;
    bool mIsEnabled = true;
    bool mMouseHover = false;
    bool mIsEditing = false;
    double mAlphaValue = 1.0;
};

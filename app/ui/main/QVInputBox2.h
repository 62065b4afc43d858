#pragma once

#include "app/ui/kit/LayerView.h"
#include "app/ui/kit/PlainLabel.h"

#include <QColor>
#include <QRect>
#include <QString>

#include <array>
#include <functional>

// One character box of the login-code dialog: a white box showing its character in upper case, bordered in its
// highlight colour while it is the box being typed into. A click calls onSelected with the box and its position;
// the box never takes the keyboard, which stays with its dialog.
//
// Made with a frame it is set up at once; made bare (as a window layout does), on awakeFromNib.
class QVInputBox2 : public kit::LayerView {
    Q_OBJECT
public:
    using Selected = std::function<void(QVInputBox2*, int)>;

    // The colours a box may be highlighted in; colorIndex picks one.
    static const std::array<QColor, 3>& highlightColors();
    static constexpr double kHighlightWidth = 2.0;

    explicit QVInputBox2(QWidget* parent = nullptr);
    QVInputBox2(const QRect& frame, QWidget* parent);

    void awakeFromNib();
    bool initialied() const { return mInitialied; }

    kit::PlainLabel* labelCode() const { return mLabelCode; }
    int colorIndex() const { return mColorIndex; }
    void setColorIndex(int index) { mColorIndex = index; }
    int index() const { return mIndex; }
    void setIndex(int index) { mIndex = index; }
    void setOnSelected(Selected selected) { mOnSelected = std::move(selected); }

    // The typed character (one, or none); updateLabel shows it.
    QString messageString() const { return mMessageString; }
    void setMessageString(const QString& text) { mMessageString = text; }
    void updateLabel();

    // The box is the one being typed into.
    bool isTyping() const { return mIsTyping; }
    void setTyping(bool typing) { mIsTyping = typing; }
    // Bordered in its highlight colour (width 2), or in white of width 0.
    bool isHighlighted() const { return layer().borderWidth > 0; }
    void setHighlighted(bool highlighted);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setUp();

    kit::PlainLabel* mLabelCode;
    int mColorIndex = 0;
    int mIndex = -1;
    Selected mOnSelected;
    QString mMessageString;
    bool mIsTyping = false;
    bool mInitialied = false;
};

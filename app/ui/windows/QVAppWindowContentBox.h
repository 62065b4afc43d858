#pragma once

#include "app/ui/windows/QVContentBox.h"

#include <QPointer>
#include <QWidget>

// The box of one application window in the content-sharing window's list: 170 x 114 points holding one
// QVContentBox (thumbnail and title) that fills it. One is made per listed window.
class QVAppWindowContentBox : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 170;
    static constexpr int kHeight = 114;

    explicit QVAppWindowContentBox(QWidget* parent = nullptr);

    QVContentBox* box() const { return mBox; }
    bool initialied() const { return mInitialied; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<QVContentBox> mBox;
    bool mInitialied = false;
};

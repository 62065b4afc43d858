#pragma once

#include "app/ui/main/QVButton2.h"

#include <QColor>
#include <QLabel>
#include <QPointer>
#include <QWidget>

// One thumbnail box of the content-sharing window: a framed box with an image button (the thumbnail) and a title
// below it. The window fills and colours it; the box only draws its border (2 points, rounded) in its border colour.
//
// Made with a parent (as the window's layout makes it) it is set up at once: the button fills the box above a title
// line 20 points high.
class QVContentBox : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTitleHeight = 20;
    static constexpr double kBorderWidth = 2.0;

    explicit QVContentBox(QWidget* parent = nullptr);

    QLabel* labelTitle() const { return mLabelTitle; }
    // Shows the title on the title line, shortened in the middle when it is wider than the line; the whole title is
    // the box's tooltip.
    void setTitle(const QString& title);
    QVButton2* btnImage() const { return mBtnImage; }

    QColor borderColor() const { return mBorderColor; }
    void setBorderColor(const QColor& color);
    // The title's text colour.
    QColor titleColor() const;
    void setTitleColor(const QColor& color);

    bool initialied() const { return mInitialied; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeSubviews();

    QPointer<QLabel> mLabelTitle;
    QPointer<QVButton2> mBtnImage;
    QColor mBorderColor = Qt::transparent;
    bool mInitialied = false;
};

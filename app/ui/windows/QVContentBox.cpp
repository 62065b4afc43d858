#include "app/ui/windows/QVContentBox.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr double kCornerRadius = 4.0;
constexpr int kInset = 6;

} // namespace

QVContentBox::QVContentBox(QWidget* parent) : QWidget(parent) {
    mBtnImage = new QVButton2(this);
    mBtnImage->awakeFromNib();
    mLabelTitle = new QLabel(this);
    mLabelTitle->setAlignment(Qt::AlignCenter);
    mLabelTitle->setTextFormat(Qt::PlainText);
    mLabelTitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    setTitleColor(Qt::white);
    placeSubviews();
    mInitialied = true;
}

void QVContentBox::setTitle(const QString& title) {
    // A window's caption begins with the title a person knows it by: a caption too long is cut at its end.
    mLabelTitle->setText(mLabelTitle->fontMetrics().elidedText(title, Qt::ElideRight, mLabelTitle->width()));
    setToolTip(title);
}

void QVContentBox::setBorderColor(const QColor& color) {
    mBorderColor = color;
    update();
}

QColor QVContentBox::titleColor() const {
    return mLabelTitle->palette().color(QPalette::WindowText);
}

void QVContentBox::setTitleColor(const QColor& color) {
    QPalette palette = mLabelTitle->palette();
    palette.setColor(QPalette::WindowText, color);
    mLabelTitle->setPalette(palette);
}

void QVContentBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double half = kBorderWidth / 2;
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), kCornerRadius, kCornerRadius);
    painter.setPen(QPen(mBorderColor, kBorderWidth));
    painter.drawPath(path);
}

void QVContentBox::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeSubviews();
}

void QVContentBox::placeSubviews() {
    const int w = width();
    const int h = height();
    mLabelTitle->setGeometry(kInset, h - kTitleHeight - kInset / 2, std::max(0, w - 2 * kInset), kTitleHeight);
    // The window centres the button horizontally itself once it has placed the box.
    mBtnImage->setGeometry(kInset, kInset, std::max(0, w - 2 * kInset), std::max(0, h - kTitleHeight - 2 * kInset));
}

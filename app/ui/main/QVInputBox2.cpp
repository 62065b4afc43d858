#include "app/ui/main/QVInputBox2.h"

#include <QFont>
#include <QMouseEvent>

namespace {

const QColor kCodeColor(16, 109, 239);
constexpr int kCodePointSize = 28;

} // namespace

const std::array<QColor, 3>& QVInputBox2::highlightColors() {
    static const std::array<QColor, 3> colors = {QColor(160, 197, 248), QColor(160, 197, 248), QColor(160, 197, 248)};
    return colors;
}

QVInputBox2::QVInputBox2(QWidget* parent)
    : kit::LayerView(Qt::white, Qt::white, parent), mLabelCode(new kit::PlainLabel(this)) {
    mLabelCode->setAlignment(Qt::AlignCenter);
    mLabelCode->setGeometry(rect());
    // A click selects the box; the keyboard stays with the dialog.
    setFocusPolicy(Qt::NoFocus);
}

QVInputBox2::QVInputBox2(const QRect& frame, QWidget* parent) : QVInputBox2(parent) {
    setGeometry(frame);
    setUp();
}

void QVInputBox2::awakeFromNib() {
    setUp();
}

void QVInputBox2::setUp() {
    if (mInitialied) {
        return;
    }
    mInitialied = true;
    setupLayerOnce();
    QFont font = mLabelCode->font();
    font.setPointSize(kCodePointSize);
    mLabelCode->setFont(font);
    QPalette palette = mLabelCode->palette();
    palette.setColor(QPalette::WindowText, kCodeColor);
    mLabelCode->setPalette(palette);
}

void QVInputBox2::updateLabel() {
    mLabelCode->setText(mMessageString.isEmpty() ? QString() : mMessageString.left(1).toUpper());
}

void QVInputBox2::setHighlighted(bool highlighted) {
    kit::Layer look = layer();
    const auto& colors = highlightColors();
    look.borderColor = highlighted ? colors[static_cast<size_t>(mColorIndex) % colors.size()] : QColor(Qt::white);
    look.borderWidth = highlighted ? kHighlightWidth : 0.0;
    setLayer(look);
}

void QVInputBox2::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (mOnSelected) {
        mOnSelected(this, mIndex);
    }
}

void QVInputBox2::resizeEvent(QResizeEvent* event) {
    kit::LayerView::resizeEvent(event);
    mLabelCode->setGeometry(rect());
}

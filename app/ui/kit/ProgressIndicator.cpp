#include "app/ui/kit/ProgressIndicator.h"

#include <QPainter>

#include <algorithm>

namespace kit {

namespace {

constexpr int kSpokes = 12;
constexpr int kStepMs = 80;

} // namespace

ProgressIndicator::ProgressIndicator(QWidget* parent) : QWidget(parent) {
    // Clicks go to whatever holds the indicator.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    mTimer.setInterval(kStepMs);
    connect(&mTimer, &QTimer::timeout, this, [this] {
        mStep = (mStep + 1) % kSpokes;
        update();
    });
}

void ProgressIndicator::startAnimation() {
    mTimer.start();
    update();
}

void ProgressIndicator::stopAnimation() {
    mTimer.stop();
    update();
}

void ProgressIndicator::setColor(const QColor& color) {
    mColor = color;
    update();
}

void ProgressIndicator::paintEvent(QPaintEvent*) {
    if (!isAnimating()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = std::min(width(), height());
    painter.translate(width() / 2.0, height() / 2.0);
    const double thickness = std::max(2.0, side / 12.0);
    for (int spoke = 0; spoke < kSpokes; ++spoke) {
        QColor color = mColor;
        // The spoke at the current step is brightest; those behind it fade.
        const int age = (mStep - spoke + kSpokes) % kSpokes;
        color.setAlphaF(mColor.alphaF() * (1.0 - 0.75 * age / (kSpokes - 1)));
        painter.setPen(QPen(color, thickness, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0, -side * 0.22), QPointF(0, -side * 0.45));
        painter.rotate(360.0 / kSpokes);
    }
}

} // namespace kit

#include "app/ui/main/QVLoading.h"

#include "app/ui/kit/Frames.h"

namespace {

const QColor kLoadingFill(4, 49, 76, 196);
constexpr platform::Rect kIndicatorFrame{{25, 25}, {50, 50}};

} // namespace

QVLoading::QVLoading(QWidget* parent) : kit::Overlay(parent), mProgressIndicator(new kit::ProgressIndicator(this)) {}

QVLoading::QVLoading(const QRect& frame, QWidget* parent) : QVLoading(parent) {
    setGeometry(frame);
    setUp();
}

void QVLoading::awakeFromNib() {
    setUp();
}

void QVLoading::setUp() {
    if (mInitialied) {
        return;
    }
    mInitialied = true;
    setFillColor(kLoadingFill);
    placeIndicator();
}

void QVLoading::placeIndicator() {
    kit::setFrame(*mProgressIndicator, kIndicatorFrame);
}

void QVLoading::resizeEvent(QResizeEvent* event) {
    kit::Overlay::resizeEvent(event);
    // The indicator's frame counts from the bottom edge, which moves with the height.
    if (mInitialied) {
        placeIndicator();
    }
}

#include "app/ui/main/QVLoading.h"

#include "app/ui/kit/Frames.h"

namespace {

const QColor kLoadingFill(4, 49, 76, 196);
constexpr double kContentSide = 100;
constexpr platform::Rect kIndicatorFrame{{25, 25}, {50, 50}};

} // namespace

QVLoading::QVLoading(QWidget* parent)
    : kit::Overlay(parent), mContent(new QWidget(this)), mProgressIndicator(new kit::ProgressIndicator(mContent)) {}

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
    kit::setFrame(*mContent,
                  {{(width() - kContentSide) / 2, (height() - kContentSide) / 2}, {kContentSide, kContentSide}});
    kit::setFrame(*mProgressIndicator, kIndicatorFrame);
}

void QVLoading::resizeEvent(QResizeEvent* event) {
    kit::Overlay::resizeEvent(event);
    // The middle moves with the box's size.
    if (mInitialied) {
        placeIndicator();
    }
}

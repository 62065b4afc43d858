#include "app/ui/kit/Overlay.h"

#include "app/ui/kit/InputSink.h"

#include <QPainter>

namespace kit {

Overlay::Overlay(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::ClickFocus);
    QWidget::setVisible(false);
}

Overlay::~Overlay() {
    // The monitors call into this object.
    removeKeyMonitors();
}

void Overlay::setFillColor(const QColor& color) {
    mFillColor = color;
    update();
}

void Overlay::setVisible(bool visible) {
    if (!visible) {
        // Focus is dropped before hiding: Qt would otherwise hand it to the next control beneath.
        if (hasFocus() || (window() != nullptr && window()->focusWidget() == this)) {
            clearFocus();
        }
        QWidget::setVisible(false);
        setMouseTracking(false);
        removeKeyMonitors();
        return;
    }
    QWidget::setVisible(true);
    raise();
    setFocus(Qt::OtherFocusReason);
    setMouseTracking(true);
    addKeyMonitors();
}

void Overlay::addKeyMonitors() {
    if (mKeyMonitored) {
        return;
    }
    mKeyMonitored = true;
    if (mKeyDownEventMonitor == 0) {
        mKeyDownEventMonitor =
            KeyMonitor::addLocalMonitor(KeyMonitor::KeyDown, [this](const QKeyEvent& e) { keyDown(e); });
    }
    if (mKeyUpEventMonitor == 0) {
        mKeyUpEventMonitor = KeyMonitor::addLocalMonitor(KeyMonitor::KeyUp, [this](const QKeyEvent& e) { keyUp(e); });
    }
    if (mFlagsChangedEventMonitor == 0) {
        mFlagsChangedEventMonitor =
            KeyMonitor::addLocalMonitor(KeyMonitor::FlagsChanged, [this](const QKeyEvent& e) { flagsChanged(e); });
    }
}

void Overlay::removeKeyMonitors() {
    for (KeyMonitor::Token* token : {&mKeyDownEventMonitor, &mKeyUpEventMonitor, &mFlagsChangedEventMonitor}) {
        KeyMonitor::removeMonitor(*token);
        *token = 0;
    }
    mKeyMonitored = false;
}

void Overlay::keyDown(const QKeyEvent&) {}
void Overlay::keyUp(const QKeyEvent&) {}
void Overlay::flagsChanged(const QKeyEvent&) {}

void Overlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), mFillColor);
}

// Everything that reaches the box stops here, so nothing reaches the controls beneath it, and Tab cannot move the
// focus to one of them. The monitors have already shown each key to keyDown and friends.
bool Overlay::event(QEvent* event) {
    return swallowInput(event) || QWidget::event(event);
}

} // namespace kit

#include "app/ui/kit/WindowController.h"

#include <QVBoxLayout>

namespace kit {

WindowController::WindowController(QObject* parent) : QObject(parent) {}

WindowController::WindowController(std::unique_ptr<QWidget> window, QObject* parent)
    : QObject(parent), mWindow(std::move(window)) {}

WindowController::~WindowController() {
    // The content view belongs to the window; the window goes first, then its controller.
    mWindow.reset();
    mContent.reset();
}

QWidget* WindowController::window() {
    if (mWindow == nullptr) {
        mWindow = loadWindow();
        windowDidLoad();
    }
    return mWindow.get();
}

void WindowController::setContentViewController(std::unique_ptr<ViewController> controller) {
    mContent = std::move(controller);
    if (mContent == nullptr) {
        return;
    }
    QWidget* host = window();
    auto* layout = qobject_cast<QVBoxLayout*>(host->layout());
    if (layout == nullptr) {
        layout = new QVBoxLayout(host);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        // The window keeps the size its owner gave it; the content follows it.
        layout->setSizeConstraint(QLayout::SetNoConstraint);
    }
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item;
    }
    layout->addWidget(mContent->view());
}

void WindowController::showWindow() {
    QWidget* shown = window();
    shown->show();
    shown->raise();
    shown->activateWindow();
}

void WindowController::close() {
    if (mWindow != nullptr) {
        mWindow->close();
    }
}

void WindowController::addSegue(const QString& identifier, Segue step) {
    mSegues[identifier] = std::move(step);
}

void WindowController::performSegue(const QString& identifier, QObject* sender) {
    if (!shouldPerformSegue(identifier, sender)) {
        return;
    }
    prepareForSegue(identifier, sender);
    if (const auto found = mSegues.find(identifier); found != mSegues.end()) {
        found->second(sender);
    }
}

bool WindowController::shouldPerformSegue(const QString& identifier, QObject*) {
    return mSegues.contains(identifier);
}

void WindowController::prepareForSegue(const QString&, QObject*) {}

std::unique_ptr<QWidget> WindowController::loadWindow() {
    return std::make_unique<QWidget>();
}

} // namespace kit

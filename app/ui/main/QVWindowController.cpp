#include "app/ui/main/QVWindowController.h"

#include "app/ui/main/QVWindow.h"
#include "platform/foundation/Bundle.h"

namespace {

const QColor kMainWindowBackground(241, 241, 241);

} // namespace

QVWindowController::QVWindowController(QObject* parent) : kit::WindowController(parent) {}

QVWindowController::QVWindowController(std::unique_ptr<QWidget> window, QObject* parent)
    : kit::WindowController(std::move(window), parent) {}

bool QVWindowController::shouldPerformSegue(const QString& identifier, QObject* sender) {
    // The base is still asked; its answer does not decide.
    (void)kit::WindowController::shouldPerformSegue(identifier, sender);
    return true;
}

std::unique_ptr<QWidget> QVWindowController::loadWindow() {
    auto window = std::make_unique<QVWindow>(kMainWindowContentSize);
    window->setWindowTitle(QString::fromStdString(platform::Bundle::name()));
    return window;
}

void QVWindowController::windowDidLoad() {
    kit::WindowController::windowDidLoad();
    if (auto* loaded = qobject_cast<QVWindow*>(window()); loaded != nullptr) {
        loaded->setWindowFlag(Qt::WindowStaysOnTopHint, false);
        loaded->setBackgroundColor(kMainWindowBackground);
    }
}

#include "app/ui/windows/QVContentSharingWindowController.h"

#include "platform/foundation/Bundle.h"

QVContentSharingWindowController::QVContentSharingWindowController(QObject* parent) : kit::WindowController(parent) {}

std::unique_ptr<QWidget> QVContentSharingWindowController::loadWindow() {
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle(QString::fromStdString(platform::Bundle::name()));
    window->setFixedSize(kContentSize);
    return window;
}

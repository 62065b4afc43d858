#include "app/ui/windows/QVContentSharingWindowController.h"

#include "app/ui/kit/Texts.h"

QVContentSharingWindowController::QVContentSharingWindowController(QObject* parent) : kit::WindowController(parent) {}

std::unique_ptr<QWidget> QVContentSharingWindowController::loadWindow() {
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle(kit::text("CONTENT_SHARING_WINDOW_TITLE"));
    window->setFixedSize(kContentSize);
    return window;
}

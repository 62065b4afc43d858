#include "app/ui/windows/RemoteViewWindowController.h"

#include "app/ui/windows/QVRemoteViewWindow.h"

RemoteViewWindowController::RemoteViewWindowController(std::shared_ptr<QVRemoteViewViewController::Core> core,
                                                       QObject* parent)
    : kit::WindowController(parent), mCore(std::move(core)) {}

QVRemoteViewViewController* RemoteViewWindowController::remoteViewViewController() const {
    return qobject_cast<QVRemoteViewViewController*>(contentViewController());
}

std::unique_ptr<QWidget> RemoteViewWindowController::loadWindow() {
    auto window = std::make_unique<QVRemoteViewWindow>();
    window->setWindowTitle("Remote View");
    window->setMinimumSize(QVRemoteViewViewController::kMinimumSize);
    window->resize(QVRemoteViewViewController::kInitialSize);
    return window;
}

void RemoteViewWindowController::windowDidLoad() {
    kit::WindowController::windowDidLoad();
    auto content = std::make_unique<QVRemoteViewViewController>(mCore);
    QVRemoteViewViewController* controller = content.get();
    setContentViewController(std::move(content));
    controller->awakeFromNib();
}

#include "app/ui/windows/QVSettingsWindowController.h"

#include "app/ui/kit/WindowFactory.h"
#include "app/ui/windows/QVSettingsViewController.h"
#include "app/ui/windows/QVSettingsWindow.h"

#include <QPointer>

QVSettingsWindowController::QVSettingsWindowController(std::shared_ptr<QVSettingsCore> core, QObject* parent)
    : kit::WindowController(parent) {
    setContentViewController(std::make_unique<QVSettingsViewController>(std::move(core)));
    // The content's view is now in the window: the content controller decides what a close request does.
    if (auto* window = qobject_cast<QVSettingsWindow*>(this->window())) {
        QPointer<QVSettingsViewController> content(settingsViewController());
        window->setShouldClose([content] { return content == nullptr || content->windowShouldClose(); });
    }
}

QVSettingsViewController* QVSettingsWindowController::settingsViewController() const {
    return qobject_cast<QVSettingsViewController*>(contentViewController());
}

std::unique_ptr<QWidget> QVSettingsWindowController::loadWindow() {
    return std::make_unique<QVSettingsWindow>();
}

void registerSettingsWindow(std::function<std::shared_ptr<QVSettingsCore>()> makeCore) {
    kit::WindowFactory::add(QVSettingsWindowController::kIdentifier,
                            [makeCore] { return std::make_unique<QVSettingsWindowController>(makeCore()); });
}

#include "app/ui/windows/ContentSharingWindow.h"

#include "app/ui/kit/WindowFactory.h"
#include "app/ui/windows/ContentSharingFacadeCore.h"
#include "app/ui/windows/QVContentSharingViewController.h"
#include "app/ui/windows/QVContentSharingWindowController.h"

void registerContentSharingWindow() {
    kit::WindowFactory::add(kContentSharingWindowControllerIdentifier, [] {
        auto window = std::make_unique<QVContentSharingWindowController>();
        window->setContentViewController(
            std::make_unique<QVContentSharingViewController>(std::make_shared<ContentSharingFacadeCore>()));
        return window;
    });
}

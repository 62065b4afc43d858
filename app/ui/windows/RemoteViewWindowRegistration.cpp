#include "app/ui/windows/RemoteViewWindowRegistration.h"

#include "app/ui/kit/WindowFactory.h"
#include "app/ui/windows/QtClipboardWriter.h"
#include "app/ui/windows/RemoteViewFacadeCore.h"
#include "app/ui/windows/RemoteViewWindowController.h"

void registerRemoteViewWindow() {
    media::ClipboardWriter::install(std::make_shared<QtClipboardWriter>());
    kit::WindowFactory::add(RemoteViewWindowController::kIdentifier, [] {
        return std::make_unique<RemoteViewWindowController>(std::make_shared<RemoteViewFacadeCore>());
    });
}

#pragma once

#include "app/ui/kit/WindowController.h"
#include "app/ui/windows/QVRemoteViewViewController.h"

#include <memory>

// The controller of the remote-view window, made by the identifier kIdentifier: it makes the window and puts the
// remote-view content controller, with the given core, into it. The main window keeps it for the whole run.
class RemoteViewWindowController : public kit::WindowController {
    Q_OBJECT
public:
    static constexpr const char* kIdentifier = "RemoteViewWindowController";

    explicit RemoteViewWindowController(std::shared_ptr<QVRemoteViewViewController::Core> core,
                                        QObject* parent = nullptr);

    QVRemoteViewViewController* remoteViewViewController() const;

protected:
    std::unique_ptr<QWidget> loadWindow() override;
    void windowDidLoad() override;

private:
    std::shared_ptr<QVRemoteViewViewController::Core> mCore;
};

#pragma once

#include "app/ui/kit/WindowController.h"
#include "app/ui/windows/QVSettingsCore.h"

#include <functional>
#include <memory>

class QVSettingsViewController;

// The controller of the settings window: it makes the window with a QVSettingsViewController as its content and
// makes that controller the window's delegate for close requests. The main window makes one for each opening
// (kit::WindowFactory, "SettingsWindowController"), runs its window modally and closes it when the run ends.
class QVSettingsWindowController : public kit::WindowController {
    Q_OBJECT
public:
    static constexpr const char* kIdentifier = "SettingsWindowController";

    explicit QVSettingsWindowController(std::shared_ptr<QVSettingsCore> core, QObject* parent = nullptr);

    QVSettingsViewController* settingsViewController() const;

protected:
    std::unique_ptr<QWidget> loadWindow() override;
};

// Registers the maker of "SettingsWindowController" with kit::WindowFactory: the application's (each window reaching
// the application core), or one whose windows reach the core the function makes.
void registerSettingsWindow();
void registerSettingsWindow(std::function<std::shared_ptr<QVSettingsCore>()> makeCore);

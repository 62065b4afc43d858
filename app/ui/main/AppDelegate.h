#pragma once

#include "app/core/KeyConfiguration.h"
#include "app/ui/main/SystemReport.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

// The application's delegate: once launching has finished it moves the main window to its saved place, writes the
// system report to the log, one line per log call at level 7 (so only a debug run's log holds it), and shows in the
// main window what keeps the program from reaching any receiver when its key configuration is missing, cannot be
// read or is incomplete. It keeps no
// state besides the main window it moves and the launch arguments; closing the main window ends the application,
// and a request to end it is always granted at once.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    static constexpr int kReportLogLevel = 7;

    // The main window the saved position applies to, and the launch arguments (program path first).
    AppDelegate(QWidget* mainWindow, std::vector<std::string> arguments);
    ~AppDelegate() override;
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    void applicationDidFinishLaunching();
    // Runs applicationDidFinishLaunching once the main window is shown and its frame is known: the saved place is
    // the frame's, and a window manager frames a new window only after it has been mapped. Without a window manager
    // the frame never comes, and the steps run after a short wait.
    void finishLaunchingWhenFramed();
    void applicationWillTerminate() {}
    bool applicationShouldTerminate() const { return true; }
    bool applicationShouldTerminateAfterLastWindowClosed() const { return true; }

    // The window back to its saved place, then the report.
    void logSystemInformation();
    // The error dialog for a faulty key configuration; nothing when it is sound.
    void showKeyConfigurationFault();
    // The window's text for the fault, with the file's path and what it lacks; empty for a sound configuration.
    static std::string keyConfigurationMessage(const KeyConfiguration::Status& status);
    static std::optional<std::string> machineModel();
    // What the report says about this machine and run now.
    SystemReportFacts systemFacts() const;

protected:
    // Watches the main window: once it has closed, the application ends, whatever other window is open.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static constexpr int kFrameWaitStepMs = 20;
    static constexpr int kFrameWaitSteps = 50;
    void waitForFrame(int stepsLeft);

    QPointer<QWidget> mMainWindow;
    std::vector<std::string> mArguments;
};

// The program: starts the application core, opens the main window on the user's X display and runs until that
// window is closed.

#include "app/core/QV.h"
#include "app/ui/kit/MainQueueBinding.h"
#include "app/ui/kit/Texts.h"
#include "app/ui/main/AppDelegate.h"
#include "app/ui/main/FacadeCore.h"
#include "app/ui/main/QVViewController.h"
#include "app/ui/main/QVWindowController.h"
#include "app/ui/main/QuickJoinDocuments.h"
#include "app/ui/windows/ContentSharingWindow.h"
#include "app/ui/windows/QVSettingsWindowController.h"
#include "app/ui/windows/RemoteViewWindowRegistration.h"
#include "platform/foundation/Bundle.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // A launch with documents while another instance runs hands them over and ends here.
    if (QuickJoinDocuments::openOrForward(argc, argv)) {
        return 0;
    }
    // Without a display Qt would end the program with an abort; say plainly what is missing instead. A platform
    // chosen explicitly (QT_QPA_PLATFORM) is left to Qt.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "nimbra: no X display to open the window on (DISPLAY is not set); "
                             "start it from a desktop session or set DISPLAY.\n");
        return 1;
    }
    const std::vector<std::string> arguments(argv, argv + argc);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromStdString(platform::Bundle::name()));
    QApplication::setApplicationVersion(QString::fromStdString(platform::Bundle::shortVersion()));
    // The delegate ends the run when the main window closes, whichever other windows are open.
    QApplication::setQuitOnLastWindowClosed(false);

    kit::installWindowTexts();
    kit::MainQueueBinding mainQueue;
    QV::start();
    // The secondary windows the main window opens by name.
    registerRemoteViewWindow();
    registerSettingsWindow();
    registerContentSharingWindow();
    int status = 0;
    {
        QVWindowController mainWindow;
        mainWindow.setContentViewController(std::make_unique<QVViewController>(std::make_shared<FacadeCore>()));
        AppDelegate delegate(mainWindow.window(), arguments);
        mainWindow.showWindow();
        QTimer::singleShot(0, &delegate, [&delegate] { delegate.finishLaunchingWhenFramed(); });
        status = QApplication::exec();
    }
    QuickJoinDocuments::stopListening();
    QV::stop();
    return status;
}

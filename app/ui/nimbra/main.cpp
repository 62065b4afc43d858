// The program: opens the main window on the user's X display and runs until it is closed.

#include "app/ui/kit/MainQueueBinding.h"
#include "app/ui/kit/Texts.h"
#include "app/ui/main/QVWindowController.h"
#include "platform/foundation/Bundle.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv) {
    // Without a display Qt would end the program with an abort; say plainly what is missing instead. A platform
    // chosen explicitly (QT_QPA_PLATFORM) is left to Qt.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "nimbra: no X display to open the window on (DISPLAY is not set); "
                             "start it from a desktop session or set DISPLAY.\n");
        return 1;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromStdString(platform::Bundle::name()));
    QApplication::setApplicationVersion(QString::fromStdString(platform::Bundle::shortVersion()));
    // Closing the main window, the last one, ends the run.
    QApplication::setQuitOnLastWindowClosed(true);

    kit::installWindowTexts();
    kit::MainQueueBinding mainQueue;

    QVWindowController mainWindow;
    mainWindow.showWindow();
    return QApplication::exec();
}

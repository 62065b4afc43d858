// The program: starts the application core, opens the main window on the user's X display and runs until that
// window is closed (ctrl+q, or a signal that asks the program to end).

#include "app/core/QV.h"
#include "app/ui/kit/Images.h"
#include "app/ui/kit/MainQueueBinding.h"
#include "app/ui/kit/Texts.h"
#include "app/ui/main/AppDelegate.h"
#include "app/ui/main/EndingSignals.h"
#include "app/ui/main/FacadeCore.h"
#include "app/ui/main/ProgramEnd.h"
#include "app/ui/main/QVViewController.h"
#include "app/ui/main/QVWindowController.h"
#include "app/ui/main/QuickJoinDocuments.h"
#include "app/ui/windows/ContentSharingWindow.h"
#include "app/ui/windows/QVSettingsWindowController.h"
#include "app/ui/windows/RemoteViewWindowRegistration.h"
#include "platform/foundation/Bundle.h"
#include "platform/system/ShortTimeSlices.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage =
    "Usage: nimbra [DOCUMENT.ntd ...]\n"
    "Projects this desktop, with its sound, to a presentation receiver on the local network.\n"
    "\n"
    "  DOCUMENT.ntd  a quick-join document: a JSON object {\"DEVICE\": {\"IP\": \"<IPv4 address>\"}} naming one\n"
    "                receiver, which Nimbra connects to as if the address had been typed into its search field;\n"
    "                when Nimbra is already running, the running one takes the documents and this one ends\n"
    "  -h, --help    print this text and end\n"
    "\n"
    "The key configuration is read from $NIMBRA_CONFIG, else $XDG_CONFIG_HOME/nimbra/keys.json, else\n"
    "~/.config/nimbra/keys.json (scripts/make-keys writes a development set). The window needs an X display\n"
    "(DISPLAY).\n";

bool asksForHelp(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    // Before any thread starts, so that all inherit it: a picture handed from one thread to the next (capture,
    // encoder, sender) wakes the next at once, also on processors busy with other work.
    platform::ShortTimeSlices::request();
    if (asksForHelp(argc, argv)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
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
    // SIGTERM, SIGINT and SIGHUP end the program as ctrl+q does.
    EndingSignals endingSignals;
    QApplication::setApplicationName(QString::fromStdString(platform::Bundle::name()));
    QApplication::setApplicationVersion(QString::fromStdString(platform::Bundle::shortVersion()));
    // Every window shows the program's icon; the desktop entry installed by scripts/setup names the same drawing.
    QApplication::setWindowIcon(kit::applicationIcon());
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
    endProgramThreads();
    return status;
}

#include "app/ui/main/AppDelegate.h"

#include "app/core/QV.h"
#include "app/core/WindowPosition.h"
#include "app/ui/kit/Frames.h"
#include "app/ui/kit/Texts.h"
#include "platform/foundation/Bundle.h"
#include "platform/graphics/DisplayService.h"
#include "platform/system/SystemFacts.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

AppDelegate::AppDelegate(QWidget* mainWindow, std::vector<std::string> arguments)
    : mMainWindow(mainWindow), mArguments(std::move(arguments)) {
    if (mMainWindow) {
        mMainWindow->installEventFilter(this);
    }
    // The saved origin counts upward from the bottom of the screen; the window's frame goes there, keeping its size.
    WindowPosition::setMover([window = mMainWindow](platform::Point origin) {
        if (!window || window->screen() == nullptr) {
            return false;
        }
        const QSize size = window->frameGeometry().size();
        const QRect placed = kit::toQt(platform::Rect{origin, {double(size.width()), double(size.height())}},
                                       window->screen()->geometry().height());
        window->move(placed.topLeft());
        window->update();
        return true;
    });
}

AppDelegate::~AppDelegate() {
    WindowPosition::setMover({});
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event) {
    if (watched == mMainWindow && event->type() == QEvent::Close) {
        // Asked once the close has run its course: a close that was refused leaves the window shown. The run ends
        // whichever other windows are open: exit, not quit, which would first ask every other window to close, and
        // a modal one (the settings window) refuses as it ends its run, which left the program running without a
        // window.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (mMainWindow && !mMainWindow->isVisible() && applicationShouldTerminateAfterLastWindowClosed()) {
                    QCoreApplication::exit(0);
                }
            },
            Qt::QueuedConnection);
    }
    return false;
}

void AppDelegate::applicationDidFinishLaunching() {
    logSystemInformation();
    showKeyConfigurationFault();
}

void AppDelegate::showKeyConfigurationFault() {
    QV* facade = QV::SharedInstance();
    if (facade == nullptr) {
        return;
    }
    const std::string message = keyConfigurationMessage(facade->keyConfiguration());
    if (!message.empty()) {
        facade->showError(message);
    }
}

std::string AppDelegate::keyConfigurationMessage(const KeyConfiguration::Status& status) {
    const char* key = nullptr;
    switch (status.fault) {
    case KeyConfiguration::Fault::None:
        return {};
    case KeyConfiguration::Fault::Missing:
        key = "KEY_CONFIGURATION_MISSING";
        break;
    case KeyConfiguration::Fault::Unreadable:
        key = "KEY_CONFIGURATION_UNREADABLE";
        break;
    case KeyConfiguration::Fault::Invalid:
        key = "KEY_CONFIGURATION_INVALID";
        break;
    case KeyConfiguration::Fault::Incomplete:
        key = "KEY_CONFIGURATION_INCOMPLETE";
        break;
    }
    // The path, then (for an incomplete one) the names of what it lacks, fill the text's places in order.
    std::string lacking;
    for (const std::string& name : status.missing) {
        lacking += (lacking.empty() ? "" : ", ") + name;
    }
    std::string message = kit::text(key).toStdString();
    size_t from = 0;
    for (const std::string& value : {status.path.empty() ? std::string("(no path)") : status.path, lacking}) {
        const size_t at = message.find("%@", from);
        if (at == std::string::npos) {
            break;
        }
        message.replace(at, 2, value);
        from = at + value.size();
    }
    return message;
}

void AppDelegate::finishLaunchingWhenFramed() {
    waitForFrame(kFrameWaitSteps);
}

void AppDelegate::waitForFrame(int stepsLeft) {
    const bool framed =
        mMainWindow && mMainWindow->isVisible() && mMainWindow->frameGeometry() != mMainWindow->geometry();
    if (framed || stepsLeft <= 0 || !mMainWindow) {
        applicationDidFinishLaunching();
        return;
    }
    QTimer::singleShot(kFrameWaitStepMs, this, [this, stepsLeft] { waitForFrame(stepsLeft - 1); });
}

void AppDelegate::logSystemInformation() {
    QV::ChangePosition();
    QV* facade = QV::SharedInstance();
    if (facade == nullptr) {
        return;
    }
    for (const std::string& line : SystemReport::lines(systemFacts())) {
        facade->log(kReportLogLevel, line);
    }
}

std::optional<std::string> AppDelegate::machineModel() {
    return SystemReport::modelFromProperty(platform::SystemFacts::machineModelBytes());
}

SystemReportFacts AppDelegate::systemFacts() const {
    SystemReportFacts facts;
    facts.machineModel = machineModel();
    facts.systemVersion = platform::SystemFacts::operatingSystemVersion();
    facts.processorCount = platform::SystemFacts::processorCount();
    facts.activeProcessorCount = platform::SystemFacts::activeProcessorCount();
    facts.physicalMemory = platform::SystemFacts::physicalMemory();
    facts.mainDisplayId = platform::DisplayService::mainDisplayId();
    if (const QScreen* screen = QGuiApplication::primaryScreen(); screen != nullptr) {
        const QRect visible = screen->availableGeometry();
        facts.visibleSize = std::pair<double, double>{visible.width(), visible.height()};
    }
    std::vector<platform::Display> displays;
    platform::DisplayService::onlineDisplays(displays);
    for (size_t i = 0; i < displays.size() && i < SystemReport::kMaxOnlineDisplays; ++i) {
        facts.onlineDisplays.push_back({displays[i].id, platform::DisplayService::currentMode(displays[i].id)});
    }
    facts.graphicsDevices = platform::SystemFacts::graphicsDevices();
    if (!facts.graphicsDevices.empty()) {
        facts.defaultGraphicsDevice = facts.graphicsDevices.front();
    }
    facts.hostName = platform::SystemFacts::hostName();
    facts.bundleName = platform::Bundle::name();
    facts.shortVersion = platform::Bundle::shortVersion();
    facts.bundleVersion = platform::Bundle::buildVersion();
    facts.arguments = mArguments;
    return facts;
}

#pragma once

// The QApplication of a window test program. Most programs run on Qt's offscreen platform, needing no X server;
// the programs labelled gui run on a private Xvfb (with openbox, so windows get focus and frames as on a desktop)
// and drive it with xdotool. One of the two per program: NIMBRA_OFFSCREEN_APPLICATION() or
// NIMBRA_XVFB_APPLICATION() (a 1280x800 screen; NIMBRA_XVFB_APPLICATION_SIZED(w, h) for another size;
// NIMBRA_XVFB_APPLICATION_WITHOUT_WINDOW_MANAGER() for a test that plays the window manager's part itself) once at
// file scope of the test file.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "tests/support/XServer.h"

namespace uitest {

class ApplicationEnvironment : public ::testing::Environment {
public:
    ApplicationEnvironment(bool xvfb, int width, int height, bool windowManager = true)
        : mXvfb(xvfb), mWidth(width), mHeight(height), mWindowManager(windowManager) {}

    void SetUp() override {
        mNetwork = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        if (mXvfb) {
            std::string error;
            mServer = testsupport::XServer::start({.width = mWidth, .height = mHeight, .windowManager = mWindowManager},
                                                  error);
            ASSERT_TRUE(mServer) << error;
            mServer->makeDefault();
            setenv("QT_QPA_PLATFORM", "xcb", 1);
        } else {
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        }
        mApplication = std::make_unique<QApplication>(mArgc, mArgv);
    }

    void TearDown() override {
        mApplication.reset();
        mServer.reset();
        if (mNetwork >= 0) {
            ::close(mNetwork);
        }
    }

    static testsupport::XServer& server() { return *instance()->mServer; }
    // The network namespace the X server was started in, where its abstract socket is; -1 if unknown.
    static int networkNamespace() { return instance()->mNetwork; }
    static ApplicationEnvironment*& instance() {
        static ApplicationEnvironment* environment = nullptr;
        return environment;
    }

private:
    bool mXvfb;
    int mWidth;
    int mHeight;
    bool mWindowManager;
    int mArgc = 1;
    char mName[16] = "nimbra-ui-test";
    char* mArgv[2] = {mName, nullptr};
    std::unique_ptr<testsupport::XServer> mServer;
    std::unique_ptr<QApplication> mApplication;
    int mNetwork = -1;
};

inline bool installApplication(bool xvfb, int width = 1280, int height = 800, bool windowManager = true) {
    auto* environment = new ApplicationEnvironment(xvfb, width, height, windowManager);
    ApplicationEnvironment::instance() = environment;
    ::testing::AddGlobalTestEnvironment(environment);
    return true;
}

// How long a window may take to be shown or activated, and a condition to come true: limits that only catch a
// hang, generous for a loaded machine.
constexpr int kWindowWait = 20000;
// How long a window may take to be mapped and exposed on the test's X server. The server, its window manager and
// the test share a loaded 2-core machine with other tests; the limit only catches a window that never comes.
constexpr int kExposeWait = 60000;

// Handles events until the condition holds or the limit passes.
inline bool waitUntil(const std::function<bool()>& condition, int limitMs = kWindowWait) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > limitMs) {
            return false;
        }
        QTest::qWait(10);
    }
    return true;
}

// What the toolkit and, on an X server, the server itself know of the widget's window, for a failed wait's message.
inline std::string describeWindow(QWidget& widget) {
    QWidget* window = widget.window();
    std::ostringstream seen;
    seen << "window \"" << window->objectName().toStdString() << "\" visible " << window->isVisible() << ", minimised "
         << window->isMinimized() << ", active " << window->isActiveWindow();
    QWindow* handle = window->windowHandle();
    if (handle == nullptr) {
        seen << ", no platform window";
        return seen.str();
    }
    seen << ", exposed " << handle->isExposed() << ", geometry " << handle->x() << "," << handle->y() << " "
         << handle->width() << "x" << handle->height();
    if (QGuiApplication::platformName() == QStringLiteral("xcb") && ApplicationEnvironment::instance() != nullptr) {
        testsupport::XServer& server = ApplicationEnvironment::server();
        const std::string id = " -id " + std::to_string(handle->winId());
        // Mapped or not; taken into a frame by the window manager (its parent) or not; on its list or not.
        seen << "; X window" << id << ":\n"
             << server.run("xwininfo" + id + " 2>&1 | grep -E 'Map State|error'").output
             << server.run("xwininfo -tree" + id + " 2>&1 | grep -E 'Parent window'").output
             << server.run("xprop" + id + " WM_STATE _NET_WM_STATE _NET_WM_DESKTOP 2>&1").output
             << server.run("xprop -root _NET_CLIENT_LIST _NET_CURRENT_DESKTOP _NET_SUPPORTING_WM_CHECK 2>&1").output
             << server.report();
    }
    return seen.str();
}

// Waits until the widget's window is exposed; a failure says what was seen of the window and how long it waited.
inline ::testing::AssertionResult waitExposed(QWidget& widget, int limitMs = kExposeWait) {
    QElapsedTimer timer;
    timer.start();
    if (QTest::qWaitForWindowExposed(widget.window(), limitMs)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "not exposed after " << timer.elapsed()
                                         << " ms: " << describeWindow(widget);
}

// Waits until the widget's window is the active one; a failure says what was seen, as above.
inline ::testing::AssertionResult waitActive(QWidget& widget, int limitMs = kExposeWait) {
    QElapsedTimer timer;
    timer.start();
    if (waitUntil([&] { return widget.window()->isActiveWindow(); }, limitMs)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "not active after " << timer.elapsed() << " ms: " << describeWindow(widget);
}

// Types the characters into the window, key by key, as the platform sends them (QTest types into widgets only).
inline void typeInto(QWindow* window, const char* characters) {
    for (const char* c = characters; *c != 0; ++c) {
        QTest::keyClick(window, *c);
    }
}

// The widget as drawn, with its transparency.
inline QImage grabImage(QWidget& widget) {
    return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace uitest

#define NIMBRA_OFFSCREEN_APPLICATION()                                                                                 \
    namespace {                                                                                                        \
    [[maybe_unused]] const bool kApplicationInstalled = uitest::installApplication(false);                             \
    }
// Qt's X11 platform leaves one block of the D-Bus library allocated at exit; it is not the program's to free.
#define NIMBRA_XVFB_APPLICATION_OF(width, height, windowManager)                                                       \
    namespace {                                                                                                        \
    [[maybe_unused]] const bool kApplicationInstalled =                                                                \
        uitest::installApplication(true, width, height, windowManager);                                                \
    }                                                                                                                  \
    extern "C" const char* __lsan_default_suppressions() {                                                             \
        return "leak:libdbus-1.so\n";                                                                                  \
    }
#define NIMBRA_XVFB_APPLICATION_SIZED(width, height) NIMBRA_XVFB_APPLICATION_OF(width, height, true)
#define NIMBRA_XVFB_APPLICATION() NIMBRA_XVFB_APPLICATION_SIZED(1280, 800)
#define NIMBRA_XVFB_APPLICATION_WITHOUT_WINDOW_MANAGER() NIMBRA_XVFB_APPLICATION_OF(1280, 800, false)

#pragma once

// Driving windows on the test program's Xvfb as a user would, with xdotool (XTest): for the programs made with
// NIMBRA_XVFB_APPLICATION().

#include "tests/support/Artifacts.h"
#include "tests/support/Shell.h"
#include "tests/ui/UiTestApp.h"

#include <sched.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace uitest {

// Runs the work on a thread in the network namespace the X server was started in. X clients reach the server there
// by its abstract socket; from a namespace a test moved into since, they would fall back to the socket file in /tmp,
// which the X server of another test program on the machine may have taken over.
inline void inServersNamespace(const std::function<void()>& work) {
    std::thread([&] {
        if (ApplicationEnvironment::networkNamespace() >= 0) {
            setns(ApplicationEnvironment::networkNamespace(), CLONE_NEWNET);
        }
        work();
    }).join();
}

// Runs a command line against the test program's X server.
inline testsupport::CommandResult onServer(const std::string& command) {
    testsupport::CommandResult result;
    inServersNamespace([&] { result = ApplicationEnvironment::server().run(command); });
    return result;
}

// Runs xdotool with the arguments; "%w" stands for the window's id.
inline void xdotool(QWidget& window, const std::string& arguments) {
    std::string line = arguments;
    const std::string id = std::to_string(window.winId());
    for (size_t at = line.find("%w"); at != std::string::npos; at = line.find("%w")) {
        line.replace(at, 2, id);
    }
    const auto result = onServer("xdotool " + line);
    EXPECT_EQ(result.exitCode, 0) << line;
}

// Shows the window and makes it the active one, as a click on it would.
inline void showActive(QWidget& window) {
    window.show();
    ASSERT_TRUE(waitExposed(window));
    xdotool(window, "windowactivate --sync %w");
    ASSERT_TRUE(waitActive(window));
}

// The window as the X server shows it (its frame left out), kept in the artifacts folder under the group and name.
inline QImage screenshot(QWidget& window, const std::string& group, const std::string& name) {
    const std::string path = testsupport::artifactPath(group, name + ".png");
    const auto result = onServer("import -window " + std::to_string(window.winId()) + " png:" + path);
    EXPECT_EQ(result.exitCode, 0) << path;
    return QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
}

// How many pixels of the area of a picture the test counts.
inline int pixels(const QImage& image, const QRect& area, const std::function<bool(QColor)>& counts) {
    int count = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            count += counts(image.pixelColor(x, y)) ? 1 : 0;
        }
    }
    return count;
}

// Whether a colour lies within the tolerance of another, as the sum of its channels' distances.
inline bool near(QColor got, QColor expected, int tolerance) {
    return std::abs(got.red() - expected.red()) + std::abs(got.green() - expected.green()) +
               std::abs(got.blue() - expected.blue()) <=
           tolerance;
}

// Lets the application take in what the X server sends, then settles.
inline void settle() {
    QTest::qWait(150);
}

} // namespace uitest

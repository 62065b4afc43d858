#pragma once

// Screen modes of a test X server, changed the way a user changes them: Xvfb's one output ("screen") starts with
// the server's size as its only mode, so a test adds the sizes it switches to. A server never grows past the size it
// was started with.
//
//     ASSERT_TRUE(testsupport::addScreenMode(*server, 1280, 720));
//     ASSERT_TRUE(testsupport::setScreenMode(*server, 1280, 720));

#include <string>

#include "tests/support/XServer.h"

namespace testsupport {

inline std::string screenModeName(int width, int height) {
    return std::to_string(width) + "x" + std::to_string(height) + "_60";
}

// Adds a mode of that size to the output; its timings are placeholders, which Xvfb does not read.
inline bool addScreenMode(const XServer& server, int width, int height) {
    const std::string w = std::to_string(width);
    const std::string h = std::to_string(height);
    const std::string name = screenModeName(width, height);
    return server
               .run("xrandr --newmode " + name + " 60 " + w + " " + w + " " + w + " " + w + " " + h + " " + h + " " +
                    h + " " + h + " && xrandr --addmode screen " + name)
               .exitCode == 0;
}

// Switches the output to a mode: the server's own size, or one added by addScreenMode.
inline bool setScreenMode(const XServer& server, int width, int height) {
    const std::string name = width == server.width() && height == server.height()
                                 ? std::to_string(width) + "x" + std::to_string(height)
                                 : screenModeName(width, height);
    return server.run("xrandr --output screen --mode " + name).exitCode == 0;
}

} // namespace testsupport

#pragma once

// A window test run twice (its parameter says whether the openbox window manager runs), each time on a private
// Xvfb of Width x Height that is started once for the whole suite and made the default display; the windows come
// from test_window. Without the window manager, "active" means the input focus.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/codec/PixelBuffer.h"
#include "tests/support/ScreenTools.h"
#include "tests/support/Shell.h"
#include "tests/support/TestWindowProcess.h"
#include "tests/support/XServer.h"

namespace testsupport {

// Whether the picture's pixel at x, y (BGRA) has the colour test_window's pattern gives it.
inline bool showsWindowPatternAt(const platform::codec::PixelBuffer& picture, int32_t x, int32_t y) {
    const auto column = static_cast<uint32_t>(x);
    const auto row = static_cast<uint32_t>(y);
    const uint32_t pattern = (((column * 7) & 0xFF) << 16) | (((row * 5) & 0xFF) << 8) | (((column ^ row) * 3) & 0xFF);
    const uint8_t* pixel = picture.baseAddress(0) + static_cast<size_t>(y) * picture.bytesPerRow(0) + x * 4;
    return ((static_cast<uint32_t>(pixel[2]) << 16) | (static_cast<uint32_t>(pixel[1]) << 8) | pixel[0]) == pattern;
}

template <int Width, int Height> class WindowManagerFixture : public testing::TestWithParam<bool> {
protected:
    static void TearDownTestSuite() {
        for (auto& server : servers) {
            server.reset();
        }
        unsetenv("DISPLAY");
    }

    void SetUp() override {
        std::unique_ptr<XServer>& server = servers[windowManager() ? 1 : 0];
        if (!server) {
            std::string error;
            server = XServer::start({.width = Width, .height = Height, .windowManager = windowManager()}, error);
            ASSERT_TRUE(server) << error;
        }
        x = server.get();
        x->makeDefault();
    }

    static bool windowManager() { return GetParam(); }

    std::unique_ptr<TestWindowProcess> open(const TestWindowProcess::Options& options) {
        std::string error;
        std::unique_ptr<TestWindowProcess> window = TestWindowProcess::start(options, error);
        EXPECT_TRUE(window) << options.name << ": " << error;
        return window;
    }

    // The active window as xdotool sees it; 0 for none.
    uint32_t activeWindow() {
        const std::string command = windowManager() ? "xdotool getactivewindow" : "xdotool getwindowfocus";
        const std::string answer = x->run(command + " 2>/dev/null").output;
        return answer.empty() ? 0u : static_cast<uint32_t>(std::stoul(answer));
    }

    // How many of the picture's pixels differ from what ImageMagick's import takes of the window, by compare; -1
    // when either picture cannot be had. Both are left in dir.
    long pixelsDifferingFromImport(const platform::codec::PixelBuffer& picture, const TestWindowProcess& window,
                                   const TempDir& dir) {
        const std::string ours = dir / "ours.png";
        const std::string imported = dir / "import.png";
        if (!writePicturePng(picture, ours) ||
            x->run("import -window " + window.hexWindow() + " " + quote(imported)).exitCode != 0) {
            return -1;
        }
        return differingPixels(quote(ours), quote(imported));
    }

    static inline std::array<std::unique_ptr<XServer>, 2> servers;
    XServer* x = nullptr;
};

} // namespace testsupport

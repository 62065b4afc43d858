#pragma once

// Runs tests/support/test_window (see TestWindow.cpp) on the X server that $DISPLAY names: one window with the
// class, name, process, icon, geometry and fill the test chooses. Ending the process destroys the window.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/Shell.h"

namespace testsupport {

class TestWindowProcess {
public:
    struct Options {
        std::string instance = "test_window";
        std::string className = "TestWindow";
        std::string name = "test window";
        bool legacyName = false; // the name only in WM_NAME, as Latin-1 bytes
        std::string pid;         // "" for the helper's own, "none" for no _NET_WM_PID, else a number
        std::string icon;        // "WxH:AARRGGBB[,...]", "" for none
        int width = 320;
        int height = 240;
        int x = 0;
        int y = 0;
        std::string fill = "pattern"; // "pattern" or RRGGBB
        std::string type = "normal";
        bool overrideRedirect = false;
        bool unmapped = false;
    };

    static std::string program() {
#ifdef NIMBRA_BINARY_DIR
        return std::string(NIMBRA_BINARY_DIR) + "/tests/support/test_window";
#else
        return "test_window";
#endif
    }

    // The window once it is mapped and painted; null with `error` saying why.
    static std::unique_ptr<TestWindowProcess> start(const Options& options, std::string& error) {
        std::unique_ptr<TestWindowProcess> process(new TestWindowProcess());
        std::vector<std::string> arguments = {program(),
                                              "--class",
                                              options.instance + "," + options.className,
                                              options.legacyName ? "--legacy-name" : "--name",
                                              options.name,
                                              "--geometry",
                                              std::to_string(options.width) + "x" + std::to_string(options.height) +
                                                  "+" + std::to_string(options.x) + "+" + std::to_string(options.y),
                                              "--fill",
                                              options.fill,
                                              "--type",
                                              options.type};
        if (!options.pid.empty()) {
            arguments.insert(arguments.end(), {"--pid", options.pid});
        }
        if (!options.icon.empty()) {
            arguments.insert(arguments.end(), {"--icon", options.icon});
        }
        if (options.overrideRedirect) {
            arguments.push_back("--override-redirect");
        }
        if (options.unmapped) {
            arguments.push_back("--unmapped");
        }
        const std::string output = process->mDir / "output";
        if (!process->mChild.start(arguments, output)) {
            error = "test_window did not start";
            return nullptr;
        }
        std::string text;
        const bool announced = eventually(
            [&] {
                text = readFile(output);
                return text.find('\n') != std::string::npos;
            },
            std::chrono::seconds(20));
        if (!announced || text.find_first_not_of("0123456789\n") != std::string::npos) {
            error = "test_window gave no window: " + text;
            return nullptr;
        }
        process->mWindow = static_cast<uint32_t>(std::stoul(text));
        return process;
    }

    uint32_t window() const {
        return mWindow;
    }
    pid_t pid() const {
        return mChild.pid();
    }
    // The number as the X tools write it ("0x400000").
    std::string hexWindow() const {
        char text[16];
        std::snprintf(text, sizeof(text), "0x%x", mWindow);
        return text;
    }

    // Ends the program, which destroys the window, and waits for it.
    void end() {
        mChild.wait();
    }

private:
    TestWindowProcess() = default;

    TempDir mDir;
    ChildProcess mChild;
    uint32_t mWindow = 0;
};

} // namespace testsupport

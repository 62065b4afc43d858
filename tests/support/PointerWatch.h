#pragma once

// What the pointer of a test's X server did, as the server reports it to any client: `xinput test-xi2 --root` runs
// for the watch's lifetime and its log is read back as short lines ("move 100 120", "press 1", "release 4"), the
// core pointer's events only; wheel clicks are presses and releases of buttons 4 (up) and 5 (down). Button state
// comes from `xinput query-state`, the position from `xdotool getmouselocation`.
//
//     testsupport::PointerWatch watch(*server);
//     ASSERT_TRUE(watch.ready()) << watch.log();
//     const size_t mark = watch.lines().size();
//     ... post input ...
//     EXPECT_TRUE(watch.waitFor("release 1", mark));

#include "tests/support/ChildProcess.h"
#include "tests/support/Shell.h"
#include "tests/support/XServer.h"

#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class PointerWatch {
public:
    explicit PointerWatch(const XServer& server) : mServer(server) {
        mWatcher.endWith(SIGTERM);
        mWatcher.start({"env", "DISPLAY=" + server.display(), "xinput", "test-xi2", "--root"}, mDir / "xi2.log");
    }

    // True once the watcher reports events: a warp of the pointer by xdotool is seen.
    bool ready() {
        int probe = 0;
        return eventually(
            [&] {
                probe = probe % 3 + 1;
                const std::string at = std::to_string(probe) + " " + std::to_string(probe);
                mServer.run("xdotool mousemove " + at);
                return eventually(
                    [&] {
                        const std::vector<std::string> seen = lines();
                        return !seen.empty() && seen.back() == "move " + at;
                    },
                    std::chrono::milliseconds(300));
            },
            std::chrono::seconds(15));
    }

    // The core pointer's events so far, from the index-th on.
    std::vector<std::string> lines(size_t from = 0) const {
        std::vector<std::string> found;
        std::istringstream in(log());
        std::string master;
        std::string type;
        std::string device;
        std::string detail;
        std::string root;
        const auto flush = [&] {
            if (device.empty() || device != master) {
                return;
            }
            if (type == "Motion") {
                found.push_back("move " + root);
            } else if (type == "ButtonPress") {
                found.push_back("press " + detail);
            } else if (type == "ButtonRelease") {
                found.push_back("release " + detail);
            }
        };
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            std::string first;
            words >> first;
            const size_t id = line.find("id=");
            if (master.empty() && line.find("Virtual core pointer") != std::string::npos && id != std::string::npos) {
                master = line.substr(id + 3, line.find_first_not_of("0123456789", id + 3) - id - 3);
            } else if (first == "EVENT") {
                flush();
                std::string word;
                words >> word >> word >> type;
                type = type.size() > 2 ? type.substr(1, type.size() - 2) : type;
                device.clear();
            } else if (first == "device:") {
                words >> device;
            } else if (first == "detail:") {
                words >> detail;
            } else if (first == "root:") {
                std::string position;
                words >> position;
                const size_t slash = position.find('/');
                root = slash == std::string::npos
                           ? position
                           : whole(position.substr(0, slash)) + " " + whole(position.substr(slash + 1));
            }
        }
        flush();
        return from < found.size() ? std::vector<std::string>(found.begin() + static_cast<long>(from), found.end())
                                   : std::vector<std::string>{};
    }

    // Waits until the line has been seen at or after the index-th line.
    bool waitFor(const std::string& line, size_t from = 0,
                 std::chrono::milliseconds within = std::chrono::seconds(20)) const {
        return eventually(
            [&] {
                for (const std::string& seen : lines(from)) {
                    if (seen == line) {
                        return true;
                    }
                }
                return false;
            },
            within);
    }

    // The pointer's position now, as "X Y".
    std::string position() const {
        std::istringstream in(mServer.run("xdotool getmouselocation").output);
        std::string x;
        std::string y;
        in >> x >> y;
        return x.substr(x.find(':') + 1) + " " + y.substr(y.find(':') + 1);
    }

    // The buttons the test pointer holds down now ("1", "3"...), from the state of the server's test device.
    std::vector<std::string> buttonsDown() const {
        std::vector<std::string> down;
        std::istringstream in(mServer.run("xinput query-state 'Virtual core XTEST pointer'").output);
        for (std::string line; std::getline(in, line);) {
            const size_t open = line.find("button[");
            if (open != std::string::npos && line.find("]=down") != std::string::npos) {
                down.push_back(line.substr(open + 7, line.find(']') - open - 7));
            }
        }
        return down;
    }

    std::string log() const { return readFile(mDir / "xi2.log"); }

private:
    static std::string whole(const std::string& number) { return number.substr(0, number.find('.')); }

    const XServer& mServer;
    TempDir mDir;
    ChildProcess mWatcher;
};

} // namespace testsupport

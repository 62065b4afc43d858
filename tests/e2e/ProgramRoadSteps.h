#pragma once

// Steps the black-box roads of the shipped program share: where a person finds things in the main window, reading
// them from screenshots, and the way from a found receiver's row to a logged-in session.

#include "tests/support/ProgramRoad.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace programroad {

using testsupport::ProgramRoad;

// Where a person finds things in the main window (400 by 640), from its top left corner: the list's first row and
// its Connect button, the first control panel's name, its Play, sound and remote-view buttons, and the
// dialogs over the middle.
struct Area {
    int x, y, width, height;
};
constexpr Area kFirstRow{0, 131, 400, 44};
constexpr int kRowConnectX = 340;
constexpr int kRowY = 153;
constexpr Area kFirstPanelName{0, 53, 400, 50};
// The first panel's state ("Connected", "Projecting") beside its name.
constexpr Area kFirstPanelState{220, 55, 180, 45};
constexpr int kPlayX = 26;
constexpr int kMuteX = 106;
constexpr int kRemoteViewX = 186;
constexpr int kPanelButtonsY = 131;
constexpr Area kDialog{0, 180, 400, 300};

inline std::optional<std::string> readText(ProgramRoad& road, const std::string& text, const Area& area,
                                           std::chrono::seconds within = std::chrono::seconds(30)) {
    return road.waitForText(text, area.x, area.y, area.width, area.height, within);
}

using testsupport::words;

// Waits for the receiver's row in the list, as it stays (ProgramRoad::waitForReceiverFound).
inline std::optional<std::string> findRow(ProgramRoad& road, const std::string& name,
                                          std::chrono::seconds within = std::chrono::seconds(60)) {
    if (!road.waitForReceiverFound(within)) {
        return std::nullopt;
    }
    return readText(road, name, kFirstRow, within);
}

// From the receiver's row in the list to its panel: Connect, the code typed into the login dialog. The receiver's
// number for this sender (its client id in the receiver's events), or empty when the road failed (with the reason
// recorded as a test failure).
inline std::string logIn(ProgramRoad& road, const std::string& name, const std::string& code) {
    if (!findRow(road, name)) {
        ADD_FAILURE() << "no row for " << name << ": " << road.lastReading() << road.programOutput()
                      << "(its log: " << road.keepProgramLog() << ")";
        return {};
    }
    road.click(kRowConnectX, kRowY);
    if (!readText(road, "login code", kDialog)) {
        ADD_FAILURE() << "no login dialog: " << road.lastReading() << road.programOutput();
        return {};
    }
    road.type(code);
    road.key("Return");
    const auto login = road.receiver().waitEvent("login ");
    if (!login || !readText(road, name, kFirstPanelName)) {
        ADD_FAILURE() << "not logged in: " << testing::PrintToString(road.receiver().events()) << road.lastReading();
        return {};
    }
    return words(*login).at(1);
}

// The program's other visible window of that width (a window it opened after the main one), or empty.
inline std::string otherWindow(ProgramRoad& road, int width) {
    const std::string ids =
        road.x()
            .run(ProgramRoad::kTimeout + "xdotool search --onlyvisible --pid " + std::to_string(road.programPid()))
            .output;
    std::istringstream lines(ids);
    for (std::string id; lines >> id;) {
        if (id == road.window()) {
            continue;
        }
        const std::string geometry =
            road.x().run(ProgramRoad::kTimeout + "xdotool getwindowgeometry --shell " + id).output;
        if (geometry.find("WIDTH=" + std::to_string(width) + "\n") != std::string::npos) {
            return id;
        }
    }
    return {};
}

// How far two pictures of the same thing lie apart, from 0 to 1 (ImageMagick's mean absolute error, normalised);
// 1 when either cannot be read.
inline double difference(const std::string& a, const std::string& b) {
    const std::string text = testsupport::run(ProgramRoad::kTimeout + "compare -metric MAE " + testsupport::quote(a) +
                                              " " + testsupport::quote(b) + " null: 2>&1")
                                 .output;
    const size_t open = text.find('(');
    double value = 1;
    if (open == std::string::npos || std::sscanf(text.c_str() + open + 1, "%lf", &value) != 1) {
        return 1;
    }
    return value;
}

} // namespace programroad

// test-labels: e2e gui
// The program's own icon, seen from outside: the real nimbra's main window, and the settings window it opens (ctrl+,),
// carry it in _NET_WM_ICON at the sizes desktops show (16 to 128 pixels), each drawn as the icon's SVG says: the blue
// ground inside transparent corners, the white screen and the white dot it sends from. (The desktop entry that names
// the same drawing is checked where scripts/setup installs it, in QuickJoinDocumentsTest.)

#include "tests/support/ProgramRoad.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testsupport::hangBound;
using testsupport::ProgramRoad;

// One picture of _NET_WM_ICON: its side and its pixels as ARGB, row by row.
struct IconPicture {
    int side = 0;
    std::vector<uint32_t> argb;
    uint32_t at(int x, int y) const { return argb[static_cast<size_t>(y * side + x)]; }
};

// The pictures of a window's _NET_WM_ICON (width, height, then width × height ARGB values, again for each size),
// by side; a picture that is not square or not whole ends the reading.
std::map<int, IconPicture> windowIcons(ProgramRoad& road, const std::string& window) {
    std::string text = road.x().run(ProgramRoad::kTimeout + "xprop -id " + window + " -notype 32c _NET_WM_ICON").output;
    const size_t equals = text.find('=');
    std::map<int, IconPicture> icons;
    if (equals == std::string::npos) {
        return icons;
    }
    for (char& c : text) {
        c = c == ',' ? ' ' : c;
    }
    std::istringstream values(text.substr(equals + 1));
    std::vector<uint32_t> numbers;
    for (uint64_t value = 0; values >> value;) {
        numbers.push_back(static_cast<uint32_t>(value));
    }
    for (size_t at = 0; at + 2 <= numbers.size();) {
        const uint32_t width = numbers[at];
        const uint32_t height = numbers[at + 1];
        if (width != height || width == 0 || at + 2 + width * height > numbers.size()) {
            break;
        }
        IconPicture picture{static_cast<int>(width),
                            {numbers.begin() + static_cast<std::ptrdiff_t>(at + 2),
                             numbers.begin() + static_cast<std::ptrdiff_t>(at + 2 + width * height)}};
        icons[picture.side] = std::move(picture);
        at += 2 + width * height;
    }
    return icons;
}

// Keeps the picture as a PNG of the artifacts (a PAM file converted by ImageMagick), to look at.
void keep(ProgramRoad& road, const IconPicture& picture, const std::string& name) {
    std::string pam = "P7\nWIDTH " + std::to_string(picture.side) + "\nHEIGHT " + std::to_string(picture.side) +
                      "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    for (const uint32_t pixel : picture.argb) {
        pam += {static_cast<char>(pixel >> 16), static_cast<char>(pixel >> 8), static_cast<char>(pixel),
                static_cast<char>(pixel >> 24)};
    }
    const std::string path = road.artifacts() + "/" + name;
    testsupport::writeFile(path + ".pam", pam);
    testsupport::run("convert " + testsupport::quote(path + ".pam") + " " + testsupport::quote(path + ".png"));
}

int alpha(uint32_t pixel) {
    return static_cast<int>(pixel >> 24);
}
int red(uint32_t pixel) {
    return static_cast<int>((pixel >> 16) & 0xff);
}
int green(uint32_t pixel) {
    return static_cast<int>((pixel >> 8) & 0xff);
}
int blue(uint32_t pixel) {
    return static_cast<int>(pixel & 0xff);
}

// The window's icon at every size desktops show, each the drawing: transparent corners, a blue ground (blue well
// above red), the white screen's left edge and the white dot in the middle of its lower half.
void expectTheIcon(ProgramRoad& road, const std::string& window, const std::string& name) {
    const std::map<int, IconPicture> icons = windowIcons(road, window);
    std::set<int> sides;
    for (const auto& [side, picture] : icons) {
        sides.insert(side);
    }
    // Qt's X11 platform hands the window manager the sizes up to 128 pixels.
    EXPECT_EQ(sides, (std::set<int>{16, 24, 32, 48, 64, 128})) << name;
    for (const auto& entry : icons) {
        const IconPicture& picture = entry.second;
        const int side = picture.side;
        SCOPED_TRACE(name + " " + std::to_string(side));
        const auto point = [&](int x, int y) { return picture.at(x * side / 256, y * side / 256); };
        EXPECT_EQ(alpha(point(0, 0)), 0);
        EXPECT_EQ(alpha(point(255, 255)), 0);
        const uint32_t ground = point(128, 30);
        EXPECT_EQ(alpha(ground), 255);
        EXPECT_GT(blue(ground), red(ground) + 80);
        if (side >= 32) {
            for (const uint32_t white : {point(42, 116), point(128, 150)}) {
                EXPECT_GT(red(white), 200);
                EXPECT_GT(green(white), 200);
                EXPECT_GT(blue(white), 200);
            }
        }
    }
    if (!icons.empty()) {
        keep(road, icons.rbegin()->second, name + "-icon");
    }
}

TEST(ProgramIconRoadTest, TheWindowsCarryTheProgramsIcon) {
    ProgramRoad road("icon");
    ASSERT_TRUE(road.ready()) << road.error();
    ASSERT_TRUE(road.startProgram()) << road.programOutput();
    expectTheIcon(road, road.window(), "main");

    // The settings window, a window of its own, carries the same icon.
    const auto programWindows = [&] {
        std::set<std::string> windows;
        std::istringstream found(road.x()
                                     .run(ProgramRoad::kTimeout + "xdotool search --onlyvisible --pid " +
                                          std::to_string(road.programPid()) + " 2>/dev/null")
                                     .output);
        for (std::string window; std::getline(found, window);) {
            windows.insert(window);
        }
        return windows;
    };
    const std::set<std::string> before = programWindows();
    road.key("ctrl+comma");
    std::string settings;
    ASSERT_TRUE(testsupport::eventually(
        [&] {
            for (const std::string& window : programWindows()) {
                if (before.count(window) == 0 && window != road.window()) {
                    settings = window;
                }
            }
            return !settings.empty();
        },
        hangBound(20s)));
    expectTheIcon(road, settings, "settings");
    road.screenshotScreen("settings-open");
    road.stopProgram();
}

} // namespace

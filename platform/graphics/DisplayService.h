#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Geometry.h"

namespace platform {

// One display: a monitor of the X screen as RandR 1.5 lists it.
struct Display {
    // The atom of the monitor's name: stable while the X server runs, and never below
    // DisplayService::kMinimumDisplayId, so an identifier cannot be taken for a position in a list.
    uint32_t id = 0;
    // The monitor's name ("DP-1", "screen"); comes from the X server: data, never a format.
    std::string name;
    bool primary = false;
    // In the X screen's coordinates (origin top left, y downward, the space window positions use), in pixels,
    // which are also points: X11 has no scale factor.
    Rect bounds;
};

// A display's current mode: its size in pixels and in points (equal on X11).
struct DisplayMode {
    int32_t pixelWidth = 0;
    int32_t pixelHeight = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// The displays of the X server that $DISPLAY names, from RandR 1.5 monitors (the active ones). Every call asks the
// server afresh, so it follows monitors that come and go and the $DISPLAY of the moment.
class DisplayService {
public:
    static constexpr size_t kMaxDisplays = 32;
    // Atoms of interned names start above the 68 the protocol predefines.
    static constexpr uint32_t kMinimumDisplayId = 32;

    // The online displays in the server's order, at most kMaxDisplays. False, with the list empty, when the
    // server cannot be asked: no display to connect to, or no RandR 1.5.
    static bool onlineDisplays(std::vector<Display>& displays);
    // The main display: the primary monitor, else the first one listed; 0 when there is none or no server.
    static uint32_t mainDisplayId();
    // The current mode of an online display; none for an unknown identifier or without a server.
    static std::optional<DisplayMode> currentMode(uint32_t displayId);
    // The bounds of an online display; none for an unknown identifier or without a server.
    static std::optional<Rect> bounds(uint32_t displayId);

    // For tests only: the displays to report in place of the server's (the test X server cannot show two
    // monitors); none returns to asking the server.
    static void setDisplaysForTesting(std::optional<std::vector<Display>> displays);
    // The displays set for testing, if any: what a reader on a connection of its own must report instead.
    static std::optional<std::vector<Display>> displaysForTesting();
};

} // namespace platform

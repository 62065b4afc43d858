#pragma once

#include "platform/graphics/Geometry.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

// The main window's saved origin: "nimbra.pos" in the Documents folder, a JSON object with the integer members "x"
// and "y" in screen coordinates counted upward from the bottom. The application writes it when the main window
// closes, so the window comes back where the user left it; a user may write it too.
class WindowPosition {
public:
    static constexpr const char* kFileName = "nimbra.pos";
    static constexpr size_t kMaxFileSize = 65536;

    // Moves the application's first window so that its origin lies at the point, keeping its size, and redraws it;
    // false when the application has no window. The windows install it (and flip y to their own coordinates).
    using Mover = std::function<bool(platform::Point origin)>;
    static void setMover(Mover mover);
    // Through the installed mover; false without one.
    static bool move(platform::Point origin);

    // The origin read at start-up: empty without a Documents folder, without the file or with an empty one, for a
    // text that is not well-formed JSON, and unless both "x" and "y" are numbers.
    static std::optional<platform::Point> readAtStartup(const std::string& documents);
    // The origin read once launching has finished: the file's bytes are taken as ISO Latin-1 text, and a missing
    // "x" or "y" counts as 0. Empty without the file or for a text that is not a JSON object.
    static std::optional<platform::Point> readWhenLaunched(const std::string& documents);
    // Writes the origin, rounded to whole points, in one step; false without a Documents folder or when the file
    // cannot be written.
    static bool write(const std::string& documents, platform::Point origin);
};

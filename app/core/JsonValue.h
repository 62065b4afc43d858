#pragma once

#include "platform/foundation/Value.h"

#include <optional>
#include <string_view>

// Reads the JSON texts of the application's own files (the diagnostic configuration, the favourites, the window
// position) into typed values: objects become dictionaries, arrays arrays, integers signed (unsigned above the
// signed range), other numbers doubles, and null a null value.
class JsonValue {
public:
    // Nesting deeper than this is refused, so that the values stay shallow to walk.
    static constexpr int kMaxDepth = 64;

    // The value of a JSON text whose top is an object or an array, given as well-formed UTF-8 with nothing but
    // blanks after it; empty for anything else.
    static std::optional<platform::Value> parse(std::string_view text);
};

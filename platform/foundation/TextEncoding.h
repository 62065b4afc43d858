#pragma once

#include <string>
#include <string_view>

namespace platform {

// Checks and conversions of text encodings for texts that arrive as bytes.
class TextEncoding {
public:
    // Whether the bytes are well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
    static bool isValidUtf8(std::string_view bytes);
    // Each byte read as an ISO Latin-1 character, written as UTF-8.
    static std::string latin1ToUtf8(std::string_view bytes);
};

} // namespace platform

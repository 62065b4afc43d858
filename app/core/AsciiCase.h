#pragma once

#include <algorithm>
#include <string_view>

// Comparisons of receiver UIDs, names and addresses without regard to letter case: ASCII letters only, byte by byte
// on the UTF-8 texts, so every other character compares as it is.
namespace AsciiCase {

inline unsigned char fold(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

inline bool equal(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return fold(x) == fold(y); });
}

// Whether a comes before b.
inline bool less(std::string_view a, std::string_view b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return fold(x) < fold(y); });
}

} // namespace AsciiCase

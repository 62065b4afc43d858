#include "source/Utils/PeerText.h"

#include <cstdint>

namespace PLX {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
    char32_t codePoint = kReplacement;
    std::size_t length = 1; // bytes taken; a broken sequence takes its longest valid start
};

bool inRange(unsigned char byte, unsigned char low, unsigned char high) {
    return byte >= low && byte <= high;
}

// One character at the start of the text, by the rules of well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
Decoded decode(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) {
        return {lead, 1};
    }
    std::size_t count = 0;
    char32_t value = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (inRange(lead, 0xC2, 0xDF)) {
        count = 1;
        value = lead & 0x1F;
    } else if (inRange(lead, 0xE0, 0xEF)) {
        count = 2;
        value = lead & 0x0F;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (inRange(lead, 0xF0, 0xF4)) {
        count = 3;
        value = lead & 0x07;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {};
    }
    std::size_t taken = 1;
    for (std::size_t i = 0; i < count; ++i) {
        if (taken >= text.size()) {
            return {kReplacement, taken};
        }
        const auto next = static_cast<unsigned char>(text[taken]);
        // Only the second byte has a narrower range; the others are plain continuation bytes.
        if (!inRange(next, i == 0 ? low : 0x80, i == 0 ? high : 0xBF)) {
            return {kReplacement, taken};
        }
        value = (value << 6) | (next & 0x3F);
        ++taken;
    }
    return {value, taken};
}

bool dropped(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::size_t utf8Length(char32_t c) {
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

} // namespace

std::string cleanPeerText(std::string_view text, std::size_t maxBytes) {
    std::string out;
    out.reserve(text.size() < maxBytes ? text.size() : maxBytes);
    for (std::size_t at = 0; at < text.size();) {
        const Decoded character = decode(text.substr(at));
        at += character.length;
        if (dropped(character.codePoint)) {
            continue;
        }
        if (out.size() + utf8Length(character.codePoint) > maxBytes) {
            break;
        }
        appendUtf8(out, character.codePoint);
    }
    return out;
}

void copyPeerText(char* field, std::size_t size, std::string_view text) {
    if (size == 0) {
        return;
    }
    const std::string clean = cleanPeerText(text, size - 1);
    clean.copy(field, clean.size());
    field[clean.size()] = '\0';
}

std::size_t utf8Prefix(std::string_view text, std::size_t maxBytes) {
    std::size_t length = 0;
    while (length < text.size()) {
        const std::size_t next = length + decode(text.substr(length)).length;
        if (next > maxBytes) {
            break;
        }
        length = next;
    }
    return length;
}

} // namespace PLX

#pragma once

#include <cstddef>
#include <cstring>
#include <string>

namespace PLX {

// Copies a text into a fixed-size field, cut to the field and always terminated; null counts as empty.
inline void copyText(char* field, std::size_t size, const char* text) {
    if (size == 0) {
        return;
    }
    const std::size_t length = text == nullptr ? 0 : strnlen(text, size - 1);
    if (length > 0) {
        std::memcpy(field, text, length);
    }
    field[length] = '\0';
}

template <std::size_t N> void copyText(char (&field)[N], const char* text) {
    copyText(field, N, text);
}

template <std::size_t N> void copyText(char (&field)[N], const std::string& text) {
    copyText(field, N, text.c_str());
}

// True when the field differs from the text as the field would hold it.
template <std::size_t N> bool differsFrom(const char (&field)[N], const char* text) {
    return std::strncmp(field, text == nullptr ? "" : text, N - 1) != 0;
}

} // namespace PLX

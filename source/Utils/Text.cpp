#include "source/Utils/Text.h"

#include "source/Utils/ErrorCode.h"

#include <cstdio>
#include <cstring>

namespace PLX {

namespace {

constexpr char kBlank = ' ';
// One line of at most 4094 characters, its line feed and the terminator.
constexpr int kPromptBufferSize = 4096;

bool validSearch(const char* data, int length, int start) {
    return data != nullptr && length > 0 && start >= 0;
}

} // namespace

std::string trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(kBlank);
    if (first == std::string::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of(kBlank);
    return text.substr(first, last - first + 1);
}

std::vector<std::string> split(const std::string& text, char delimiter) {
    std::vector<std::string> pieces;
    const std::string whole = trim(text);
    std::size_t begin = 0;
    while (begin < whole.size()) {
        std::size_t end = whole.find(delimiter, begin);
        if (end == std::string::npos) {
            end = whole.size();
        }
        std::string piece = trim(whole.substr(begin, end - begin));
        if (!piece.empty()) {
            pieces.push_back(std::move(piece));
        }
        begin = end + 1;
    }
    return pieces;
}

char* rightTrim(char* text) {
    if (text == nullptr) {
        return nullptr;
    }
    std::size_t length = std::strlen(text);
    while (length > 0 && text[length - 1] == kBlank) {
        text[--length] = '\0';
    }
    return text;
}

const char* skipLeadingSpaces(const char* text) {
    if (text == nullptr) {
        return nullptr;
    }
    while (*text == kBlank) {
        ++text;
    }
    return text;
}

char* trimCString(char* text) {
    if (text == nullptr) {
        return nullptr;
    }
    rightTrim(text);
    while (*text == kBlank) {
        ++text;
    }
    return text;
}

std::string prompt(const char* text) {
    if (text != nullptr) {
        std::fputs(text, stdout);
        std::fflush(stdout);
    }
    char line[kPromptBufferSize] = {};
    if (std::fgets(line, kPromptBufferSize - 1, stdin) == nullptr) {
        return {};
    }
    std::size_t length = std::strlen(line);
    if (length > 0 && line[length - 1] == '\n') {
        line[--length] = '\0';
        if (length > 0 && line[length - 1] == '\r') {
            line[--length] = '\0';
        }
    }
    return trim(line);
}

int findCRLF(const char* data, int length, int start) {
    if (!validSearch(data, length, start)) {
        return eErrorCodeInvalid;
    }
    for (int i = start; i + 1 < length; ++i) {
        if (data[i] == '\r' && data[i + 1] == '\n') {
            return i;
        }
    }
    return eErrorCodeNotExist;
}

int findByte(char byte, const char* data, int length, int start) {
    if (!validSearch(data, length, start)) {
        return eErrorCodeInvalid;
    }
    for (int i = start; i < length; ++i) {
        if (data[i] == byte) {
            return i;
        }
    }
    return eErrorCodeNotExist;
}

} // namespace PLX

#include "source/Utils/HexDump.h"

#include <cstdio>
#include <mutex>
#include <syslog.h>

namespace PLX {

namespace {

constexpr int kBytesPerLine = 16;
constexpr int kBytesPerHalf = 8;
constexpr std::size_t kHexColumnsWidth = 60;

std::mutex gDumpMutex;

char printable(uint8_t byte) {
    return byte >= 0x20 && byte <= 0x7E ? static_cast<char>(byte) : '.';
}

} // namespace

std::vector<std::string> hexDumpLines(const uint8_t* data, int length, uint32_t baseOffset) {
    std::vector<std::string> lines;
    if (data == nullptr) {
        return lines;
    }
    for (int offset = 0; offset < length; offset += kBytesPerLine) {
        const int count = length - offset < kBytesPerLine ? length - offset : kBytesPerLine;
        const uint32_t position = baseOffset + static_cast<uint32_t>(offset);
        char text[16];
        std::snprintf(text, sizeof(text), "[%04X:%04X] ", position >> 16, position & 0xFFFF);
        std::string line = text;
        for (int k = 0; k < count; ++k) {
            const int i = offset + k;
            const bool dash = i % kBytesPerLine == kBytesPerHalf - 1 && i + 1 < length;
            std::snprintf(text, sizeof(text), dash ? "%02X-" : "%02X ", data[i]);
            line += text;
        }
        line.resize(kHexColumnsWidth, ' ');
        line += '|';
        for (int k = 0; k < count; ++k) {
            if (k == kBytesPerHalf) {
                line += ' ';
            }
            line += printable(data[offset + k]);
        }
        line += '|';
        lines.push_back(std::move(line));
    }
    return lines;
}

void hexDumpToSyslog(const uint8_t* data, int length, uint32_t baseOffset) {
    const std::vector<std::string> lines = hexDumpLines(data, length, baseOffset);
    std::lock_guard<std::mutex> lock(gDumpMutex);
    syslog(LOG_INFO, "HEX DUMP:\n");
    for (const std::string& line : lines) {
        syslog(LOG_INFO, "%s\n", line.c_str());
    }
}

} // namespace PLX

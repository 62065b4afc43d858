#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace PLX {

// The lines of a hex dump, 16 bytes each: "[HHHH:LLLL] " (high and low half of baseOffset plus the line's offset),
// the bytes as "%02X " with a dash after the eighth when more follow, blanks up to column 60, then the printable
// characters between bars. No line ends.
std::vector<std::string> hexDumpLines(const uint8_t* data, int length, uint32_t baseOffset);

// Writes "HEX DUMP:" and the lines to the system log at informational priority; two dumps never interleave.
void hexDumpToSyslog(const uint8_t* data, int length, uint32_t baseOffset);

} // namespace PLX

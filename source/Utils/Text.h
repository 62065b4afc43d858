#pragma once

#include <string>
#include <vector>

namespace PLX {

// Blank means the space character only: tabs and line ends are kept, because the discovery parsers rely on them.
std::string trim(const std::string& text);

// Cuts the trimmed text at every delimiter and keeps the trimmed, non-empty pieces in order.
std::vector<std::string> split(const std::string& text, char delimiter);

// Cuts trailing blanks in place and returns the first non-blank character (null for null).
char* trimCString(char* text);
// Cuts trailing blanks in place and returns its argument.
char* rightTrim(char* text);
const char* skipLeadingSpaces(const char* text);

// Writes the text to standard output, reads one line (at most 4094 characters) and returns it trimmed, without the
// line end; empty at the end of input. For console test drivers only.
std::string prompt(const char* text);

// Index of the first carriage return at or after start that a line feed follows inside the data;
// eErrorCodeInvalid when length <= 0 (or data is null, or start is negative), eErrorCodeNotExist when none.
int findCRLF(const char* data, int length, int start);
// Index of the first occurrence of the byte at or after start; the same codes as findCRLF.
int findByte(char byte, const char* data, int length, int start);

} // namespace PLX

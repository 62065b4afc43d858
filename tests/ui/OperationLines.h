#pragma once

// The operation lines of the process's log, as an outside reader finds them among the deciphered lines.

#include <string>
#include <vector>

namespace uitest {

// The texts of the log's lines for the operation ("" for a line without one), in the order written.
inline std::vector<std::string> operationTexts(const std::vector<std::string>& lines, const std::string& operation) {
    const std::string marker = " OP " + operation;
    std::vector<std::string> texts;
    for (std::string line : lines) {
        const size_t at = line.find(marker);
        if (at == std::string::npos ||
            (line.size() > at + marker.size() && line[at + marker.size()] != ' ' && line[at + marker.size()] != '\n')) {
            continue;
        }
        line = line.substr(at + marker.size());
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.pop_back();
        }
        texts.push_back(line.empty() ? line : line.substr(1));
    }
    return texts;
}

} // namespace uitest

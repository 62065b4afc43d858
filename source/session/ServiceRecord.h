#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace PLX {

// What discovery reports about one receiver: its name, how to reach it, and a TXT map of its details.
struct ServiceRecord {
    std::string name;
    int32_t index = -1;
    std::string kind;
    std::string host;
    uint16_t port = 0;
    std::map<std::string, std::string> txt;
};

} // namespace PLX

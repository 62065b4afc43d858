#pragma once

// The test receiver's video dump read from outside: the dump of one stream ("video-CID-SID.h264") and the index it
// writes beside it ("video-CID-SID.frames", one "time key length" line a frame).

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "tests/support/Shell.h"

namespace testsupport {

// The first file of the folder whose name matches; empty when none does.
inline std::string findFile(const std::string& folder, const std::regex& pattern) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (std::regex_match(entry.path().filename().string(), pattern)) {
            return entry.path();
        }
    }
    return {};
}

// The frame index the receiver writes beside a video dump.
inline std::string indexOf(const std::string& dump) {
    return dump.substr(0, dump.size() - std::string(".h264").size()) + ".frames";
}

// The complete frames the receiver has indexed so far, copied to `path`: the dump may end in a frame still being
// written. How many frames were copied; 0 when the dump is shorter than its index says.
inline size_t copyIndexedFrames(const std::string& dump, const std::string& index, const std::string& path) {
    std::ifstream lines(index);
    size_t frames = 0;
    size_t bytes = 0;
    uint64_t time = 0;
    int key = 0;
    size_t length = 0;
    while (lines >> time >> key >> length) {
        ++frames;
        bytes += length;
    }
    std::string data = readFile(dump);
    if (data.size() < bytes) {
        return 0;
    }
    data.resize(bytes);
    std::ofstream(path, std::ios::binary) << data;
    return frames;
}

} // namespace testsupport

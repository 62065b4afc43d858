#pragma once

// The test receiver's video dump read from outside: the dump of one stream ("video-CID-SID.h264") and the index it
// writes beside it ("video-CID-SID.frames", one "time key length" line a frame).

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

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

// One frame of an Annex B file as ffprobe reads it.
struct ProbedFrame {
    int width = 0;
    int height = 0;
    bool key = false;
};

// Every frame of an Annex B file as ffprobe reads it.
inline std::vector<ProbedFrame> probeFrames(const std::string& path) {
    const auto probe =
        run("ffprobe -v error -f h264 -show_entries frame=width,height,key_frame -of csv=p=0 " + quote(path));
    std::vector<ProbedFrame> frames;
    std::istringstream lines(probe.output);
    std::string line;
    while (std::getline(lines, line)) {
        ProbedFrame frame;
        int key = 0;
        if (std::sscanf(line.c_str(), "%d,%d,%d", &key, &frame.width, &frame.height) == 3) {
            frame.key = key == 1;
            frames.push_back(frame);
        }
    }
    return frames;
}

// The runs of one size in the order they came, as "WIDTHxHEIGHT"; each run's first frame is reported to `opensRun`
// (whether it is a key frame, and the run's name).
template <typename OpensRun>
std::vector<std::string> sizeRuns(const std::vector<ProbedFrame>& frames, OpensRun opensRun) {
    std::vector<std::string> runs;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (i == 0 || frames[i].width != frames[i - 1].width || frames[i].height != frames[i - 1].height) {
            runs.push_back(std::to_string(frames[i].width) + "x" + std::to_string(frames[i].height));
            opensRun(i, frames[i].key, runs.back());
        }
    }
    return runs;
}

} // namespace testsupport

#pragma once

// Helpers for the H.264 tests: start codes and NAL types of Annex B bytes, pictures and streams made by ffmpeg, and
// the lines the logger wrote.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/media/VideoEncoderConfig.h"
#include "platform/codec/PixelBuffer.h"
#include "source/Utils/Logger.h"
#include "tests/support/Shell.h"

namespace h264test {

struct Frame {
    std::vector<uint8_t> bytes;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t flags = 0;
    uint64_t timestamp = 0;
};

// An encoder whose handler keeps every frame.
struct Recorder {
    std::vector<Frame> frames;

    media::VideoEncoderConfig config(int32_t width, int32_t height, uint32_t pixelFormat, int32_t bitRate) {
        media::VideoEncoderConfig config;
        config.width = width;
        config.height = height;
        config.pixelFormat = pixelFormat;
        config.profileLevel = 2;
        config.keyFrameInterval = 30;
        config.expectedFrameRate = 30;
        config.bitRate = bitRate;
        config.frameBufferSize = 2097152;
        config.handler = [this](const uint8_t* data, int32_t size, int32_t width, int32_t height, uint32_t flags,
                                uint64_t timestamp) {
            frames.push_back({std::vector<uint8_t>(data, data + size), width, height, flags, timestamp});
        };
        return config;
    }

    std::string write(const std::string& path) const {
        std::vector<uint8_t> stream;
        for (const Frame& frame : frames) {
            stream.insert(stream.end(), frame.bytes.begin(), frame.bytes.end());
        }
        testsupport::writeFile(path, stream.data(), stream.size());
        return path;
    }
};

struct Nal {
    size_t offset = 0;          // of the start code
    size_t startCodeLength = 0; // 3 or 4
    int type = -1;              // -1 when the bytes end behind the start code
};

// Every start code in order (a 00 00 01 with a zero in front counts as one 4-byte code), with its unit's type.
inline std::vector<Nal> scanNals(const uint8_t* bytes, size_t size) {
    std::vector<Nal> nals;
    for (size_t at = 0; at + 3 <= size; ++at) {
        if (bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 1) {
            const bool longCode = at > 0 && bytes[at - 1] == 0;
            nals.push_back({longCode ? at - 1 : at, longCode ? 4u : 3u, at + 3 < size ? bytes[at + 3] & 0x1F : -1});
            at += 2;
        }
    }
    return nals;
}

inline std::vector<Nal> scanNals(const std::vector<uint8_t>& bytes) {
    return scanNals(bytes.data(), bytes.size());
}

inline std::vector<int> nalTypes(const std::vector<uint8_t>& bytes) {
    std::vector<int> types;
    for (const Nal& nal : scanNals(bytes)) {
        types.push_back(nal.type);
    }
    return types;
}

// The same stream with every 3-byte start code written as a 4-byte one; a NAL unit never holds 00 00 01 itself.
inline std::vector<uint8_t> withLongStartCodes(const uint8_t* bytes, size_t size) {
    std::vector<uint8_t> out;
    out.reserve(size + size / 64);
    for (size_t at = 0; at < size; ++at) {
        if (at + 3 <= size && bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 1 &&
            (at == 0 || bytes[at - 1] != 0)) {
            out.push_back(0);
        }
        out.push_back(bytes[at]);
    }
    return out;
}

inline std::vector<uint8_t> readBytes(const std::string& path) {
    return testsupport::bytesOf(testsupport::readFile(path));
}

// Runs a command line; a failing command fails the test. Standard output, or with both standard error.
inline std::string sh(const std::string& command, bool withErrors = false) {
    const testsupport::CommandResult result = testsupport::run(command + (withErrors ? " 2>&1" : " 2>/dev/null"));
    EXPECT_EQ(result.exitCode, 0) << command << "\n" << result.output;
    return result.output;
}

// The values of "key=value" lines of ffprobe's default output for one key, in order.
inline std::vector<std::string> probeValues(const std::string& output, const std::string& key) {
    std::vector<std::string> values;
    size_t at = 0;
    while (at < output.size()) {
        size_t end = output.find('\n', at);
        if (end == std::string::npos) {
            end = output.size();
        }
        const std::string line = output.substr(at, end - at);
        if (line.rfind(key + "=", 0) == 0) {
            values.push_back(line.substr(key.size() + 1));
        }
        at = end + 1;
    }
    return values;
}

// Three access units of SMPTE bars (320 x 240, 4:3) from libx264 without B-frames, each with 4-byte start codes: the
// first holds the parameter sets and the key frame.
inline std::vector<std::vector<uint8_t>> barsClip(const testsupport::TempDir& dir) {
    const std::string path = dir / "bars.h264";
    sh("ffmpeg -v error -y -f lavfi -i smptebars=size=320x240:rate=10 -frames:v 3 -c:v libx264 -bf 0 -threads 1 " +
       testsupport::quote(path));
    const std::vector<uint8_t> bytes = readBytes(path);
    std::vector<std::vector<uint8_t>> units;
    size_t at = 0;
    for (const std::string& size : probeValues(
             sh("ffprobe -v error -show_entries packet=size -of default=nw=0 " + testsupport::quote(path)), "size")) {
        units.push_back(withLongStartCodes(bytes.data() + at, std::stoul(size)));
        at += std::stoul(size);
    }
    return units;
}

// Raw frames of ffmpeg's moving test picture, one file of `count` pictures back to back.
inline std::string makeTestFrames(const testsupport::TempDir& dir, const std::string& name, int width, int height,
                                  int count, const std::string& filters) {
    const std::string path = dir / name;
    sh("ffmpeg -v error -y -f lavfi -i testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) +
       ":rate=30 -frames:v " + std::to_string(count) + " -vf " + filters + " -f rawvideo " + testsupport::quote(path));
    return path;
}

// One picture of a raw frame file in our layout: 'BGRA' (4 bytes a pixel) or '420f' (NV12: luma, then chroma pairs).
inline std::shared_ptr<platform::codec::PixelBuffer>
pictureFromRaw(const std::vector<uint8_t>& raw, platform::codec::PixelFormat format, int width, int height, int index) {
    using platform::codec::PixelFormat;
    auto picture = platform::codec::PixelBuffer::create(format, width, height);
    const size_t w = static_cast<size_t>(width);
    const size_t h = static_cast<size_t>(height);
    if (format == PixelFormat::BiPlanar420FullRange) {
        const size_t frameSize = w * h * 3 / 2;
        const uint8_t* frame = raw.data() + frameSize * static_cast<size_t>(index);
        picture->copyIntoPlane(0, frame, w * h, w);
        picture->copyIntoPlane(1, frame + w * h, w * h / 2, w);
    } else {
        const size_t frameSize = w * h * 4;
        picture->copyIntoPlane(0, raw.data() + frameSize * static_cast<size_t>(index), frameSize, w * 4);
    }
    return picture;
}

// The process's logger writing into a private folder, in the clear and without echo, for as long as this lives.
class LoggedLines {
public:
    explicit LoggedLines(int level = PLX::Logger::kLevelInfo) {
        PLX::Logger::getInstance().open(kName, (mDir.path() + "/").c_str(), nullptr, 0, level, 0);
    }
    ~LoggedLines() { PLX::Logger::getInstance().close(); }
    LoggedLines(const LoggedLines&) = delete;
    LoggedLines& operator=(const LoggedLines&) = delete;

    // The texts of the records written with log() so far, each as "<level letter> <text>".
    std::vector<std::string> lines() const {
        const std::string file = testsupport::readFile(mDir / (std::string(kName) + ".0.last.log"));
        std::vector<std::string> lines;
        for (size_t at = 0; at + 2 <= file.size();) {
            const size_t length = (static_cast<uint8_t>(file[at]) << 8) | static_cast<uint8_t>(file[at + 1]);
            std::string line = file.substr(at + 2, length);
            at += 2 + length;
            const size_t category = line.find(" NR ");
            if (category == std::string::npos || category < 2) {
                continue;
            }
            if (!line.empty() && line.back() == '\n') {
                line.pop_back();
            }
            lines.push_back(line.substr(category - 1, 1) + " " + line.substr(category + 4));
        }
        return lines;
    }

    size_t count(const std::string& line) const {
        const std::vector<std::string> logged = lines();
        return static_cast<size_t>(std::count(logged.begin(), logged.end(), line));
    }
    bool contains(const std::string& line) const { return count(line) > 0; }

private:
    static constexpr const char* kName = "H264Test";
    testsupport::TempDir mDir;
};

} // namespace h264test

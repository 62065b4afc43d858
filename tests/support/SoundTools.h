#pragma once

// Sound for tests against a private PulseServer: tones made by sox, played by paplay in a process of its own, and
// where the server says each playing stream goes.

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/PulseServer.h"
#include "tests/support/Shell.h"
#include "tests/support/XServer.h"

namespace testsupport {

// A sine tone as a WAVE file (signed 16-bit), made by sox. false when sox fails.
inline bool makeTone(const std::string& path, int frequency, double seconds, int sampleRate = 44100, int channels = 2,
                     double gain = 0.5) {
    const std::string command = "sox -n -r " + std::to_string(sampleRate) + " -c " + std::to_string(channels) +
                                " -b 16 " + quote(path) + " synth " + std::to_string(seconds) + " sine " +
                                std::to_string(frequency) + " vol " + std::to_string(gain) + " 2>&1";
    return run(command).exitCode == 0;
}

// paplay playing a file into the server (into `device`, pinning the stream there, when one is named); stopped and
// reaped at destruction.
class TonePlayer {
public:
    TonePlayer(const PulseServer& server, const std::string& file, const std::string& logPath,
               const std::string& device = {}) {
        std::vector<std::string> arguments = {"paplay"};
        if (!device.empty()) {
            arguments.push_back("--device=" + device);
        }
        arguments.push_back(file);
        const std::string socket = server.address();
        mPid = detail::spawnProgram(arguments, -1, logPath, {{"PULSE_SERVER", socket}});
    }
    ~TonePlayer() { detail::stopProgram(mPid, std::chrono::milliseconds(500)); }
    TonePlayer(const TonePlayer&) = delete;
    TonePlayer& operator=(const TonePlayer&) = delete;

    bool running() { return detail::programRunning(mPid); }

private:
    pid_t mPid = -1;
};

// Blocks of sound as a capturer hands them on, from any thread: their sizes and times, how many, and the sound
// itself from the first block that is not silent on.
class SoundBlocks {
public:
    void add(const uint8_t* data, size_t bytes, uint32_t frames, uint64_t time) {
        const auto arrived = static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count());
        std::lock_guard<std::mutex> lock(mMutex);
        mSizes.emplace_back(bytes, frames);
        mTimes.push_back(time);
        mArrivals.push_back(arrived);
        if (!mSound.empty() || std::any_of(data, data + bytes, [](uint8_t b) { return b != 0; })) {
            mSound.insert(mSound.end(), data, data + bytes);
        }
        mChanged.notify_all();
    }
    // Waits, with a bound that only catches a hang, until `bytes` of sound have arrived.
    bool waitForSound(size_t bytes) {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, std::chrono::seconds(20), [&] { return mSound.size() >= bytes; });
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mSizes.size();
    }
    // Bytes and frames of each block.
    std::vector<std::pair<size_t, uint32_t>> sizes() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mSizes;
    }
    std::vector<uint64_t> times() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mTimes;
    }
    // When each block reached the handler, on the steady clock.
    std::vector<uint64_t> arrivals() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mArrivals;
    }
    std::vector<uint8_t> sound() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mSound;
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<std::pair<size_t, uint32_t>> mSizes;
    std::vector<uint64_t> mTimes;
    std::vector<uint64_t> mArrivals;
    std::vector<uint8_t> mSound;
};

// pactl's answer without its line end.
inline std::string pactl(const PulseServer& server, const std::string& arguments) {
    std::string output = server.run("pactl " + arguments).output;
    while (!output.empty() && output.back() == '\n') {
        output.pop_back();
    }
    return output;
}

// Whether the server's default output and input are the devices named.
inline bool defaultsAre(const PulseServer& server, const std::string& sink, const std::string& source) {
    return pactl(server, "get-default-sink") == sink && pactl(server, "get-default-source") == source;
}

// The name of the sink each playing stream is on, by the stream's index.
inline std::map<int, std::string> streamSinks(const PulseServer& server) {
    std::map<int, std::string> sinkNames;
    std::istringstream sinks(server.run("pactl list short sinks").output);
    std::string line;
    while (std::getline(sinks, line)) {
        std::istringstream fields(line);
        int index = -1;
        std::string name;
        if (fields >> index >> name) {
            sinkNames[index] = name;
        }
    }
    std::map<int, std::string> result;
    std::istringstream streams(server.run("pactl list short sink-inputs").output);
    while (std::getline(streams, line)) {
        std::istringstream fields(line);
        int stream = -1;
        int sink = -1;
        if (fields >> stream >> sink) {
            result[stream] = sinkNames.count(sink) != 0 ? sinkNames[sink] : std::string();
        }
    }
    return result;
}

// What `sox <input> -n remix - stat` says of a recording: the rough frequency and the RMS amplitude (0 to 1) of its
// channels mixed to one, since stat reads interleaved channels as one signal.
struct SoxStat {
    double frequency = 0;
    double rms = 0;
};

inline SoxStat soxStat(const std::string& inputArguments) {
    const std::string text = run("sox " + inputArguments + " -n remix - stat 2>&1").output;
    auto valueAfter = [&](const std::string& label) {
        const size_t at = text.find(label);
        return at == std::string::npos ? 0.0 : std::stod(text.substr(text.find(':', at) + 1));
    };
    return SoxStat{valueAfter("Rough   frequency"), valueAfter("RMS     amplitude")};
}

// sox's input arguments for headerless signed little-endian PCM.
inline std::string rawSoundArguments(const std::string& path, int sampleRate, int channels, int bitsPerSample) {
    return "-t raw -r " + std::to_string(sampleRate) + " -e signed -b " + std::to_string(bitsPerSample) + " -c " +
           std::to_string(channels) + " " + quote(path);
}

// The steady middle of a recording: leading silence dropped, then an eighth off each end, where a tone ramps up or
// a recording was cut; whole frames only.
inline std::vector<uint8_t> steadyPart(const std::vector<uint8_t>& bytes, size_t frameBytes) {
    size_t start = 0;
    while (start < bytes.size() && bytes[start] == 0) {
        ++start;
    }
    start -= start % frameBytes;
    const size_t frames = (bytes.size() - start) / frameBytes;
    const size_t edge = frames / 8;
    if (frames < 8) {
        return {};
    }
    return std::vector<uint8_t>(bytes.begin() + static_cast<long>(start + edge * frameBytes),
                                bytes.begin() + static_cast<long>(start + (frames - edge) * frameBytes));
}

inline double decibels(double ratio) {
    return 20.0 * std::log10(ratio);
}

} // namespace testsupport

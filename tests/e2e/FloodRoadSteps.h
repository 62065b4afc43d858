#pragma once

// What the flood roads share (FloodRoadTest, RemoteViewFloodRoadTest, TypedAddressRoadTest): the shipped program
// seen only from outside (ProgramRoad) against test_receiver, its log read back and compared before and after a
// flood, the figures recorded as properties of the test.

#include "tests/e2e/ProgramRoadSteps.h"
#include "tests/support/ProcessGauge.h"
#include "tests/support/ProgramRoad.h"
#include "tests/support/WindowHeartbeat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace floodroad {

using namespace std::chrono_literals;
using namespace programroad;
using testsupport::hangBound;
using testsupport::ProcessGauge;
using testsupport::ProgramRoad;
using Clock = std::chrono::steady_clock;

constexpr const char* kName = "Harbour Room";
constexpr const char* kCode = "4729";

// The first panel's Stop button beside Play, and the Disconnect switch at the right of its name row.
constexpr int kStopX = 66;
constexpr int kDisconnectX = 374;
constexpr int kDisconnectY = 78;

// The sizes of the stream on the road's 1024 x 768 screen: the whole screen when the receiver shows it full (layout
// position 2), its split size scaled to 720 lines in any other position.
constexpr const char* kFullSize = "1024x768";
constexpr const char* kSplitSize = "960x720";

// Bounds that only catch a hang, scaled in a sanitizer build.
constexpr auto kWindowAnswer = hangBound(100ms);
constexpr auto kUserRequest = hangBound(1000ms);
constexpr int64_t kMemoryAllowance = 64 * ProcessGauge::kMiB;
// The program's share of one processor once a flood has ended, measured over the second that begins 2 s after.
constexpr double kQuietShare = 0.05;

inline std::chrono::milliseconds since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// The program's log now, deciphered in this process (there are many lines after a flood).
inline std::vector<std::string> logNow(const ProgramRoad& road) {
    PLX::KeyMaterial material;
    if (material.load(road.keyConfiguration()) != 0) {
        return {};
    }
    return testsupport::logLines(road.home() + "/Documents", "NimbraClient", material.logKey());
}

// The log as it was after a flood, kept among the road's artifacts for a look afterwards.
inline void keepLog(const ProgramRoad& road, const std::string& name, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
    }
    testsupport::writeFile(road.artifacts() + "/" + name + ".txt", text);
}

// The lines of before that after no longer holds (each line counted as often as it occurs).
inline std::vector<std::string> lostLines(const std::vector<std::string>& before,
                                          const std::vector<std::string>& after) {
    std::map<std::string, int> left;
    for (const std::string& line : after) {
        ++left[line];
    }
    std::vector<std::string> lost;
    for (const std::string& line : before) {
        if (--left[line] < 0) {
            lost.push_back(line);
        }
    }
    return lost;
}

inline size_t countContaining(const std::vector<std::string>& lines, const std::string& text) {
    return static_cast<size_t>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
}

// How many repeats of the lines that hold the text the log's limits held back, as their count lines say
// ("... [REPEATED <n> MORE TIMES WITHIN <interval> MS]"; written once the interval is over or the log closes).
inline long heldRepeats(const std::vector<std::string>& lines, const std::string& text) {
    long total = 0;
    for (const std::string& line : lines) {
        const size_t at = line.find("[REPEATED ");
        if (at != std::string::npos && line.find(text) != std::string::npos) {
            total += std::stol(line.substr(at + 10));
        }
    }
    return total;
}

inline size_t lineCount(const std::string& path) {
    if (!std::filesystem::exists(path)) {
        return 0;
    }
    const std::string text = testsupport::readFile(path);
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

class FloodRoad : public testing::Test {
protected:
    // The receiver found, logged in to and projected to; the stream's receiver number in streamId.
    void connectAndPlay(ProgramRoad& road, std::vector<std::string> receiverOptions) {
        ASSERT_TRUE(road.ready()) << road.error();
        receiverOptions.insert(receiverOptions.end(), {"--code", kCode, "--name", kName});
        ASSERT_TRUE(road.startReceiver(receiverOptions)) << road.receiver().output();
        ASSERT_TRUE(road.announce(kName));
        ASSERT_TRUE(road.startProgram()) << road.programOutput();
        client = logIn(road, kName, kCode);
        ASSERT_FALSE(client.empty());
        play(road);
    }

    void play(ProgramRoad& road) {
        road.click(kPlayX, kPanelButtonsY);
        const auto opened = road.receiver().waitEvent("open-stream " + client, hangBound(30s));
        ASSERT_TRUE(opened) << testing::PrintToString(road.receiver().events());
        streamId = words(*opened).at(2);
        ASSERT_TRUE(road.receiver().waitEvent("stream-started " + client, hangBound(30s)))
            << testing::PrintToString(road.receiver().events());
        ASSERT_TRUE(road.receiver().waitEvent("video-config " + client, hangBound(30s)))
            << testing::PrintToString(road.receiver().events());
    }

    // Waits for the flood's end: its event's words (flood-ended KIND SENT MS RESULT).
    std::vector<std::string> floodEnded(ProgramRoad& road, size_t from, std::chrono::seconds within) {
        const auto ended = road.receiver().waitEvent("flood-ended", hangBound(within), from);
        EXPECT_TRUE(ended) << testing::PrintToString(road.receiver().events());
        return ended ? words(*ended) : std::vector<std::string>{};
    }

    uint32_t windowId(ProgramRoad& road) { return static_cast<uint32_t>(std::stoul(road.window())); }

    // The log lines from before a flood are all still there; the figures as properties.
    void expectLogKept(const char* flood, const std::vector<std::string>& before,
                       const std::vector<std::string>& after) {
        const std::vector<std::string> lost = lostLines(before, after);
        EXPECT_TRUE(lost.empty()) << flood << ": " << lost.size() << " of " << before.size()
                                  << " lines lost, the first: " << lost.front();
        RecordProperty(std::string(flood) + "_log_lines_before", static_cast<int>(before.size()));
        RecordProperty(std::string(flood) + "_log_lines_added", static_cast<int>(after.size() - before.size()));
    }

    void recordHeartbeat(const char* flood, const testsupport::WindowHeartbeat& heartbeat) {
        EXPECT_LT(heartbeat.longestAnswer(), kWindowAnswer) << flood;
        EXPECT_GT(heartbeat.beats(), 0) << flood;
        RecordProperty(std::string(flood) + "_longest_window_answer_ms",
                       static_cast<int>(heartbeat.longestAnswer().count()));
        RecordProperty(std::string(flood) + "_longest_window_wait_ms",
                       static_cast<int>(heartbeat.longestWait().count()));
        RecordProperty(std::string(flood) + "_window_beats", heartbeat.beats());
    }

    std::string client;
    std::string streamId;
};

} // namespace floodroad

// Lines someone outside can repeat at will go through a limit: the first of an interval is written, the repeats
// are counted, and one line carries the count once the interval is over. The uptime clock is moved by the test, so
// the intervals pass without waiting; the log file is read back as plain records.
#include "source/Utils/LogRateLimit.h"

#include "source/Utils/Clock.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"
#include "tests/support/Shell.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using PLX::Logger;
using PLX::LogRateLimit;

constexpr uint32_t kIntervalMs = 1000;

struct Written {
    std::vector<std::string> lines; // every record, without time stamp
    size_t occurrences = 0;         // the lines that name the text, each count line standing for its repeats
    size_t countLines = 0;
};

class LogRateLimitTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(Logger::getInstance().open("Limit", (mDir.path() + "/").c_str(), nullptr, 0, Logger::kLevelNotice, 0),
                  PLX::eErrorCodeSuccess);
    }
    void TearDown() override {
        Logger::getInstance().close();
        PLX::resetUptimeOffset();
    }

    // The records written so far, and what they say about the lines holding `text`.
    Written written(const std::string& text) {
        Written result;
        const std::string bytes = testsupport::readFile(mDir / "Limit.0.last.log");
        static const std::regex count(R"(\[REPEATED (\d+) MORE TIMES WITHIN (\d+) MS\]\n$)");
        for (size_t at = 0; at + 2 <= bytes.size();) {
            const size_t length = (static_cast<uint8_t>(bytes[at]) << 8) | static_cast<uint8_t>(bytes[at + 1]);
            std::string line = bytes.substr(at + 2, length);
            at += 2 + length;
            line = line.substr(std::min(line.size(), size_t{22})); // "YYYYMMDD HH:MM:SS.mmm "
            if (line.find(text) != std::string::npos) {
                std::smatch match;
                if (std::regex_search(line, match, count)) {
                    result.occurrences += std::stoul(match[1]);
                    ++result.countLines;
                    EXPECT_EQ(std::stoul(match[2]), kIntervalMs) << line;
                } else {
                    ++result.occurrences;
                }
            }
            result.lines.push_back(line);
        }
        return result;
    }

    testsupport::TempDir mDir;
};

// 5,000 announcements over ten seconds, as a flood of spoofed receivers sends them (500 at the start of each
// second, so that the real time the loop takes, which the clock also counts, cannot move a second's boundary): one
// line and one count per second, and together they account for every announcement.
TEST_F(LogRateLimitTest, AFloodWritesOneLineAndOneCountPerInterval) {
    LogRateLimit limit(kIntervalMs);
    for (int i = 0; i < 5000; ++i) {
        Logger::getInstance().logWarningLimited(limit, "DEVICE TABLE FULL, IGNORED: 02:00:00:00:%02X:%02X 192.0.2.2",
                                                (i >> 8) & 0xFF, i & 0xFF);
        if (i % 500 == 499) {
            PLX::advanceUptimeMs(kIntervalMs);
        }
    }
    Logger::getInstance().logWarning("something else");
    const Written flood = written("DEVICE TABLE FULL");
    EXPECT_EQ(flood.occurrences, 5000u);
    EXPECT_EQ(flood.countLines, 10u);
    EXPECT_EQ(flood.lines.size(), 1u + 20u + 1u) << "the banner, ten lines, ten counts and the other line";
    // The count names the last repeat held back.
    EXPECT_NE(flood.lines[flood.lines.size() - 2].find("02:00:00:00:13:87 192.0.2.2 [REPEATED 499 MORE TIMES"),
              std::string::npos)
        << flood.lines[flood.lines.size() - 2];
}

TEST_F(LogRateLimitTest, TheCountIsWrittenOnceTheIntervalIsOverWithWhateverTheLogWritesNext) {
    LogRateLimit limit(kIntervalMs);
    Logger& log = Logger::getInstance();
    log.logWarningLimited(limit, "queue full %d", 1);
    log.logWarningLimited(limit, "queue full %d", 2);
    log.logWarningLimited(limit, "queue full %d", 3);
    log.logWarning("unrelated, within the interval");
    PLX::advanceUptimeMs(kIntervalMs);
    log.logApi("unrelated, after the interval");
    // A repeat after the count opens a new interval and is written at once.
    log.logWarningLimited(limit, "queue full %d", 4);
    const std::vector<std::string> expected = {
        "N NR >>>>>>>>>> LOG BEGIN (PLX/2.6.1.0)<<<<<<<<<<\n",
        "W WN queue full 1\n",
        "W WN unrelated, within the interval\n",
        "W WN queue full 3 [REPEATED 2 MORE TIMES WITHIN 1000 MS]\n",
        "N CA unrelated, after the interval\n",
        "W WN queue full 4\n",
    };
    EXPECT_EQ(written("queue full").lines, expected);
}

TEST_F(LogRateLimitTest, ClosingTheLogWritesTheCountsStillHeld) {
    LogRateLimit first(kIntervalMs);
    LogRateLimit second(kIntervalMs);
    Logger& log = Logger::getInstance();
    for (int i = 0; i < 3; ++i) {
        log.logWarningLimited(first, "first %d", i);
        log.logLimited(second, Logger::kLevelWarning, "second %d", i);
    }
    log.close();
    EXPECT_EQ(written("first").occurrences, 3u);
    EXPECT_EQ(written("first").countLines, 1u);
    EXPECT_EQ(written("second").occurrences, 3u);
    const std::vector<std::string> lines = written("").lines;
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back(), "N NR >>>>>>>>>> LOG END <<<<<<<<<<\n");
}

// The call and callback lines a peer sets off keep their categories through a limit, and each call says whether its
// line was written (so that lines belonging to it follow only then).
TEST_F(LogRateLimitTest, CallAndCallbackLinesKeepTheirCategoryAndTellWhetherTheyWereWritten) {
    LogRateLimit calls(kIntervalMs);
    LogRateLimit callbacks(kIntervalMs);
    Logger& log = Logger::getInstance();
    EXPECT_TRUE(log.logApiLimited(calls, "PLX::DeviceManager::lock() %s", "A"));
    EXPECT_FALSE(log.logApiLimited(calls, "PLX::DeviceManager::lock() %s", "B"));
    EXPECT_TRUE(log.logCallbackLimited(callbacks, "onClientLocked() %d", 1));
    EXPECT_FALSE(log.logCallbackLimited(callbacks, "onClientLocked() %d", 2));
    EXPECT_FALSE(log.logLimited(calls, Logger::kLevelInfo, "filtered"));
    PLX::advanceUptimeMs(kIntervalMs);
    EXPECT_TRUE(log.logCallbackLimited(callbacks, "onClientLocked() %d", 3));
    log.close();
    const std::vector<std::string> lines = written("").lines;
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[1], "N CA PLX::DeviceManager::lock() A\n");
    EXPECT_EQ(lines[2], "N CB onClientLocked() 1\n");
    // Once the interval is over, the next line of any kind brings the counts held back first.
    EXPECT_EQ(lines[3], "N CB onClientLocked() 2 [REPEATED 1 MORE TIMES WITHIN 1000 MS]\n");
    EXPECT_EQ(lines[4], "N CA PLX::DeviceManager::lock() B [REPEATED 1 MORE TIMES WITHIN 1000 MS]\n");
    EXPECT_EQ(lines[5], "N CB onClientLocked() 3\n");
    EXPECT_EQ(written("lock()").occurrences, 2u);
}

// A levelled line above the threshold is neither written nor counted; one at the threshold is.
TEST_F(LogRateLimitTest, FilteredLinesAreNotCounted) {
    LogRateLimit limit(kIntervalMs);
    Logger& log = Logger::getInstance();
    for (int i = 0; i < 10; ++i) {
        log.logLimited(limit, Logger::kLevelInfo, "filtered %d", i);
    }
    log.logLimited(limit, Logger::kLevelWarning, "kept %d", 1);
    log.logLimited(limit, Logger::kLevelWarning, "kept %d", 2);
    log.close();
    EXPECT_EQ(written("filtered").occurrences, 0u);
    EXPECT_EQ(written("kept").occurrences, 2u);
    EXPECT_EQ(written("kept").lines[1], "W NR kept 1\n");
}

// Eight threads repeat one line: nothing is lost or counted twice.
TEST_F(LogRateLimitTest, RepeatsFromManyThreadsAddUp) {
    LogRateLimit limit(kIntervalMs);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&limit, t] {
            for (int i = 0; i < 2000; ++i) {
                Logger::getInstance().logWarningLimited(limit, "busy %d %d", t, i);
                if (i % 500 == 0) {
                    PLX::advanceUptimeMs(kIntervalMs / 4);
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    Logger::getInstance().close();
    const Written busy = written("busy");
    EXPECT_EQ(busy.occurrences, 16000u);
    EXPECT_LE(busy.lines.size(), 2u + 2u * (8u + 1u)) << "at most a line and a count per interval";
}

} // namespace

// The decoder's thread yields to the program's other threads: its body runs ten nice steps below the thread that
// started it, and so do the helper threads the codec library starts from it when a decoder session is made there
// (counted from the kernel's own accounts in /proc), while the starting thread keeps its priority.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/codec/DecoderThread.h"
#include "platform/codec/H264DecoderSession.h"
#include "tests/support/Shell.h"

namespace {

using platform::codec::DecoderThread;

std::set<pid_t> threads() {
    std::set<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        found.insert(static_cast<pid_t>(std::stol(entry.path().filename().string())));
    }
    return found;
}

// A thread's nice value, field 19 of its stat line (after the name in parentheses).
int niceOf(pid_t thread) {
    std::ifstream in("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string line;
    std::getline(in, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int n = 3; n <= 19 && fields >> field; ++n) {
    }
    return std::stoi(field);
}

// The SPS and PPS of a small clip ffmpeg makes, without start codes.
std::pair<std::vector<uint8_t>, std::vector<uint8_t>> parameterSets() {
    testsupport::TempDir dir;
    const std::string path = dir / "clip.h264";
    EXPECT_EQ(testsupport::run("ffmpeg -v error -y -f lavfi -i color=size=64x48 -frames:v 1 -c:v libx264 -f h264 " +
                               testsupport::quote(path))
                  .exitCode,
              0);
    const std::vector<uint8_t> bytes = testsupport::bytesOf(testsupport::readFile(path));
    std::vector<std::vector<uint8_t>> units;
    for (size_t at = 0; at + 3 <= bytes.size(); ++at) {
        if (bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 1) {
            units.emplace_back();
            at += 2;
        } else if (!units.empty()) {
            units.back().push_back(bytes[at]);
        }
    }
    std::vector<uint8_t> sps;
    std::vector<uint8_t> pps;
    for (std::vector<uint8_t>& unit : units) {
        while (!unit.empty() && unit.back() == 0) {
            unit.pop_back();
        }
        if (!unit.empty() && (unit[0] & 0x1F) == 7) {
            sps = unit;
        }
        if (!unit.empty() && (unit[0] & 0x1F) == 8) {
            pps = unit;
        }
    }
    return {sps, pps};
}

TEST(DecoderThreadTest, TheBodyAndTheCodecsHelperThreadsRunTenNiceStepsLower) {
    const std::pair<std::vector<uint8_t>, std::vector<uint8_t>> sets = parameterSets();
    const std::vector<uint8_t>& sps = sets.first;
    const std::vector<uint8_t>& pps = sets.second;
    ASSERT_FALSE(sps.empty());
    ASSERT_FALSE(pps.empty());
    const int own = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    const int lowered = std::min(own + DecoderThread::kNice, 19);

    int bodyNice = -100;
    std::vector<int> helperNices;
    DecoderThread thread;
    ASSERT_TRUE(thread.start([&] {
        bodyNice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
        const std::set<pid_t> before = threads();
        std::unique_ptr<platform::codec::H264DecoderSession> session =
            platform::codec::H264DecoderSession::create(sps, pps);
        EXPECT_NE(session, nullptr);
        for (const pid_t helper : threads()) {
            if (before.count(helper) == 0) {
                helperNices.push_back(niceOf(helper));
            }
        }
    }));
    thread.join();
    EXPECT_EQ(bodyNice, lowered);
    EXPECT_FALSE(helperNices.empty()) << "the decoder started no helper threads";
    for (const int nice : helperNices) {
        EXPECT_EQ(nice, lowered);
    }
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())), own);
}

} // namespace

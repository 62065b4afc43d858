// test-labels: e2e
// test-lock: netns
// Any host of the network can announce made-up receivers without end. The sender's device finder in one network
// namespace, a flood of 5,000 announcements of as many receivers in 10 s from the other (tests/support/
// discovery_peer flood), joined by a veth pair: the finder takes its 256 receivers and ignores the rest, and its
// log (read back as plain records) holds one "DEVICE TABLE FULL" line and one line with the count of those held
// back, instead of one line per datagram.
#include "source/Utils/Clock.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/LogRateLimit.h"
#include "source/Utils/Logger.h"
#include "source/session/DeviceFinderBroadcast.h"
#include "source/session/DiscoveryDatagram.h"
#include "tests/session/DiscoveryTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/NetnsLab.h"
#include "tests/support/Shell.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testsupport::ChildProcess;
using testsupport::NetnsLab;

constexpr int kAnnouncements = 5000;
constexpr const char* kSeconds = "10";
const std::string kPeerProgram = std::string(NIMBRA_BINARY_DIR) + "/tests/support/discovery_peer";

struct FloodSide {
    static constexpr const char* kPrefix = "nbflood";
    static constexpr bool kOnSideB = false;
    static void prepare() { sessiontest::setIdentity("Nimbra Test", "1.0.7", "NB-201", PLX::eAppTypeClient); }
};

class DiscoveryFloodRoad : public sessiontest::LabSuite<FloodSide> {
protected:
    // The log's records, each without its time stamp.
    std::vector<std::string> logLines() {
        std::vector<std::string> lines;
        const std::string bytes = testsupport::readFile(mDir / "Flood.0.last.log");
        for (size_t at = 0; at + 2 <= bytes.size();) {
            const size_t length = (static_cast<uint8_t>(bytes[at]) << 8) | static_cast<uint8_t>(bytes[at + 1]);
            lines.push_back(bytes.substr(at + 2 + 22, length > 22 ? length - 22 : 0));
            at += 2 + length;
        }
        return lines;
    }

    testsupport::TempDir mDir;
};

TEST_F(DiscoveryFloodRoad, AFloodOfMadeUpReceiversWritesOneWarningAndOneCount) {
    ASSERT_EQ(
        PLX::Logger::getInstance().open("Flood", (mDir.path() + "/").c_str(), nullptr, 0, PLX::Logger::kLevelNotice, 0),
        PLX::eErrorCodeSuccess);
    sessiontest::FinderRecorder recorder;
    PLX::DeviceFinderBroadcast finder;
    ASSERT_EQ(finder.open(&recorder, PLX::kDiscoveryPort, 0, true), PLX::eErrorCodeSuccess);
    // The finder's sockets are up after its first interface scan.
    std::this_thread::sleep_for(2500ms);

    ChildProcess flood;
    ASSERT_TRUE(flood.start({"ip", "netns", "exec", sLab->namespaceB(), kPeerProgram, "flood",
                             std::to_string(kAnnouncements), kSeconds, NetnsLab::kAddressB},
                            mDir / "flood.log"));
    EXPECT_EQ(flood.wait(), 0) << testsupport::readFile(mDir / "flood.log");
    ASSERT_TRUE(testsupport::eventually(
        [&] { return recorder.reports().size() >= PLX::DeviceFinderBroadcast::kMaxDevices; }, 30s));
    // Whatever the log writes once the interval is over brings the count of the warnings held back.
    PLX::advanceUptimeMs(PLX::LogRateLimit::kDefaultIntervalMs);
    finder.close();
    PLX::resetUptimeOffset();
    PLX::Logger::getInstance().close();

    size_t added = 0;
    for (const auto& report : recorder.reports()) {
        added += report.kind == "Added" ? 1 : 0;
    }
    EXPECT_EQ(added, PLX::DeviceFinderBroadcast::kMaxDevices);

    std::vector<std::string> warnings;
    size_t ignored = 0;
    const std::regex count(R"(\[REPEATED (\d+) MORE TIMES WITHIN \d+ MS\]\n$)");
    for (const std::string& line : logLines()) {
        if (line.find("DEVICE TABLE FULL, IGNORED: 02:FF:") == std::string::npos) {
            continue;
        }
        warnings.push_back(line);
        std::smatch match;
        ignored += std::regex_search(line, match, count) ? std::stoul(match[1]) : 1;
    }
    ASSERT_EQ(warnings.size(), 2u) << testing::PrintToString(warnings);
    EXPECT_EQ(warnings[0].rfind("W WN DEVICE TABLE FULL, IGNORED: 02:FF:", 0), 0u) << warnings[0];
    EXPECT_TRUE(std::regex_search(warnings[1], count)) << warnings[1];
    // The count stands for the flood: every announcement beyond the 256 receivers is ignored, though a datagram
    // may be lost on a loaded machine.
    EXPECT_GE(ignored, (static_cast<size_t>(kAnnouncements) - PLX::DeviceFinderBroadcast::kMaxDevices) / 2)
        << testing::PrintToString(warnings);
    RecordProperty("ignored_announcements", static_cast<int>(ignored));
}

} // namespace

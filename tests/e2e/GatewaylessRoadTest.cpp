// test-labels: e2e gui
// The shipped program on a network without a gateway: both namespaces of the road keep only the route of their own
// subnet (no default route, no route for the multicast range), as on a meeting-room network or a direct cable. The
// receiver is found by the program within 2 s of its start and connecting from its row projects, once announced by
// discovery_peer beside test_receiver and once by test_receiver's own announcer (the receiver half's broadcaster,
// in the receiver's process, as a receiver runs it).

#include "tests/e2e/ProgramRoadSteps.h"
#include "tests/support/ProgramRoad.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

namespace {

using namespace std::chrono_literals;
using testsupport::hangBound;
using testsupport::NetnsLab;
using testsupport::ProgramRoad;
using namespace programroad;

constexpr const char* kName = "Quay Room";

// Takes the multicast route away on both sides; what stays is the subnet's own route, which the test checks.
void dropRoutes(const ProgramRoad& road) {
    const NetnsLab& lab = road.lab();
    for (const auto& [space, interface, address] :
         {std::tuple{lab.namespaceA(), lab.interfaceA(), NetnsLab::kAddressA},
          std::tuple{lab.namespaceB(), lab.interfaceB(), NetnsLab::kAddressB}}) {
        ASSERT_EQ(testsupport::run("ip -n " + space + " route del 224.0.0.0/4").exitCode, 0);
        EXPECT_EQ(testsupport::run("ip -n " + space + " -4 route show").output,
                  "192.0.2.0/24 dev " + interface + " proto kernel scope link src " + address + " \n");
    }
}

// When a line of the program's log holding the text was written, from the time stamp the log writes in local time
// ("%Y%m%d %H:%M:%S.mmm"): the first such line's.
std::optional<std::chrono::system_clock::time_point> firstLogged(const ProgramRoad& road, const std::string& text) {
    for (const std::string& line : road.programLog()) {
        std::tm when{};
        int milliseconds = 0;
        if (line.find(text) == std::string::npos ||
            std::sscanf(line.c_str(), "%4d%2d%2d %2d:%2d:%2d.%3d", &when.tm_year, &when.tm_mon, &when.tm_mday,
                        &when.tm_hour, &when.tm_min, &when.tm_sec, &milliseconds) != 7) {
            continue;
        }
        when.tm_year -= 1900;
        when.tm_mon -= 1;
        when.tm_isdst = -1;
        return std::chrono::system_clock::from_time_t(std::mktime(&when)) + std::chrono::milliseconds(milliseconds);
    }
    return std::nullopt;
}

// Starts the program, then waits for the receiver in its list: the log's first report of it comes within 2 s of the
// log's first line, which the program writes as it starts (how long loading the program and its libraries takes on a
// busy machine is not the finder's), and the row then reads the receiver's name.
void findWithinTwoSeconds(ProgramRoad& road) {
    ASSERT_TRUE(road.startProgram()) << road.programOutput();
    const std::string added = std::string("onDeviceManagerDeviceAdded() ") + ProgramRoad::kReceiverMac;
    ASSERT_TRUE(road.waitForProgramLog(added, 10s)) << road.keepProgramLog() << road.programOutput();
    const auto started = firstLogged(road, "LOG BEGIN");
    const auto found = firstLogged(road, added);
    ASSERT_TRUE(started && found) << road.keepProgramLog();
    const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(*found - *started);
    std::printf("found %lld ms after the log's first line\n", static_cast<long long>(after.count()));
    EXPECT_LE(after, hangBound(2000ms)) << road.keepProgramLog();
    ASSERT_TRUE(findRow(road, kName)) << road.lastReading() << road.programOutput();
    road.screenshot("found");
}

// Connect on the row logs in (no code), Play projects: the receiver starts the stream and frames arrive.
void connectAndProject(ProgramRoad& road) {
    road.click(kRowConnectX, kRowY);
    const auto login = road.receiver().waitEvent("login ");
    ASSERT_TRUE(login) << testing::PrintToString(road.receiver().events()) << road.programOutput();
    const std::string client = words(*login).at(1);
    ASSERT_TRUE(readText(road, kName, kFirstPanelName)) << road.lastReading();
    road.click(kPlayX, kPanelButtonsY);
    const auto started = road.receiver().waitEvent("stream-started " + client);
    ASSERT_TRUE(started) << testing::PrintToString(road.receiver().events());
    const std::string frames = road.receiver().path("video-" + client + "-" + words(*started).at(2) + ".frames");
    EXPECT_TRUE(testsupport::eventually(
        [&] { return std::filesystem::exists(frames) && std::filesystem::file_size(frames) > 0; }, hangBound(20s)));
    road.screenshot("projecting");
    EXPECT_EQ(road.quit(), 0) << road.programOutput();
}

TEST(GatewaylessRoadTest, AReceiverAnnouncedByDiscoveryPeerIsFoundAndProjectedTo) {
    ProgramRoad road("gatewayless");
    ASSERT_TRUE(road.ready()) << road.error();
    dropRoutes(road);
    ASSERT_TRUE(road.startReceiver({"--name", kName})) << road.receiver().output();
    ASSERT_TRUE(road.announce(kName));
    ASSERT_NO_FATAL_FAILURE(findWithinTwoSeconds(road));
    ASSERT_NO_FATAL_FAILURE(connectAndProject(road));
    EXPECT_EQ(testsupport::readFile(road.artifacts() + "/discovery_peer.txt").find("Socket Error"), std::string::npos);
    EXPECT_EQ(road.programOutput().find("Socket Error"), std::string::npos) << road.programOutput();
}

TEST(GatewaylessRoadTest, AReceiverAnnouncingItselfIsFoundAndProjectedTo) {
    ProgramRoad road("gatewayself");
    ASSERT_TRUE(road.ready()) << road.error();
    dropRoutes(road);
    ASSERT_TRUE(road.startReceiver({"--name", kName, "--announce"})) << road.receiver().output();
    ASSERT_NO_FATAL_FAILURE(findWithinTwoSeconds(road));
    ASSERT_NO_FATAL_FAILURE(connectAndProject(road));
    EXPECT_EQ(road.receiver().output().find("Socket Error"), std::string::npos) << road.receiver().output();
    EXPECT_EQ(road.programOutput().find("Socket Error"), std::string::npos) << road.programOutput();
}

} // namespace

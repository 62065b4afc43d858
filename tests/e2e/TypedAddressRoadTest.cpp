// test-labels: e2e gui
// A receiver that asks for dynamic resolution scaling, typed into the search field by its address, against the
// shipped program seen only from outside (the road of ProgramRoadTest): its information renames it to its MAC after
// its capabilities came, and its layout changes still re-size the projected stream, to the split size and back.

#include "tests/e2e/FloodRoadSteps.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace floodroad;

TEST_F(FloodRoad, AReceiverTypedByAddressKeepsDynamicResolutionScaling) {
    ProgramRoad road("typedaddress");
    ASSERT_TRUE(road.ready()) << road.error();
    ASSERT_TRUE(road.startReceiver({"--code", kCode, "--name", kName, "--flags", "1"})) << road.receiver().output();
    ASSERT_TRUE(road.startProgram()) << road.programOutput();
    // Not announced: the person types its address into the search field.
    road.click(200, 100);
    road.type(testsupport::NetnsLab::kAddressB);
    road.key("Return");
    ASSERT_TRUE(readText(road, "login code", kDialog)) << road.lastReading() << road.programOutput();
    road.type(kCode);
    road.key("Return");
    const auto login = road.receiver().waitEvent("login ", hangBound(30s));
    ASSERT_TRUE(login) << testing::PrintToString(road.receiver().events());
    client = words(*login).at(1);
    // Its information renamed it to its MAC.
    ASSERT_TRUE(road.waitForProgramLog(std::string("=> ") + ProgramRoad::kReceiverMac));
    ASSERT_TRUE(readText(road, kName, kFirstPanelName)) << road.lastReading();
    ASSERT_NO_FATAL_FAILURE(play(road));

    // A split layout re-sizes the stream, and the full one sizes it back.
    for (const auto& step : {std::pair{"1 0 0 512 384", kSplitSize}, std::pair{"2 0 0 1024 768", kFullSize}}) {
        const std::string layout = step.first;
        const std::string size = step.second;
        SCOPED_TRACE(size);
        const size_t mark = road.receiver().events().size();
        ASSERT_TRUE(road.receiver().command("layout " + client + " " + streamId + " " + layout + " 1 30"));
        ASSERT_TRUE(testsupport::eventually(
            [&] {
                const std::vector<std::string> events = road.receiver().events();
                return std::any_of(events.begin() + static_cast<long>(std::min(mark, events.size())), events.end(),
                                   [&](const std::string& event) {
                                       const std::vector<std::string> parts = words(event);
                                       return parts.size() >= 6 && parts[0] == "video-config" &&
                                              parts[4] + "x" + parts[5] == size;
                                   });
            },
            hangBound(30s)))
            << testing::PrintToString(road.receiver().events());
    }
    EXPECT_EQ(road.quit(), 0) << road.programOutput();
}

} // namespace

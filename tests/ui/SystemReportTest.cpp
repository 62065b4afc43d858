// The system report's lines from given facts: displays with and without a mode, graphics devices, the bundle and the
// launch arguments; the firmware model text and the point sizes' number form.

#include "app/ui/main/SystemReport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

SystemReportFacts twoDisplayMachine() {
    SystemReportFacts facts;
    facts.machineModel = "ThinkStation P3";
    facts.systemVersion = "Debian GNU/Linux 12 (bookworm), 6.1.0";
    facts.processorCount = 8;
    facts.activeProcessorCount = 6;
    facts.physicalMemory = 17179869184ull;
    facts.mainDisplayId = 301;
    facts.visibleSize = std::pair<double, double>{1440.0, 877.5};
    facts.onlineDisplays = {{301, platform::DisplayMode{2880, 1800, 1440, 900}},
                            {302, std::nullopt},
                            {303, platform::DisplayMode{1920, 1080, 1920, 1080}}};
    facts.defaultGraphicsDevice = "i915";
    facts.graphicsDevices = {"i915", "amdgpu"};
    facts.hostName = "desk-7";
    facts.bundleName = "Nimbra";
    facts.shortVersion = "2.1.0";
    facts.bundleVersion = "305";
    facts.arguments = {"/opt/nimbra/nimbra"};
    return facts;
}

TEST(SystemReportTest, LinesFollowTheFixedOrderAndForms) {
    EXPECT_EQ(SystemReport::lines(twoDisplayMachine()),
              (std::vector<std::string>{
                  "ThinkStation P3",
                  "Linux Debian GNU/Linux 12 (bookworm), 6.1.0 8 6 17179869184",
                  "301 1440.0x877.5",
                  "301 1440x900 2880x1800",
                  "303 1920x1080 1920x1080",
                  "i915",
                  "i915",
                  "amdgpu",
                  "desk-7",
                  "Nimbra v2.1.0.305",
                  "ARGC: 1, ARGS: [\"/opt/nimbra/nimbra\"]",
              }));
}

TEST(SystemReportTest, MissingFactsLeaveTheirPlaceholdersAndTheLaterLinesStillCome) {
    SystemReportFacts facts;
    facts.systemVersion = "Linux";
    facts.arguments = {"nimbra", "--verbose", "a b"};
    const std::vector<std::string> lines = SystemReport::lines(facts);
    EXPECT_EQ(lines, (std::vector<std::string>{"", "Linux Linux 0 0 0", "0 0.0x0.0", "UNKNOWN", "", " v.",
                                               "ARGC: 3, ARGS: [\"nimbra\", \"--verbose\", \"a b\"]"}));
}

TEST(SystemReportTest, OnlyTheFirstSixteenDisplaysAreLookedAt) {
    SystemReportFacts facts = twoDisplayMachine();
    facts.onlineDisplays.clear();
    for (uint32_t id = 1; id <= 20; ++id) {
        facts.onlineDisplays.push_back({id, platform::DisplayMode{10, 10, 10, 10}});
    }
    const std::vector<std::string> lines = SystemReport::lines(facts);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "16 10x10 10x10"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "17 10x10 10x10"), 0);
}

TEST(SystemReportTest, TheModelIsTheTextBeforeItsFirstNulWhenThePropertyIsUtf8) {
    const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> cases = {
        {std::string("MacPro7,1\0junk", 14), "MacPro7,1"},
        {std::string("Stra\xc3\x9f"
                     "e"),
         "Stra\xc3\x9f"
         "e"},
        {std::string(""), ""},
        {std::string("bad \xff byte"), std::nullopt},
        {std::string("\0\xff", 2), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [property, model] : cases) {
        EXPECT_EQ(SystemReport::modelFromProperty(property), model) << property.value_or("(none)");
    }
}

TEST(SystemReportTest, PointSizesAreShortestDecimalsWithAFraction) {
    const std::vector<std::pair<double, std::string>> cases = {
        {1440.0, "1440.0"}, {877.5, "877.5"}, {0.0, "0.0"},
        {0.1, "0.1"},       {1e21, "1e+21"},  {2.0 / 3.0, "0.6666666666666666"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(SystemReport::decimal(value), text);
        EXPECT_EQ(std::stod(text), value) << "reads back to the same value";
    }
}

} // namespace

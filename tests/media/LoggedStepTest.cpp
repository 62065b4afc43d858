// The two lines a media unit logs around one step of its life, with the step's own lines between them.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/media/LoggedStep.h"
#include "source/Utils/Logger.h"
#include "tests/media/H264TestSupport.h"

namespace {

TEST(LoggedStepTest, TheStepRunsBetweenItsTwoLines) {
    h264test::LoggedLines logged;
    const int unit = 0;
    char address[32];
    std::snprintf(address, sizeof(address), "%p", static_cast<const void*>(&unit));
    int runs = 0;
    media::LoggedStep::run("Source", &unit, "SILENTLY MUTING", "SILENTLY MUTED", [&runs] {
        ++runs;
        PLX::Logger::getInstance().log(PLX::Logger::kLevelWarning, "inside");
    });
    EXPECT_EQ(runs, 1);
    std::vector<std::string> lines = logged.lines();
    // The logger's own opening line comes first.
    ASSERT_FALSE(lines.empty());
    lines.erase(lines.begin());
    const std::string prefix = "I Source: " + std::string(address);
    EXPECT_EQ(lines,
              (std::vector<std::string>{prefix + " SILENTLY MUTING...", "W inside", prefix + " SILENTLY MUTED."}));
}

} // namespace

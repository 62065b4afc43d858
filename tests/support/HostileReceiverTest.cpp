// The hostile receiver's remote-view tools: a clip whose every SPS is made to announce another picture size still
// parses, and ffprobe (an independent reader) sees the announced sizes in turn, for the profiles x264 writes.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/Shell.h"
#include "tests/support/SpsSizeRewriter.h"
#include "tests/support/TestReceiverRemoteView.h"

namespace {

using testsupport::quote;

// "WIDTH,HEIGHT" of every picture ffprobe decodes from the file (the decoder's complaints about the slices, which
// cover only their own few macroblocks of the larger pictures, go nowhere).
std::vector<std::string> pictureSizes(const std::string& path) {
    const testsupport::CommandResult result = testsupport::run(
        "ffprobe -v quiet -show_entries frame=width,height -of default=nw=1 " + quote(path) + " 2>/dev/null");
    EXPECT_EQ(result.exitCode, 0) << result.output;
    std::vector<std::string> sizes;
    std::istringstream in(result.output);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("width=", 0) == 0) {
            sizes.push_back(line.substr(6));
        } else if (line.rfind("height=", 0) == 0 && !sizes.empty()) {
            sizes.back() += "," + line.substr(7);
        }
    }
    return sizes;
}

TEST(HostileReceiverTest, EverySpsAnnouncesTheNextSizeAndFfprobeReadsIt) {
    const struct Case {
        const char* profile;
        std::string sizes;
        std::vector<std::string> expected;
    } cases[] = {
        {"baseline", "8192x8192", {"8192,8192", "8192,8192", "8192,8192"}},
        {"main", "1920x1080,640x360", {"1920,1088", "640,368", "1920,1088"}},
        // 1080 is not a whole number of macroblocks: the announced picture is rounded up and not cropped.
        {"high", "4096x2304,100x50,1280x720", {"4096,2304", "112,64", "1280,720"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.profile);
        testsupport::TempDir dir;
        const std::string clip = dir / "clip.h264";
        // Every picture an IDR picture behind its own SPS, as the size-changing attack sends them.
        ASSERT_EQ(testsupport::run("ffmpeg -v error -y -f lavfi -i color=c=red:size=64x48:rate=10 -frames:v 3 "
                                   "-c:v libx264 -profile:v " +
                                   std::string(test.profile) + " -g 1 -f h264 " + quote(clip))
                      .exitCode,
                  0);
        std::ifstream in(clip, std::ios::binary);
        const std::vector<std::string> units =
            testreceiver::accessUnits(std::string(std::istreambuf_iterator<char>(in), {}));
        ASSERT_EQ(units.size(), 3u);
        std::vector<testreceiver::AnnouncedSize> sizes;
        ASSERT_TRUE(testreceiver::parseAnnouncedSizes(test.sizes, &sizes));
        size_t next = 0;
        const std::string rewritten = dir / "rewritten.h264";
        std::ofstream out(rewritten, std::ios::binary);
        for (const std::string& unit : units) {
            const std::string announced = testreceiver::announce(unit, sizes, &next);
            EXPECT_TRUE(testreceiver::hasIdrSlice(announced));
            out << announced;
        }
        out.close();
        EXPECT_EQ(next, 3u);
        // One line per SPS as the parser met it: each picture's own announced size.
        EXPECT_EQ(pictureSizes(rewritten), test.expected);
    }
}

TEST(HostileReceiverTest, SizeListsThatAreNotSizesAreRefused) {
    for (const char* text : {"", "640", "640x", "x360", "640x360,", "640*360", "8x8", "640x360x2"}) {
        std::vector<testreceiver::AnnouncedSize> sizes;
        EXPECT_FALSE(testreceiver::parseAnnouncedSizes(text, &sizes)) << text;
    }
    std::vector<testreceiver::AnnouncedSize> sizes;
    ASSERT_TRUE(testreceiver::parseAnnouncedSizes("640x360,16x16", &sizes));
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_EQ(sizes[1].width, 16);
    EXPECT_EQ(sizes[1].height, 16);
}

} // namespace

// Annex B access units as the H.264 renderers hand them to the decoder: the units behind 3- and 4-byte start codes,
// whether one is an IDR slice, the parameter sets found in them, and the units rewritten behind their lengths; and a
// whole ffmpeg stream as x264 writes it (short start codes in front of most units) read unit for unit as ffprobe
// counts its packets.

#include <gtest/gtest.h>

#include <vector>

#include "app/media/H264AnnexB.h"
#include "tests/media/H264TestSupport.h"

using media::H264AnnexB;

namespace {

TEST(H264AnnexBTest, UnitsLieBehindShortAndLongStartCodesAndRewriteBehindTheirLengths) {
    const struct Case {
        const char* what;
        std::vector<uint8_t> annexB;
        // The types of the units found, in order.
        std::vector<int> types;
        bool idr;
        std::vector<uint8_t> prefixed;
    } cases[] = {
        {"nothing", {}, {}, false, {}},
        {"no start code at 0", {9, 0, 0, 0, 1, 0x65, 1}, {}, false, {}},
        {"only zeros", {0, 0, 0, 0}, {}, false, {}},
        {"a 3-byte start code", {0, 0, 1, 0x65, 1}, {5}, true, {0, 0, 0, 2, 0x65, 1}},
        {"SPS and PPS behind 4-byte codes",
         {0, 0, 0, 1, 0x67, 1, 2, 0, 0, 0, 1, 0x68, 3},
         {7, 8},
         false,
         {0, 0, 0, 3, 0x67, 1, 2, 0, 0, 0, 2, 0x68, 3}},
        {"an IDR slice behind a 3-byte code after a PPS, as x264 writes it",
         {0, 0, 0, 1, 0x68, 3, 0, 0, 1, 0x65, 7, 8},
         {8, 5},
         true,
         {0, 0, 0, 2, 0x68, 3, 0, 0, 0, 3, 0x65, 7, 8}},
        {"leading zero bytes and trailing zero bytes belong to no unit",
         {0, 0, 0, 0, 0, 1, 0x41, 5, 0, 0, 0, 0, 0, 1, 0x41, 6, 0, 0},
         {1, 1},
         false,
         {0, 0, 0, 2, 0x41, 5, 0, 0, 0, 2, 0x41, 6}},
        {"an empty unit is skipped", {0, 0, 0, 1, 0x41, 5, 0, 0, 0, 1}, {1}, false, {0, 0, 0, 2, 0x41, 5}},
        {"a 03 inside a unit stays", {0, 0, 1, 0x06, 0, 0, 3, 1}, {6}, false, {0, 0, 0, 5, 0x06, 0, 0, 3, 1}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const auto size = static_cast<int32_t>(test.annexB.size());
        const std::vector<H264AnnexB::NalUnit> units = H264AnnexB::units(test.annexB.data(), size);
        std::vector<int> types;
        for (const H264AnnexB::NalUnit& unit : units) {
            types.push_back(unit.type);
        }
        EXPECT_EQ(types, test.types);
        EXPECT_EQ(H264AnnexB::hasIdrSlice(units), test.idr);
        std::optional<platform::codec::H264AccessUnit> unit = H264AnnexB::lengthPrefixed(test.annexB.data(), size);
        ASSERT_TRUE(unit);
        EXPECT_EQ(std::vector<uint8_t>(unit->data(), unit->data() + unit->size()), test.prefixed);
    }
    EXPECT_TRUE(H264AnnexB::units(nullptr, 8).empty());
}

TEST(H264AnnexBTest, ParameterSetsAreFoundWhateverStartCodeFollowsThem) {
    // SPS, PPS, SEI and IDR slice; the PPS is followed by a 3-byte code, the SEI by a 4-byte one.
    const std::vector<uint8_t> data{0,    0, 0, 1, 0x67, 0x42, 0, 0x1E, 0, 0, 0, 1, 0x68, 0xCE, 0x38,
                                    0x80, 0, 0, 1, 0x06, 5,    1, 0x80, 0, 0, 0, 1, 0x65, 0x88, 0x84};
    const auto size = static_cast<int32_t>(data.size());
    const struct {
        int type;
        int32_t offset;
        int32_t length;
    } expected[] = {{7, 4, 4}, {8, 12, 4}, {6, 19, 4}, {5, 27, 3}};
    for (const auto& set : expected) {
        SCOPED_TRACE(set.type);
        const std::optional<H264AnnexB::NalUnit> found = H264AnnexB::find(data.data(), size, set.type);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->offset, set.offset);
        EXPECT_EQ(found->size, set.length);
    }
    EXPECT_FALSE(H264AnnexB::find(data.data(), size, 1));
}

TEST(H264AnnexBTest, AnX264StreamSplitsIntoTheUnitsFfprobeCounts) {
    testsupport::TempDir dir;
    const std::string path = dir / "clip.h264";
    h264test::sh("ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=10 -frames:v 12 -c:v libx264 -g 6 "
                 "-f h264 " +
                 testsupport::quote(path));
    const std::vector<uint8_t> bytes = h264test::readBytes(path);
    const std::vector<h264test::Nal> nals = h264test::scanNals(bytes);
    // As x264 writes them: both forms of start code in one stream.
    size_t shortCodes = 0;
    for (const h264test::Nal& nal : nals) {
        shortCodes += nal.startCodeLength == 3 ? 1 : 0;
    }
    ASSERT_GT(shortCodes, 0u);
    ASSERT_LT(shortCodes, nals.size());

    const std::vector<H264AnnexB::NalUnit> units = H264AnnexB::units(bytes.data(), static_cast<int32_t>(bytes.size()));
    ASSERT_EQ(units.size(), nals.size());
    size_t slices = 0;
    size_t idr = 0;
    for (size_t i = 0; i < units.size(); ++i) {
        EXPECT_EQ(units[i].type, nals[i].type);
        EXPECT_EQ(static_cast<size_t>(units[i].offset), nals[i].offset + nals[i].startCodeLength);
        slices += units[i].type == 1 || units[i].type == 5 ? 1 : 0;
        idr += units[i].type == 5 ? 1 : 0;
    }
    const std::string frames =
        h264test::sh("ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of default=nw=1:nk=1 " +
                     testsupport::quote(path));
    EXPECT_EQ(slices, std::stoul(frames));
    EXPECT_GE(idr, 2u);
}

} // namespace

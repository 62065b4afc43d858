// Annex B access units (4-byte start codes only) as the H.264 renderers hand them to the decoder: how far their
// units reach, whether one is an IDR slice, and the units rewritten behind their lengths.

#include <gtest/gtest.h>

#include <vector>

#include "app/media/H264AnnexB.h"
#include "source/Utils/ErrorCode.h"

using media::H264AnnexB;

namespace {

TEST(H264AnnexBTest, UnitsReachFromTheFirstStartCodeAndRewriteBehindTheirLengths) {
    const struct Case {
        const char* what;
        std::vector<uint8_t> annexB;
        int32_t end;
        bool idr;
        std::vector<uint8_t> prefixed;
    } cases[] = {
        {"nothing", {}, 0, false, {}},
        {"no start code at 0", {9, 0, 0, 0, 1, 0x65, 1}, 0, false, {}},
        {"a 3-byte start code", {0, 0, 1, 0x65, 1}, 0, false, {}},
        {"SPS and PPS",
         {0, 0, 0, 1, 0x67, 1, 2, 0, 0, 0, 1, 0x68, 3},
         13,
         false,
         {0, 0, 0, 3, 0x67, 1, 2, 0, 0, 0, 2, 0x68, 3}},
        {"an IDR slice behind a PPS",
         {0, 0, 0, 1, 0x68, 3, 0, 0, 0, 1, 0x65, 7, 8},
         13,
         true,
         {0, 0, 0, 2, 0x68, 3, 0, 0, 0, 3, 0x65, 7, 8}},
        {"an IDR type behind a 3-byte code stays inside its unit",
         {0, 0, 0, 1, 0x41, 0, 0, 1, 0x65},
         9,
         false,
         {0, 0, 0, 5, 0x41, 0, 0, 1, 0x65}},
        {"an empty unit at the end", {0, 0, 0, 1, 0x41, 5, 0, 0, 0, 1}, 10, false, {0, 0, 0, 2, 0x41, 5, 0, 0, 0, 0}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const auto size = static_cast<int32_t>(test.annexB.size());
        bool idr = false;
        EXPECT_EQ(H264AnnexB::contiguousEnd(test.annexB.data(), size, &idr), test.end);
        EXPECT_EQ(idr, test.idr);
        std::optional<platform::codec::H264AccessUnit> unit = H264AnnexB::lengthPrefixed(test.annexB.data(), size);
        ASSERT_TRUE(unit);
        EXPECT_EQ(std::vector<uint8_t>(unit->data(), unit->data() + unit->size()), test.prefixed);
    }
    EXPECT_EQ(H264AnnexB::contiguousEnd(nullptr, 8), 0);
}

} // namespace

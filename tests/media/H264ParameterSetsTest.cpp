// The parameter sets the H.264 renderers keep: each set stored and forgotten on its own, a refused store keeping
// what was there, and a decoder only from sets that describe a stream (an x264 stream ffmpeg made).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/media/H264ParameterSets.h"
#include "source/Utils/ErrorCode.h"
#include "tests/media/H264TestSupport.h"

using media::H264ParameterSets;
using platform::codec::H264DecoderSession;

namespace {

TEST(H264ParameterSetsTest, EachSetIsStoredAndForgottenOnItsOwn) {
    H264ParameterSets sets;
    const uint8_t sps[] = {0x67, 0x42, 0xC0, 0x1E};
    const uint8_t pps[] = {0x68, 0xCE};
    EXPECT_FALSE(sets.hasSps() || sets.hasPps());
    ASSERT_EQ(sets.set(sps, 4, pps, 2), PLX::eErrorCodeSuccess);
    EXPECT_TRUE(sets.hasSps() && sets.hasPps());
    EXPECT_EQ(sets.spsLength(), 4);
    EXPECT_EQ(sets.ppsLength(), 2);

    // A refused store leaves the set before it.
    EXPECT_EQ(sets.setPps(nullptr, 2), PLX::eErrorCodeInvalid);
    EXPECT_EQ(sets.setPps(pps, -1), PLX::eErrorCodeInvalid);
    EXPECT_EQ(sets.ppsLength(), 2);

    sets.clearSps();
    EXPECT_FALSE(sets.hasSps());
    EXPECT_EQ(sets.spsCapacity(), 0);
    EXPECT_TRUE(sets.hasPps());

    // Both at once stop at the SPS's error; a PPS error comes after the SPS is stored.
    EXPECT_EQ(sets.set(sps, -1, pps, 1), PLX::eErrorCodeInvalid);
    EXPECT_FALSE(sets.hasSps());
    EXPECT_EQ(sets.ppsLength(), 2);
    EXPECT_EQ(sets.set(sps, 4, nullptr, 1), PLX::eErrorCodeInvalid);
    EXPECT_EQ(sets.spsLength(), 4);
    EXPECT_EQ(sets.ppsLength(), 2);

    // An empty set is stored but is no set.
    EXPECT_EQ(sets.setSps(sps, 0), PLX::eErrorCodeSuccess);
    EXPECT_FALSE(sets.hasSps());

    sets.clear();
    EXPECT_FALSE(sets.hasSps() || sets.hasPps());
    EXPECT_EQ(sets.spsCapacity() + sets.ppsCapacity(), 0);
}

TEST(H264ParameterSetsTest, ADecoderComesOnlyFromSetsThatDescribeAStream) {
    H264ParameterSets sets;
    H264DecoderSession::CreateError error = H264DecoderSession::CreateError::None;
    EXPECT_FALSE(sets.createDecoder(&error));
    EXPECT_EQ(error, H264DecoderSession::CreateError::BadParameterSets);

    testsupport::TempDir dir;
    const std::string path = dir / "one.h264";
    h264test::sh("ffmpeg -v error -y -f lavfi -i testsrc2=size=64x48 -frames:v 1 -c:v libx264 -threads 1 " +
                 testsupport::quote(path));
    const std::vector<uint8_t> stream = h264test::readBytes(path);
    const std::vector<h264test::Nal> nals = h264test::scanNals(stream);
    for (size_t i = 0; i + 1 < nals.size(); ++i) {
        const uint8_t* unit = stream.data() + nals[i].offset + nals[i].startCodeLength;
        const auto length = static_cast<int32_t>(stream.data() + nals[i + 1].offset - unit);
        if (nals[i].type == 7) {
            ASSERT_EQ(sets.setSps(unit, length), PLX::eErrorCodeSuccess);
        } else if (nals[i].type == 8) {
            ASSERT_EQ(sets.setPps(unit, length), PLX::eErrorCodeSuccess);
        }
    }
    ASSERT_TRUE(sets.hasSps() && sets.hasPps());
    error = H264DecoderSession::CreateError::BadParameterSets;
    EXPECT_TRUE(sets.createDecoder(&error));
    EXPECT_EQ(error, H264DecoderSession::CreateError::None);
}

} // namespace

#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace platform::codec {

// Writes a still picture's repeats into an encoder's H.264 stream without coding them: a repeat is a P picture
// whose macroblocks are all skipped (a copy of the last reference picture, a dozen bytes), and a key frame repeated
// is the last IDR picture sent again, under another idr_pic_id (withIdrPictureId()). The encoder knows nothing of
// these pictures, so its own pictures that follow are renumbered (frame_num, a fixed-length field near the start of
// each slice header) to come after them. Works for the streams a low-delay encoder writes: CAVLC, frame coding, one
// slice group, no weighted prediction, picture order count type 2 (the order follows frame_num). Not for use by two
// threads at once.
class H264RepeatSplice {
public:
    // Reads what the splice needs of the stream's parameter sets (NAL header byte first, no start code); nothing
    // when they use what the splice does not write.
    static std::optional<H264RepeatSplice> create(std::span<const uint8_t> sps, std::span<const uint8_t> pps);

    // One coded picture of the encoder, its NAL units in order, into the stream: an IDR picture starts the numbering
    // again, any other takes the next frame number, changed in place where the change leaves the unit's emulation
    // prevention as it was, else written anew into storage of the splice. out gets the units to send (valid until
    // the next call); false when a slice header could not be read.
    bool follow(std::span<const std::span<uint8_t>> units, std::vector<std::span<const uint8_t>>& out);
    // The next picture of the stream, a copy of the last one: one P slice of skipped macroblocks. Valid until the
    // next call.
    std::span<const uint8_t> skipPicture();
    // The last IDR picture is sent again: the numbering starts again from it.
    void restartAtKeyFrame() { mFrameNum = 0; }
    // One slice of an IDR picture (NAL header byte first) with its idr_pic_id set to `id`, written into out: two IDR
    // pictures in a row must differ in it, or a decoder may take the second for more slices of the first. False
    // when the header cannot be read.
    bool withIdrPictureId(std::span<const uint8_t> unit, uint32_t id, std::vector<uint8_t>& out) const;
    // The idr_pic_id of one IDR slice; nothing when the header cannot be read.
    std::optional<uint32_t> idrPictureId(std::span<const uint8_t> unit) const;

    uint32_t frameNum() const { return mFrameNum; }

private:
    H264RepeatSplice() = default;
    // Sets frame_num in one slice; false when its header cannot be read.
    bool renumber(std::span<uint8_t> unit, uint32_t frameNum, std::span<const uint8_t>& out);
    bool renumberInPlace(std::span<uint8_t> unit, uint32_t frameNum, bool& done);

    int mFrameNumBits = 0;
    uint32_t mPictureParameterSetId = 0;
    bool mRedundantPictureCount = false;
    bool mDeblockingControl = false;
    uint32_t mMacroblocks = 0;
    uint32_t mFrameNum = 0;
    std::vector<uint8_t> mSkip;
    std::vector<std::vector<uint8_t>> mRewritten;
};

} // namespace platform::codec

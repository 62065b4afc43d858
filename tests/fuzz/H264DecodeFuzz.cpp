// fuzz-libs: nimbra_media nimbra_platform plx_utils
// Remote-view H.264 as a receiver may send it, through the decoder's NAL helpers, the Annex B reader and the
// decode entry: every position and size the helpers report lies inside the data and names a 4-byte start code;
// every unit the reader finds lies inside the data behind a start code, after the one before it, and ends in no
// zero byte; parameter sets the reader finds in the data open a decoder of their own (as the remote-view bridge
// does), anything else goes to a decoder opened with an encoder's own parameter sets. Decoding finishes before the
// input is let go (close waits for the decoder).
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "app/media/H264AnnexB.h"
#include "app/media/VideoEncoderH264.h"
#include "app/media/VideoH264Render3.h"
#include "platform/dispatch/MainLoop.h"

namespace {

using media::H264AnnexB;
using media::NaluLocation;
using media::VideoH264Render3;

bool startCodeAt(const uint8_t* data, int32_t size, int32_t at) {
    return at >= 0 && at <= size - 4 && data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 0 && data[at + 3] == 1;
}

// A small encoder's first frame: SPS, PPS and an IDR picture.
std::vector<uint8_t> firstKeyFrame() {
    std::vector<uint8_t> frame;
    media::VideoEncoderConfig config;
    config.width = 64;
    config.height = 48;
    config.pixelFormat = media::VideoEncoderConfig::kPixelFormatBGRA;
    config.keyFrameInterval = 30;
    config.bitRate = 100000;
    config.frameBufferSize = 4096;
    config.handler = [&frame](const uint8_t* data, int32_t size, int32_t, int32_t, uint32_t, uint64_t) {
        if (frame.empty()) {
            frame.assign(data, data + size);
        }
    };
    media::VideoEncoderH264 encoder;
    if (encoder.open(config) != 0 ||
        encoder.encode(platform::codec::PixelBuffer::create(platform::codec::PixelFormat::BGRA32, 64, 48),
                       platform::codec::MediaTime::make(0, 1000), platform::codec::MediaTime::invalid(), 1) != 0) {
        std::abort();
    }
    encoder.close();
    return frame;
}

void checkLocation(const NaluLocation& location, const uint8_t* data, int32_t size) {
    if (!location.startIndex) {
        return;
    }
    if (!startCodeAt(data, size, *location.startIndex - 4)) {
        std::abort();
    }
    if (location.dataSize && (*location.dataSize < 0 || *location.startIndex + *location.dataSize > size - 4 ||
                              !startCodeAt(data, size, *location.startIndex + *location.dataSize))) {
        std::abort();
    }
}

// Opens a decoder with the parameter sets found in `sets`, decodes the lead unit (the encoder's key frame, or
// nothing when the sets came from the data) and the data twice, and waits for the decoder to finish.
void decodeWith(const uint8_t* sets, const NaluLocation& sps, const NaluLocation& pps, const std::vector<uint8_t>& lead,
                const uint8_t* data, int32_t size) {
    VideoH264Render3 decoder;
    if (decoder.open(nullptr, sets + *sps.startIndex, *sps.dataSize, sets + *pps.startIndex, *pps.dataSize) == 0) {
        decoder.decode(lead.data(), static_cast<int32_t>(lead.size()), 0, 1);
        decoder.decode(data, size, 40, 0);
        decoder.decode(data, size, 80, 0);
    } else if (!lead.empty()) {
        std::abort(); // the encoder's own parameter sets always open
    }
    decoder.close();
    // The pictures delivered meanwhile wait on the main queue; nobody else drains it here.
    platform::dispatch::drainMainQueue();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t length) {
    static const std::vector<uint8_t> key = firstKeyFrame();
    if (length > 1 << 20) {
        return 0;
    }
    const auto size = static_cast<int32_t>(length);

    int32_t covered = 0;
    for (int32_t at = VideoH264Render3::FindNaluHeader(data, size, 0); at >= 0;) {
        if (!startCodeAt(data, size, at) || at < covered) {
            std::abort();
        }
        const int32_t unit = VideoH264Render3::GetNaluSize(data, size, at);
        if (unit < 4 || at + unit > size) {
            std::abort();
        }
        covered = at + unit;
        at = VideoH264Render3::FindNaluHeader(data, size, at + 4);
        if (at >= 0 && at != covered) {
            std::abort();
        }
    }
    checkLocation(VideoH264Render3::GetNaluSize(data, size, 0, "sps"), data, size);
    checkLocation(VideoH264Render3::GetNaluSize(data, size, 0, "pps"), data, size);

    int32_t previousEnd = 0;
    for (const H264AnnexB::NalUnit& unit : H264AnnexB::units(data, size)) {
        if (unit.size < 1 || unit.offset < previousEnd + 3 || unit.offset + unit.size > size ||
            data[unit.offset - 1] != 1 || data[unit.offset - 2] != 0 || data[unit.offset - 3] != 0 ||
            data[unit.offset + unit.size - 1] == 0 || unit.type != (data[unit.offset] & 0x1F)) {
            std::abort();
        }
        previousEnd = unit.offset + unit.size;
    }
    const std::optional<H264AnnexB::NalUnit> sps = H264AnnexB::find(data, size, H264AnnexB::kNalTypeSps);
    const std::optional<H264AnnexB::NalUnit> pps = H264AnnexB::find(data, size, H264AnnexB::kNalTypePps);
    if (sps && pps) {
        decodeWith(data, NaluLocation{sps->offset, sps->size}, NaluLocation{pps->offset, pps->size}, {}, data, size);
    } else {
        // Pictures show only after an IDR picture: the encoder's own key frame leads, the input follows.
        const auto keySize = static_cast<int32_t>(key.size());
        decodeWith(key.data(), VideoH264Render3::GetNaluSize(key.data(), keySize, 0, "sps"),
                   VideoH264Render3::GetNaluSize(key.data(), keySize, 0, "pps"), key, data, size);
    }
    return 0;
}

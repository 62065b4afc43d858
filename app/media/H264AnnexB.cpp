#include "app/media/H264AnnexB.h"

#include <cstring>

#include "app/media/VideoH264Render3.h"

namespace media {

namespace {

constexpr int kNalTypeIdr = 5;

} // namespace

int32_t H264AnnexB::contiguousEnd(const uint8_t* data, int32_t size, bool* idr) {
    int32_t end = 0;
    while (end < size) {
        const int32_t unitSize = VideoH264Render3::GetNaluSize(data, size, end);
        if (unitSize < 1) {
            break;
        }
        if (idr != nullptr && end + 4 < size && (data[end + 4] & 0x1F) == kNalTypeIdr) {
            *idr = true;
        }
        end += unitSize;
    }
    return end;
}

std::optional<platform::codec::H264AccessUnit> H264AnnexB::lengthPrefixedUpTo(const uint8_t* data, int32_t end) {
    platform::codec::H264AccessUnit unit(static_cast<size_t>(end));
    if (end > 0 && !unit.valid()) {
        return std::nullopt;
    }
    uint8_t* out = unit.data();
    for (int32_t offset = 0; offset < end;) {
        const int32_t unitSize = VideoH264Render3::GetNaluSize(data, end, offset);
        const auto length = static_cast<uint32_t>(unitSize - 4);
        out[0] = static_cast<uint8_t>(length >> 24);
        out[1] = static_cast<uint8_t>(length >> 16);
        out[2] = static_cast<uint8_t>(length >> 8);
        out[3] = static_cast<uint8_t>(length);
        std::memcpy(out + 4, data + offset + 4, length);
        out += unitSize;
        offset += unitSize;
    }
    return unit;
}

std::optional<platform::codec::H264AccessUnit> H264AnnexB::lengthPrefixed(const uint8_t* data, int32_t size) {
    return lengthPrefixedUpTo(data, contiguousEnd(data, size));
}

} // namespace media

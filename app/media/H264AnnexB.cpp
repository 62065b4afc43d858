#include "app/media/H264AnnexB.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "app/media/VideoH264Render3.h"
#include "source/Utils/ErrorCode.h"

namespace media {

std::optional<platform::codec::H264AccessUnit> H264AnnexB::lengthPrefixed(const uint8_t* data, int32_t size) {
    int32_t end = 0;
    while (end < size) {
        const int32_t unitSize = VideoH264Render3::GetNaluSize(data, size, end);
        if (unitSize < 1) {
            break;
        }
        end += unitSize;
    }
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

int32_t H264AnnexB::storeParameterSet(std::unique_ptr<uint8_t[]>& buffer, int32_t& capacity, int32_t& length,
                                      const uint8_t* bytes, int32_t newLength) {
    if (newLength < 0 || (newLength > 0 && bytes == nullptr)) {
        return PLX::eErrorCodeInvalid;
    }
    if (newLength > capacity) {
        buffer.reset();
        capacity = 0;
        length = 0;
        const int64_t rounded =
            (static_cast<int64_t>(newLength) + kParameterSetBlock - 1) / kParameterSetBlock * kParameterSetBlock;
        buffer.reset(new (std::nothrow) uint8_t[static_cast<size_t>(rounded)]);
        if (!buffer) {
            return PLX::eErrorCodeNoMem;
        }
        capacity = static_cast<int32_t>(std::min<int64_t>(rounded, INT32_MAX));
    }
    if (newLength > 0) {
        std::memcpy(buffer.get(), bytes, static_cast<size_t>(newLength));
    }
    length = newLength;
    return PLX::eErrorCodeSuccess;
}

} // namespace media

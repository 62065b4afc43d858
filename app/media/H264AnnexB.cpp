#include "app/media/H264AnnexB.h"

#include <cstring>

namespace media {

namespace {

// The position of the 01 that ends the first 00 00 01 at or after from, or -1.
int32_t nextStartCodeEnd(const uint8_t* data, int32_t size, int32_t from) {
    const uint8_t* at = data + from + 2;
    const uint8_t* end = data + size;
    while (at < end) {
        const auto* one = static_cast<const uint8_t*>(std::memchr(at, 1, static_cast<size_t>(end - at)));
        if (one == nullptr) {
            return -1;
        }
        if (one[-1] == 0 && one[-2] == 0) {
            return static_cast<int32_t>(one - data);
        }
        at = one + 1;
    }
    return -1;
}

} // namespace

std::vector<H264AnnexB::NalUnit> H264AnnexB::units(const uint8_t* data, int32_t size) {
    std::vector<NalUnit> found;
    if (data == nullptr || size < 3) {
        return found;
    }
    int32_t zeros = 0;
    while (zeros < size && data[zeros] == 0) {
        ++zeros;
    }
    if (zeros < 2 || zeros >= size || data[zeros] != 1) {
        return found;
    }
    for (int32_t begin = zeros + 1; begin < size;) {
        const int32_t next = nextStartCodeEnd(data, size, begin);
        // The 00 00 of the next start code and any zero bytes before it belong to no unit.
        int32_t end = next >= 0 ? next - 2 : size;
        while (end > begin && data[end - 1] == 0) {
            --end;
        }
        if (end > begin) {
            found.push_back({begin, end - begin, data[begin] & 0x1F});
        }
        if (next < 0) {
            break;
        }
        begin = next + 1;
    }
    return found;
}

std::optional<H264AnnexB::NalUnit> H264AnnexB::find(const uint8_t* data, int32_t size, int type) {
    for (const NalUnit& unit : units(data, size)) {
        if (unit.type == type) {
            return unit;
        }
    }
    return std::nullopt;
}

bool H264AnnexB::hasIdrSlice(const std::vector<NalUnit>& units) {
    for (const NalUnit& unit : units) {
        if (unit.type == kNalTypeIdr) {
            return true;
        }
    }
    return false;
}

std::optional<platform::codec::H264AccessUnit> H264AnnexB::lengthPrefixed(const uint8_t* data,
                                                                          const std::vector<NalUnit>& units) {
    size_t total = 0;
    for (const NalUnit& unit : units) {
        total += 4 + static_cast<size_t>(unit.size);
    }
    platform::codec::H264AccessUnit prefixed(total);
    if (!prefixed.valid()) {
        return std::nullopt;
    }
    uint8_t* out = prefixed.data();
    for (const NalUnit& unit : units) {
        const auto length = static_cast<uint32_t>(unit.size);
        out[0] = static_cast<uint8_t>(length >> 24);
        out[1] = static_cast<uint8_t>(length >> 16);
        out[2] = static_cast<uint8_t>(length >> 8);
        out[3] = static_cast<uint8_t>(length);
        std::memcpy(out + 4, data + unit.offset, length);
        out += 4 + length;
    }
    return prefixed;
}

std::optional<platform::codec::H264AccessUnit> H264AnnexB::lengthPrefixed(const uint8_t* data, int32_t size) {
    return lengthPrefixed(data, units(data, size));
}

} // namespace media

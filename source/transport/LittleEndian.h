#pragma once

#include "source/Utils/ByteOrder.h"

#include <cstring>

namespace PLX {

// Unaligned little-endian fields of the data-channel records (headers, configuration, acknowledgement, clock-sync,
// HID and image records), whatever the host's byte order.
template <ByteOrderValue T> inline void writeLittleEndian(uint8_t* bytes, T value) {
    const T wire = hostToLittleEndian(value);
    std::memcpy(bytes, &wire, sizeof(wire));
}

template <ByteOrderValue T> inline T readLittleEndian(const uint8_t* bytes) {
    return hostToLittleEndian(readUnaligned<T>(bytes));
}

} // namespace PLX

#include "source/Utils/Checksum.h"

namespace PLX {

uint32_t checksumAdd(const uint8_t* data, int length) {
    if (data == nullptr || length <= 0) {
        return 0;
    }
    uint32_t sum = 0;
    int i = 0;
    for (; i + 1 < length; i += 2) {
        sum += static_cast<uint32_t>(data[i]) << 8 | data[i + 1];
    }
    if (i < length) {
        sum += static_cast<uint32_t>(data[i]) << 8;
    }
    return sum;
}

uint16_t checksum(const uint8_t* data, int length, uint32_t initial) {
    uint32_t sum = initial + checksumAdd(data, length);
    while (sum > 0xFFFF) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return static_cast<uint16_t>(~sum & 0xFFFF);
}

} // namespace PLX

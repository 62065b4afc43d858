#include "source/transport/DataPacketHeader.h"

#include "source/Utils/Checksum.h"
#include "source/transport/LittleEndian.h"

namespace PLX {

void packDataPacketHeader(const DataPacketHeader& header, uint8_t* bytes) {
    bytes[0] = header.content;
    bytes[1] = header.flags;
    writeLittleEndian<uint64_t>(bytes + 2, header.timestamp);
    writeLittleEndian<uint32_t>(bytes + 10, header.length);
    writeLittleEndian<uint16_t>(bytes + 14, header.checksum);
}

DataPacketHeader unpackDataPacketHeader(const uint8_t* bytes) {
    DataPacketHeader header;
    header.content = bytes[0];
    header.flags = bytes[1];
    header.timestamp = readLittleEndian<uint64_t>(bytes + 2);
    header.length = readLittleEndian<uint32_t>(bytes + 10);
    header.checksum = readLittleEndian<uint16_t>(bytes + 14);
    return header;
}

uint16_t computeDataPacketChecksum(const uint8_t* bytes) {
    return checksum(bytes, kDataPacketChecksummedSize, 0);
}

} // namespace PLX

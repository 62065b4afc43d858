#include "source/transport/ImageRecord.h"

#include "source/transport/LittleEndian.h"

namespace PLX {

void packImageRecordHeader(const ImageRecordHeader& header, uint8_t* bytes) {
    bytes[0] = header.recordType;
    writeLittleEndian<uint32_t>(bytes + 1, header.clientId);
    writeLittleEndian<uint32_t>(bytes + 5, header.streamId);
    bytes[9] = header.imageType;
    writeLittleEndian<uint32_t>(bytes + 10, header.width);
    writeLittleEndian<uint32_t>(bytes + 14, header.height);
    writeLittleEndian<uint32_t>(bytes + 18, header.length);
}

ImageRecordHeader unpackImageRecordHeader(const uint8_t* bytes) {
    ImageRecordHeader header;
    header.recordType = bytes[0];
    header.clientId = readLittleEndian<uint32_t>(bytes + 1);
    header.streamId = readLittleEndian<uint32_t>(bytes + 5);
    header.imageType = bytes[9];
    header.width = readLittleEndian<uint32_t>(bytes + 10);
    header.height = readLittleEndian<uint32_t>(bytes + 14);
    header.length = readLittleEndian<uint32_t>(bytes + 18);
    return header;
}

} // namespace PLX

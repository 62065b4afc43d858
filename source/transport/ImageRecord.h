#pragma once

#include <cstdint>

namespace PLX {

// The still-image record of the media channel, sent by both ends: a 22-byte header, fields little-endian and
// unaligned, then the image bytes.
//
//   [0] record type (1 when sent; 0 and 1 accepted)  [1-4] client id  [5-8] stream id  [9] image type
//   [10-13] width  [14-17] height  [18-21] image length n  [22..] n image bytes
constexpr int kImageRecordHeaderSize = 22;
constexpr uint8_t kImageRecordTypeImage = 1;

struct ImageRecordHeader {
    uint8_t recordType = kImageRecordTypeImage;
    uint32_t clientId = 0;
    uint32_t streamId = 0;
    uint8_t imageType = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t length = 0;
};

// Writes kImageRecordHeaderSize bytes.
void packImageRecordHeader(const ImageRecordHeader& header, uint8_t* bytes);
// Reads kImageRecordHeaderSize bytes; the caller checks the record type and the length against what it holds.
ImageRecordHeader unpackImageRecordHeader(const uint8_t* bytes);

} // namespace PLX

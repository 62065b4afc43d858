#pragma once

#include <cstdint>

namespace PLX {

// The 16-byte header in front of every packet of a data channel (video, audio, HID, media). On the wire every
// field is little-endian and packed without gaps:
//
//   [0] content  [1] flags  [2-9] timestamp  [10-13] payload length  [14-15] checksum of bytes 0 to 13
//
// A packet of content 0 whose flags carry kDataPacketFlagSerial is followed by a 16-byte serial block in the clear
// (a u32 serial number and 12 zero bytes) before its payload; the length does not count the block. Header and
// payload are enciphered as two separate calls of the channel's data cipher.
struct DataPacketHeader {
    uint8_t content = 0;
    uint8_t flags = 0;
    uint64_t timestamp = 0;
    uint32_t length = 0;
    uint16_t checksum = 0;
};

constexpr int kDataPacketHeaderSize = 16;
constexpr int kDataPacketSerialBlockSize = 16;
// The header bytes the checksum covers.
constexpr int kDataPacketChecksummedSize = 14;

// Content values the channels use.
constexpr uint8_t kDataPacketContentData = 0;
constexpr uint8_t kDataPacketContentVideoConfig = 1;
constexpr uint8_t kDataPacketContentAck = 2;
constexpr uint8_t kDataPacketContentClockSync = 4;
constexpr uint8_t kDataPacketContentEnd = 255;

// Flag bits: a key frame (also set on every audio, HID and configuration packet), and a serial block follows the
// header (frames of an acknowledged video channel only).
constexpr uint8_t kDataPacketFlagKeyFrame = 0x01;
constexpr uint8_t kDataPacketFlagSerial = 0x02;

// Wire form of the header; pack writes the checksum field as it stands (see computeDataPacketChecksum).
void packDataPacketHeader(const DataPacketHeader& header, uint8_t* bytes);
DataPacketHeader unpackDataPacketHeader(const uint8_t* bytes);
// The Internet checksum of bytes 0 to 13 of a packed header, with initial value 0.
uint16_t computeDataPacketChecksum(const uint8_t* bytes);

// Whether a packet with this content and these flags carries a serial block.
constexpr bool dataPacketHasSerialBlock(uint8_t content, uint8_t flags) {
    return content == kDataPacketContentData && (flags & kDataPacketFlagSerial) != 0;
}

} // namespace PLX

#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace media {

// The recorded streams the renderers' self tests play: records of a 24-byte header (flags byte at 8, bit 0 for a
// key frame; a 64-bit little-endian time stamp at 12; a 32-bit little-endian payload length at 20) followed by the
// payload, which is never longer than kMaxPayloadSize.
class H264RecordFile {
public:
    static constexpr size_t kHeaderSize = 24;
    static constexpr uint32_t kMaxPayloadSize = 2 * 1024 * 1024;
    static constexpr uint8_t kKeyFrameFlag = 1;

    struct Record {
        std::vector<uint8_t> payload;
        uint64_t timestamp = 0;
        uint8_t flags = 0;
    };

    // Reads the file at path record by record and hands each to `play` (on the calling thread), waiting
    // intervalMs after each. Logs "<name> Test: FILE NOT EXIST!", "<name> Test: READ ERROR! %d != %d" (a short
    // header), "<name> Test: READ ERROR! %d != %u" (a short payload) and "<name> Test: RECORD TOO LONG! %u". 0 at
    // the end of the file; eErrorCodeNotExist, eErrorCodeIO or eErrorCodeNoMem.
    static int32_t play(const std::string& path, const std::string& name, int intervalMs,
                        const std::function<void(Record record)>& play);

    // The lengths of the first two NAL units when the payload starts with an SPS and a PPS behind 4-byte start
    // codes (start codes included); false otherwise.
    static bool leadingParameterSets(const std::vector<uint8_t>& payload, int32_t& spsSize, int32_t& ppsSize);
};

} // namespace media

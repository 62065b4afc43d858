#include "app/media/H264RecordFile.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <new>
#include <thread>

#include "app/media/VideoH264Render3.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"

namespace media {

namespace {

constexpr size_t kFlagsOffset = 8;
constexpr size_t kTimestampOffset = 12;
constexpr size_t kLengthOffset = 20;
constexpr int kNalTypeSps = 7;
constexpr int kNalTypePps = 8;

uint64_t littleEndian(const uint8_t* bytes, size_t count) {
    uint64_t value = 0;
    for (size_t i = count; i > 0; --i) {
        value = value << 8 | bytes[i - 1];
    }
    return value;
}

int nalTypeAt(const std::vector<uint8_t>& data, int32_t offset) {
    return offset >= 0 && static_cast<size_t>(offset) + 4 < data.size() ? data[static_cast<size_t>(offset) + 4] & 0x1F
                                                                        : -1;
}

} // namespace

int32_t H264RecordFile::play(const std::string& path, const std::string& name, int intervalMs,
                             const std::function<void(Record record)>& play) {
    PLX::Logger& logger = PLX::Logger::getInstance();
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rbe"), &std::fclose);
    if (!file) {
        logger.log(PLX::Logger::kLevelError, "%s Test: FILE NOT EXIST!", name.c_str());
        return PLX::eErrorCodeNotExist;
    }
    for (;;) {
        uint8_t header[kHeaderSize];
        const size_t got = std::fread(header, 1, sizeof(header), file.get());
        if (got == 0 && std::feof(file.get())) {
            return PLX::eErrorCodeSuccess;
        }
        if (got != sizeof(header)) {
            logger.log(PLX::Logger::kLevelError, "%s Test: READ ERROR! %d != %d", name.c_str(), static_cast<int>(got),
                       static_cast<int>(sizeof(header)));
            return PLX::eErrorCodeIO;
        }
        Record record;
        record.flags = header[kFlagsOffset];
        record.timestamp = littleEndian(header + kTimestampOffset, 8);
        const auto length = static_cast<uint32_t>(littleEndian(header + kLengthOffset, 4));
        if (length > kMaxPayloadSize) {
            logger.log(PLX::Logger::kLevelError, "%s Test: RECORD TOO LONG! %u", name.c_str(), length);
            return PLX::eErrorCodeIO;
        }
        try {
            record.payload.resize(length);
        } catch (const std::bad_alloc&) {
            return PLX::eErrorCodeNoMem;
        }
        const size_t read = std::fread(record.payload.data(), 1, length, file.get());
        if (read != length) {
            logger.log(PLX::Logger::kLevelError, "%s Test: READ ERROR! %d != %u", name.c_str(), static_cast<int>(read),
                       length);
            return PLX::eErrorCodeIO;
        }
        play(std::move(record));
        std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
    }
}

bool H264RecordFile::leadingParameterSets(const std::vector<uint8_t>& payload, int32_t& spsSize, int32_t& ppsSize) {
    const auto size = static_cast<int32_t>(payload.size());
    if (nalTypeAt(payload, 0) != kNalTypeSps) {
        return false;
    }
    spsSize = VideoH264Render3::GetNaluSize(payload.data(), size, 0);
    if (spsSize < 5 || nalTypeAt(payload, spsSize) != kNalTypePps) {
        return false;
    }
    ppsSize = VideoH264Render3::GetNaluSize(payload.data(), size, spsSize);
    return ppsSize >= 5;
}

} // namespace media

// The decoder's self test: a recorded stream played from a file, as a developer runs it by hand.

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "app/media/VideoH264Render3.h"
#include "platform/dispatch/Queue.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"

namespace media {

namespace {

constexpr size_t kFlagsOffset = 8;
constexpr size_t kTimestampOffset = 12;
constexpr size_t kLengthOffset = 20;
constexpr uint8_t kKeyFrameFlag = 1;
constexpr int kNalTypeSps = 7;
constexpr int kNalTypePps = 8;
constexpr auto kRecordInterval = std::chrono::milliseconds(40);

struct SelfTest {
    std::mutex mutex;
    bool running = false;
    std::shared_ptr<VideoH264Render3> decoder;
};

SelfTest& selfTest() {
    static SelfTest state;
    return state;
}

uint64_t littleEndian(const uint8_t* bytes, size_t count) {
    uint64_t value = 0;
    for (size_t i = count; i > 0; --i) {
        value = value << 8 | bytes[i - 1];
    }
    return value;
}

int nalTypeAt(const std::vector<uint8_t>& data, int32_t offset) {
    return static_cast<size_t>(offset) + 4 < data.size() ? data[static_cast<size_t>(offset) + 4] & 0x1F : -1;
}

// On the main queue: the first key frame that starts with an SPS and a PPS opens the decoder; from then on every
// record is decoded.
void play(const std::shared_ptr<VideoDecodedDataListener>& listener, const std::vector<uint8_t>& record,
          uint64_t timestamp, uint8_t flags) {
    std::shared_ptr<VideoH264Render3> decoder;
    {
        std::lock_guard<std::mutex> lock(selfTest().mutex);
        decoder = selfTest().decoder;
    }
    const auto size = static_cast<int32_t>(record.size());
    if (!decoder) {
        if ((flags & kKeyFrameFlag) == 0 || nalTypeAt(record, 0) != kNalTypeSps) {
            return;
        }
        const int32_t spsSize = VideoH264Render3::GetNaluSize(record.data(), size, 0);
        const int32_t ppsSize = VideoH264Render3::GetNaluSize(record.data(), size, spsSize);
        if (ppsSize < 1 || nalTypeAt(record, spsSize) != kNalTypePps) {
            return;
        }
        decoder = std::make_shared<VideoH264Render3>();
        decoder->open(listener, record.data() + 4, spsSize - 4, record.data() + spsSize + 4, ppsSize - 4);
        std::lock_guard<std::mutex> lock(selfTest().mutex);
        selfTest().decoder = decoder;
    }
    decoder->decode(record.data(), size, timestamp, flags);
}

int32_t playFile(const std::shared_ptr<VideoDecodedDataListener>& listener, const std::string& path) {
    PLX::Logger& logger = PLX::Logger::getInstance();
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rbe"), &std::fclose);
    if (!file) {
        logger.log(PLX::Logger::kLevelError, "VideoH264Render3 Test: FILE NOT EXIST!");
        return PLX::eErrorCodeNotExist;
    }
    for (;;) {
        uint8_t header[VideoH264Render3::kTestRecordHeaderSize];
        const size_t got = std::fread(header, 1, sizeof(header), file.get());
        if (got == 0 && std::feof(file.get())) {
            return PLX::eErrorCodeSuccess;
        }
        if (got != sizeof(header)) {
            logger.log(PLX::Logger::kLevelError, "VideoH264Render3 Test: READ ERROR! %d != %d", static_cast<int>(got),
                       static_cast<int>(sizeof(header)));
            return PLX::eErrorCodeIO;
        }
        const uint8_t flags = header[kFlagsOffset];
        const uint64_t timestamp = littleEndian(header + kTimestampOffset, 8);
        const auto length = static_cast<uint32_t>(littleEndian(header + kLengthOffset, 4));
        // A record never holds more than one frame's buffer; a longer length is a damaged file.
        if (length > VideoH264Render3::kTestMaxPayloadSize) {
            logger.log(PLX::Logger::kLevelError, "VideoH264Render3 Test: RECORD TOO LONG! %u", length);
            return PLX::eErrorCodeIO;
        }
        std::shared_ptr<std::vector<uint8_t>> record;
        try {
            record = std::make_shared<std::vector<uint8_t>>(length);
        } catch (const std::bad_alloc&) {
            return PLX::eErrorCodeNoMem;
        }
        const size_t read = std::fread(record->data(), 1, length, file.get());
        if (read != length) {
            logger.log(PLX::Logger::kLevelError, "VideoH264Render3 Test: READ ERROR! %d != %u", static_cast<int>(read),
                       length);
            return PLX::eErrorCodeIO;
        }
        platform::dispatch::Queue::main().async(
            [listener, record, timestamp, flags] { play(listener, *record, timestamp, flags); });
        std::this_thread::sleep_for(kRecordInterval);
    }
}

} // namespace

void VideoH264Render3::test(std::shared_ptr<VideoDecodedDataListener> listener, const std::string& path) {
    {
        std::lock_guard<std::mutex> lock(selfTest().mutex);
        if (selfTest().running || selfTest().decoder) {
            return;
        }
        selfTest().running = true;
    }
    platform::dispatch::Queue::global().async([listener = std::move(listener), path] {
        const int32_t result = playFile(listener, path);
        // After the records already queued: a failed test's decoder is closed and forgotten, then the outcome is
        // logged.
        platform::dispatch::Queue::main().async([result] {
            std::shared_ptr<VideoH264Render3> failed;
            {
                std::lock_guard<std::mutex> lock(selfTest().mutex);
                if (result != PLX::eErrorCodeSuccess) {
                    failed = std::move(selfTest().decoder);
                }
                selfTest().running = false;
            }
            if (failed) {
                failed->close();
            }
            PLX::Logger::getInstance().log(PLX::Logger::kLevelInfo, "VideoH264Render3 Test: %d", result);
        });
    });
}

} // namespace media

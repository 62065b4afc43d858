// The decoder's self test: a recorded stream played from a file, as a developer runs it by hand.

#include <memory>
#include <string>

#include "app/media/H264RecordFile.h"
#include "app/media/H264SelfTest.h"
#include "app/media/VideoH264Render3.h"

namespace media {

void VideoH264Render3::test(std::shared_ptr<VideoDecodedDataListener> listener, const std::string& path) {
    H264SelfTest<VideoH264Render3>::start(
        "VideoH264Render3", path,
        [listener = std::move(listener)](const H264RecordFile::Record& record, int32_t spsSize, int32_t ppsSize) {
            auto decoder = std::make_shared<VideoH264Render3>();
            decoder->open(listener, record.payload.data() + 4, spsSize - 4, record.payload.data() + spsSize + 4,
                          ppsSize - 4);
            return decoder;
        },
        [](VideoH264Render3& decoder, const H264RecordFile::Record& record) {
            decoder.decode(record.payload.data(), static_cast<int32_t>(record.payload.size()), record.timestamp,
                           record.flags);
        });
}

} // namespace media

#pragma once

#include <cstdint>
#include <memory>

#include "app/media/AVDataSourceConfig.h"
#include "app/media/SourceListener.h"

namespace media {

// What a stream source is opened with; of the two media configurations it reads only the types.
struct SourceConfig {
    int32_t sourceId = -1;
    std::shared_ptr<SourceListener> listener;
    VideoSourceConfig video;
    AudioSourceConfig audio;
};

} // namespace media

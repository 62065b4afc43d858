#pragma once

#include <cstdint>
#include <memory>

#include "source/Utils/MemoryBlock.h"

namespace media {

class AVDataSource;

// Receives what a capture-and-encode unit produces. The data calls come on the encoder's or the sound capturer's
// thread while the unit holds its listener lock: a listener must not wait there, and hands each block back to its
// factory (video 0, sound 1) with recycle() exactly once, at once or after use.
class AVDataSourceListener {
public:
    virtual ~AVDataSourceListener() = default;

    virtual void onAVDataSourceVideoData(AVDataSource* source, const std::shared_ptr<PLX::MemoryBlock>& block) = 0;
    virtual void onAVDataSourceAudioData(AVDataSource* source, const std::shared_ptr<PLX::MemoryBlock>& block) = 0;
    // A capture error; called on the main thread.
    virtual void onAVDataSourceError(AVDataSource* source, int32_t code) = 0;
};

} // namespace media

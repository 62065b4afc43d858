#pragma once

#include <memory>

#include "app/media/VideoRenderLayer.h"

namespace media {

// The view an earlier renderer draws into. Main thread.
class VideoRenderHost {
public:
    virtual ~VideoRenderHost() = default;

    // A new display layer of the view's bounds (blue background, the picture fitted whole and centred) that
    // replaces the view's current one, or is added when it has none.
    virtual std::shared_ptr<VideoRenderLayer> makeDisplayLayer() = 0;
    // Takes the display layer out of the view.
    virtual void removeDisplayLayer() = 0;
};

} // namespace media

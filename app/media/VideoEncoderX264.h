#pragma once

namespace media {

// An encoder of the same family that holds nothing and does nothing; VideoEncoderH264 is the one in use.
class VideoEncoderX264 {
public:
    VideoEncoderX264() { resetToDefault(); }

    void resetToDefault() {}
};

} // namespace media

#pragma once

#include <cstdint>
#include <string>

#include "platform/codec/PixelBuffer.h"

namespace media {

// A renderer's snapshot saved as a new PNG file in the Downloads folder.
class SnapshotPngFile {
public:
    // Names tried for one stem before giving up.
    static constexpr int kMaxNameCounter = 10000;

    // Saves the picture as "<stem>.png", or "<stem>_<n>.png" with the first n from 0 whose name is free; never
    // follows a link and never replaces a file. 0; eErrorCodeNoMem when the picture cannot be encoded;
    // eErrorCodeAccess without a Downloads folder or when the file cannot be created; eErrorCodeExist when every
    // name is taken; eErrorCodeIO when writing fails (the partial file is removed).
    static int32_t save(const platform::codec::PixelBuffer& picture, const std::string& stem);
};

} // namespace media

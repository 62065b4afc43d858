#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/codec/PixelBuffer.h"

namespace platform {

// A picture of one window as the X server handed it over: rows of pixels from the top, in the server's layout for
// the window's depth (32 bits per pixel for depths 24 and 32: blue, green, red and an unused or alpha byte). The
// bytes stay where the server put them: in the answer to a request, copied only by toPixelBuffer, or in a picture
// of shared memory, which toPixelBuffer hands on as it is.
class WindowImage {
public:
    // owner keeps the bytes alive; bytesPerRow × height bytes must lie behind bytes.
    WindowImage(std::shared_ptr<const void> owner, const uint8_t* bytes, int32_t width, int32_t height, int32_t depth,
                int32_t bitsPerPixel, size_t bytesPerRow);
    // A 'BGRA' picture the server wrote the window's pixels into (32 bits per pixel at this depth).
    WindowImage(std::shared_ptr<codec::PixelBuffer> picture, int32_t depth);

    int32_t width() const { return mWidth; }
    int32_t height() const { return mHeight; }
    int32_t depth() const { return mDepth; }
    int32_t bitsPerPixel() const { return mBitsPerPixel; }
    size_t bytesPerRow() const { return mBytesPerRow; }
    const uint8_t* bytes() const { return mBytes; }

    // The pixels as a 'BGRA' picture. An image made of a picture gives that picture, without a copy: its fourth
    // byte is what the server left there (padding at depth 24, the window's alpha at depth 32), so treat it as
    // opaque. Otherwise a new opaque picture (the fourth byte set to 255: a window's alpha does not carry over to a
    // projected picture); null unless the image has 32 bits per pixel at depth 24 or 32, or when the size is one
    // PixelBuffer refuses.
    std::shared_ptr<codec::PixelBuffer> toPixelBuffer() const;

private:
    std::shared_ptr<const void> mOwner;
    std::shared_ptr<codec::PixelBuffer> mPicture;
    const uint8_t* mBytes;
    int32_t mWidth;
    int32_t mHeight;
    int32_t mDepth;
    int32_t mBitsPerPixel;
    size_t mBytesPerRow;
};

} // namespace platform

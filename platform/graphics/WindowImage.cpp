#include "platform/graphics/WindowImage.h"

#include <cstring>
#include <utility>

namespace platform {

namespace {

constexpr uint32_t kOpaque = 0xFF000000u;

} // namespace

WindowImage::WindowImage(std::shared_ptr<const void> owner, const uint8_t* bytes, int32_t width, int32_t height,
                         int32_t depth, int32_t bitsPerPixel, size_t bytesPerRow)
    : mOwner(std::move(owner)), mBytes(bytes), mWidth(width), mHeight(height), mDepth(depth),
      mBitsPerPixel(bitsPerPixel), mBytesPerRow(bytesPerRow) {}

WindowImage::WindowImage(std::shared_ptr<codec::PixelBuffer> picture, int32_t depth)
    : mPicture(std::move(picture)), mBytes(mPicture->baseAddress(0)), mWidth(mPicture->width()),
      mHeight(mPicture->height()), mDepth(depth), mBitsPerPixel(32), mBytesPerRow(mPicture->bytesPerRow(0)) {}

std::shared_ptr<codec::PixelBuffer> WindowImage::toPixelBuffer() const {
    if (mPicture) {
        return mPicture;
    }
    if (mBitsPerPixel != 32 || (mDepth != 24 && mDepth != 32) || mBytes == nullptr ||
        mBytesPerRow < static_cast<size_t>(mWidth) * 4) {
        return nullptr;
    }
    std::shared_ptr<codec::PixelBuffer> picture =
        codec::PixelBuffer::create(codec::PixelFormat::BGRA32, mWidth, mHeight);
    if (!picture) {
        return nullptr;
    }
    uint8_t* target = picture->baseAddress(0);
    const size_t targetStride = picture->bytesPerRow(0);
    const size_t pixelsPerRow = static_cast<size_t>(mWidth);
    for (int32_t row = 0; row < mHeight; ++row) {
        uint8_t* out = target + static_cast<size_t>(row) * targetStride;
        std::memcpy(out, mBytes + static_cast<size_t>(row) * mBytesPerRow, pixelsPerRow * 4);
        // Whole words through memcpy, so the loop stays free of aliasing questions and vectorises.
        for (size_t column = 0; column < pixelsPerRow; ++column) {
            uint32_t pixel;
            std::memcpy(&pixel, out + column * 4, 4);
            pixel |= kOpaque;
            std::memcpy(out + column * 4, &pixel, 4);
        }
    }
    return picture;
}

} // namespace platform

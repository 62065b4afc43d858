#include "platform/codec/PixelBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace platform::codec {

namespace {

size_t alignUp(size_t value) {
    return (value + PixelBuffer::kAlignment - 1) / PixelBuffer::kAlignment * PixelBuffer::kAlignment;
}

} // namespace

std::shared_ptr<PixelBuffer> PixelBuffer::create(PixelFormat format, int32_t width, int32_t height) {
    std::shared_ptr<PixelBuffer> buffer(new PixelBuffer());
    if (!buffer->allocate(format, width, height)) {
        return nullptr;
    }
    return buffer;
}

std::shared_ptr<PixelBuffer> PixelBuffer::wrap(PixelFormat format, int32_t width, int32_t height, uint8_t* memory,
                                               size_t bytesPerRow, std::shared_ptr<void> owner) {
    if ((format != PixelFormat::BGRA32 && format != PixelFormat::ARGB32) || memory == nullptr || !owner || width < 1 ||
        height < 1 || width > kMaxDimension || height > kMaxDimension || bytesPerRow < static_cast<size_t>(width) * 4) {
        return nullptr;
    }
    std::shared_ptr<PixelBuffer> buffer(new PixelBuffer());
    buffer->mFormat = format;
    buffer->mWidth = width;
    buffer->mHeight = height;
    buffer->mPlaneCount = 1;
    buffer->mPlanes[0] = {0, bytesPerRow, static_cast<size_t>(width) * 4, height};
    buffer->mMemory = memory;
    buffer->mOwner = std::move(owner);
    return buffer;
}

PixelBuffer::~PixelBuffer() {
    if (!mOwner) {
        std::free(mMemory);
    }
}

bool PixelBuffer::allocate(PixelFormat format, int32_t width, int32_t height) {
    if (width < 1 || height < 1 || width > kMaxDimension || height > kMaxDimension) {
        return false;
    }
    const size_t w = static_cast<size_t>(width);
    switch (format) {
    case PixelFormat::BGRA32:
    case PixelFormat::ARGB32:
        mPlaneCount = 1;
        mPlanes[0] = {0, alignUp(w * 4), w * 4, height};
        break;
    case PixelFormat::BiPlanar420FullRange: {
        mPlaneCount = 2;
        mPlanes[0] = {0, alignUp(w), w, height};
        const size_t chromaRow = (w + 1) / 2 * 2;
        mPlanes[1] = {alignUp(mPlanes[0].bytesPerRow * static_cast<size_t>(height)), alignUp(chromaRow), chromaRow,
                      (height + 1) / 2};
        break;
    }
    default:
        return false;
    }
    const Plane& last = mPlanes[mPlaneCount - 1];
    const size_t total = alignUp(last.offset + last.bytesPerRow * static_cast<size_t>(last.height));
    mMemory = static_cast<uint8_t*>(std::aligned_alloc(kAlignment, total));
    if (mMemory == nullptr) {
        return false;
    }
    std::memset(mMemory, 0, total);
    mFormat = format;
    mWidth = width;
    mHeight = height;
    return true;
}

uint8_t* PixelBuffer::baseAddress(size_t plane) {
    return plane < mPlaneCount ? mMemory + mPlanes[plane].offset : nullptr;
}

const uint8_t* PixelBuffer::baseAddress(size_t plane) const {
    return plane < mPlaneCount ? mMemory + mPlanes[plane].offset : nullptr;
}

size_t PixelBuffer::bytesPerRow(size_t plane) const {
    return plane < mPlaneCount ? mPlanes[plane].bytesPerRow : 0;
}

size_t PixelBuffer::rowBytes(size_t plane) const {
    return plane < mPlaneCount ? mPlanes[plane].rowBytes : 0;
}

int32_t PixelBuffer::planeHeight(size_t plane) const {
    return plane < mPlaneCount ? mPlanes[plane].height : 0;
}

int32_t PixelBuffer::copyIntoPlane(size_t plane, const uint8_t* source, size_t sourceSize, size_t sourceBytesPerRow) {
    if (plane >= mPlaneCount || source == nullptr || sourceBytesPerRow == 0) {
        return 0;
    }
    const Plane& target = mPlanes[plane];
    const size_t length = std::min(target.rowBytes, sourceBytesPerRow);
    int32_t rows = 0;
    size_t offset = 0;
    while (rows < target.height && offset < sourceSize) {
        std::memcpy(baseAddress(plane) + static_cast<size_t>(rows) * target.bytesPerRow, source + offset,
                    std::min(length, sourceSize - offset));
        ++rows;
        if (sourceSize - offset <= sourceBytesPerRow) {
            break;
        }
        offset += sourceBytesPerRow;
    }
    return rows;
}

} // namespace platform::codec

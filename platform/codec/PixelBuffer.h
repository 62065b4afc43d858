#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/codec/PixelFormat.h"

namespace platform::codec {

class PixelBufferPool;

// One picture in memory: its layout tag, its size, and one or two planes whose rows lie bytesPerRow apart (rows
// are padded to 64 bytes and planes start 64-byte aligned, so a row may hold more bytes than its pixels need).
// Shared by std::shared_ptr: whoever keeps a picture past a callback keeps a reference, and a pooled picture goes
// back to its pool only when the last reference is dropped.
class PixelBuffer {
public:
    // Sides above this are refused, so that no size from outside can overflow a plane's byte count.
    static constexpr int32_t kMaxDimension = 16384;
    static constexpr size_t kAlignment = 64;

    // A zero-filled picture, or null for a side below 1 or above kMaxDimension, an unknown layout, or no memory.
    static std::shared_ptr<PixelBuffer> create(PixelFormat format, int32_t width, int32_t height);
    // A picture of a 32-bit layout over memory that `owner` keeps alive, rows `bytesPerRow` apart: a capturer hands
    // out the memory the X server wrote a picture into, without a copy. Nothing is cleared; `owner` is released
    // with the picture. Null for another layout, a refused size, rows shorter than the width, or no memory or owner.
    static std::shared_ptr<PixelBuffer> wrap(PixelFormat format, int32_t width, int32_t height, uint8_t* memory,
                                             size_t bytesPerRow, std::shared_ptr<void> owner);

    ~PixelBuffer();
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;

    PixelFormat format() const { return mFormat; }
    int32_t width() const { return mWidth; }
    int32_t height() const { return mHeight; }

    // 1 for the 32-bit layouts, 2 for '420f'.
    size_t planeCount() const { return mPlaneCount; }
    // A plane's first byte; null for a plane the layout does not have.
    uint8_t* baseAddress(size_t plane);
    const uint8_t* baseAddress(size_t plane) const;
    // Bytes from one row of the plane to the next (0 for a missing plane).
    size_t bytesPerRow(size_t plane) const;
    // Bytes of one row that hold pixels: width × 4, the luma width, or two bytes per chroma pair.
    size_t rowBytes(size_t plane) const;
    // Rows of the plane: the height, or half of it rounded up for the chroma plane.
    int32_t planeHeight(size_t plane) const;

    // Copies rows that lie `sourceBytesPerRow` apart in `source` (at most `sourceSize` bytes are read) into the
    // plane: row after row from the top, of each as many bytes as both rows hold, until either side runs out.
    // Returns the rows copied, whole or in part.
    int32_t copyIntoPlane(size_t plane, const uint8_t* source, size_t sourceSize, size_t sourceBytesPerRow);

private:
    friend class PixelBufferPool;

    struct Plane {
        size_t offset = 0;
        size_t bytesPerRow = 0;
        size_t rowBytes = 0;
        int32_t height = 0;
    };

    PixelBuffer() = default;
    // Lays out the planes and allocates them; false for a refused size or layout, or no memory.
    bool allocate(PixelFormat format, int32_t width, int32_t height);

    PixelFormat mFormat = PixelFormat::BGRA32;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    size_t mPlaneCount = 0;
    Plane mPlanes[2];
    uint8_t* mMemory = nullptr;
    // Set for a wrapped picture, whose memory is not ours to free.
    std::shared_ptr<void> mOwner;
};

} // namespace platform::codec

#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/codec/PixelBuffer.h"

namespace platform::codec {

// Pictures of one layout and size for a producer that fills one per frame (a capturer, a decoder), so that no
// memory is allocated per frame once the pool is warm. A buffer is handed out only while nobody holds it: it
// comes back when its last reference is dropped, so a consumer that keeps a picture (an encoder's newest picture,
// the remote view's last one) keeps it out of circulation. A buffer handed out again still holds its old pixels.
// Any thread may acquire and release.
class PixelBufferPool {
public:
    // maximumBuffers: how many may exist at once, held or idle (0: no limit).
    PixelBufferPool(PixelFormat format, int32_t width, int32_t height, size_t maximumBuffers = 0);
    // Frees the idle buffers; a buffer still held is freed when its last holder lets go.
    ~PixelBufferPool();
    PixelBufferPool(const PixelBufferPool&) = delete;
    PixelBufferPool& operator=(const PixelBufferPool&) = delete;

    // An idle buffer, else a new one; null when maximumBuffers are all held, or for a size or layout that
    // PixelBuffer::create refuses.
    std::shared_ptr<PixelBuffer> acquire();

    PixelFormat format() const { return mFormat; }
    int32_t width() const { return mWidth; }
    int32_t height() const { return mHeight; }
    // Buffers that exist, held or idle.
    size_t bufferCount() const;
    size_t idleCount() const;

private:
    struct Shelf;

    PixelFormat mFormat;
    int32_t mWidth;
    int32_t mHeight;
    size_t mMaximumBuffers;
    // Shared with the release step of every buffer handed out, which may run after the pool is gone.
    std::shared_ptr<Shelf> mShelf;
};

} // namespace platform::codec

#include "platform/codec/PixelBufferPool.h"

#include <mutex>
#include <vector>

namespace platform::codec {

struct PixelBufferPool::Shelf {
    std::mutex mutex;
    std::vector<std::unique_ptr<PixelBuffer>> idle;
    size_t count = 0; // held and idle
    bool open = true; // false once the pool is destroyed
};

PixelBufferPool::PixelBufferPool(PixelFormat format, int32_t width, int32_t height, size_t maximumBuffers)
    : mFormat(format), mWidth(width), mHeight(height), mMaximumBuffers(maximumBuffers),
      mShelf(std::make_shared<Shelf>()) {}

PixelBufferPool::~PixelBufferPool() {
    std::vector<std::unique_ptr<PixelBuffer>> idle;
    {
        std::lock_guard<std::mutex> lock(mShelf->mutex);
        mShelf->open = false;
        idle.swap(mShelf->idle);
    }
}

std::shared_ptr<PixelBuffer> PixelBufferPool::acquire() {
    std::unique_ptr<PixelBuffer> buffer;
    {
        std::lock_guard<std::mutex> lock(mShelf->mutex);
        if (!mShelf->idle.empty()) {
            buffer = std::move(mShelf->idle.back());
            mShelf->idle.pop_back();
        } else if (mMaximumBuffers == 0 || mShelf->count < mMaximumBuffers) {
            ++mShelf->count; // counted before the allocation, so two threads cannot both pass the limit
        } else {
            return nullptr;
        }
    }
    if (!buffer) {
        buffer.reset(new PixelBuffer());
        if (!buffer->allocate(mFormat, mWidth, mHeight)) {
            std::lock_guard<std::mutex> lock(mShelf->mutex);
            --mShelf->count;
            return nullptr;
        }
    }
    std::weak_ptr<Shelf> shelf = mShelf;
    return std::shared_ptr<PixelBuffer>(buffer.release(), [shelf](PixelBuffer* released) {
        std::unique_ptr<PixelBuffer> owned(released);
        if (const std::shared_ptr<Shelf> home = shelf.lock()) {
            std::lock_guard<std::mutex> lock(home->mutex);
            if (home->open) {
                home->idle.push_back(std::move(owned));
                return;
            }
            --home->count;
        }
    });
}

size_t PixelBufferPool::bufferCount() const {
    std::lock_guard<std::mutex> lock(mShelf->mutex);
    return mShelf->count;
}

size_t PixelBufferPool::idleCount() const {
    std::lock_guard<std::mutex> lock(mShelf->mutex);
    return mShelf->idle.size();
}

} // namespace platform::codec

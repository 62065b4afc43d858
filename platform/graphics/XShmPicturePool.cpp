#include "platform/graphics/XShmPicturePool.h"

#include <mutex>
#include <vector>

#include "platform/graphics/XShmSegment.h"

namespace platform {

struct XShmPicturePool::Shelf {
    std::mutex mutex;
    std::vector<std::shared_ptr<XShmSegment>> all; // every segment, held or idle, while the pool lives
    std::vector<std::shared_ptr<XShmSegment>> idle;
    bool open = true;
};

XShmPicturePool::XShmPicturePool(xcb_connection_t* connection, int32_t width, int32_t height, size_t maximum)
    : mConnection(connection), mWidth(width), mHeight(height), mMaximum(maximum), mShelf(std::make_shared<Shelf>()) {}

XShmPicturePool::~XShmPicturePool() {
    std::lock_guard<std::mutex> lock(mShelf->mutex);
    mShelf->open = false;
    for (const std::shared_ptr<XShmSegment>& segment : mShelf->all) {
        segment->detachFromServer();
    }
    mShelf->idle.clear();
    mShelf->all.clear();
}

XShmPicturePool::Picture XShmPicturePool::acquire() {
    if (mWidth < 1 || mHeight < 1 || mWidth > codec::PixelBuffer::kMaxDimension ||
        mHeight > codec::PixelBuffer::kMaxDimension) {
        return {};
    }
    const size_t bytesPerRow = static_cast<size_t>(mWidth) * 4;
    std::shared_ptr<XShmSegment> segment;
    {
        std::lock_guard<std::mutex> lock(mShelf->mutex);
        if (!mShelf->idle.empty()) {
            segment = std::move(mShelf->idle.back());
            mShelf->idle.pop_back();
        } else if (mShelf->all.size() >= mMaximum) {
            return {};
        }
    }
    if (!segment) {
        segment = XShmSegment::create(mConnection, bytesPerRow * static_cast<size_t>(mHeight));
        if (!segment) {
            return {};
        }
        std::lock_guard<std::mutex> lock(mShelf->mutex);
        mShelf->all.push_back(segment);
    }
    // The owner's release puts the segment back on the shelf; after the pool has gone it only lets go of it.
    std::shared_ptr<void> owner(segment.get(), [shelf = mShelf, segment](void*) {
        std::lock_guard<std::mutex> lock(shelf->mutex);
        if (shelf->open) {
            shelf->idle.push_back(segment);
        }
    });
    return {codec::PixelBuffer::wrap(codec::PixelFormat::BGRA32, mWidth, mHeight, segment->data(), bytesPerRow,
                                     std::move(owner)),
            segment->id()};
}

} // namespace platform

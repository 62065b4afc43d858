#include "app/ui/windows/RemoteViewDisplayLayer.h"

#include "app/ui/kit/HandOver.h"
#include "platform/codec/PixelBuffer.h"

#include <QPainter>

#include <utility>

struct RemoteViewDisplayLayer::Shared {
    mutable std::mutex mutex;
    Updated updated;
    QSize bounds;
    QColor backgroundColor = Qt::black;
    std::shared_ptr<const media::VideoSampleBuffer> waiting;
    QImage image;
    bool fitting = false;
    // Moved on by every flush: a fitting that began before it is not shown.
    uint64_t generation = 0;
    uint64_t enqueued = 0;
    uint64_t shown = 0;
    platform::dispatch::Queue queue = platform::dispatch::Queue::serial("RemoteViewDisplayLayer");
};

RemoteViewDisplayLayer::RemoteViewDisplayLayer(Updated updated) : mShared(std::make_shared<Shared>()) {
    mShared->updated = std::move(updated);
}

RemoteViewDisplayLayer::~RemoteViewDisplayLayer() {
    std::lock_guard lock(mShared->mutex);
    ++mShared->generation;
    mShared->waiting.reset();
    // A fitting still under way keeps the shared part alive and finds nobody to tell.
    mShared->updated = nullptr;
}

void RemoteViewDisplayLayer::setBounds(const QSize& bounds) {
    std::lock_guard lock(mShared->mutex);
    mShared->bounds = bounds;
}

QSize RemoteViewDisplayLayer::bounds() const {
    std::lock_guard lock(mShared->mutex);
    return mShared->bounds;
}

void RemoteViewDisplayLayer::setBackgroundColor(const QColor& color) {
    std::lock_guard lock(mShared->mutex);
    mShared->backgroundColor = color;
}

QColor RemoteViewDisplayLayer::backgroundColor() const {
    std::lock_guard lock(mShared->mutex);
    return mShared->backgroundColor;
}

void RemoteViewDisplayLayer::enqueue(const std::shared_ptr<const media::VideoSampleBuffer>& sample) {
    if (!sample || !sample->picture) {
        return;
    }
    std::lock_guard lock(mShared->mutex);
    ++mShared->enqueued;
    mShared->waiting = sample;
    if (!mShared->fitting) {
        mShared->fitting = true;
        mShared->queue.async([shared = mShared] { fit(shared); });
    }
}

void RemoteViewDisplayLayer::flush() {
    std::lock_guard lock(mShared->mutex);
    ++mShared->generation;
    mShared->waiting.reset();
    mShared->image = QImage();
}

QSize RemoteViewDisplayLayer::fittedSize(const QSize& picture, const QSize& bounds) {
    if (picture.isEmpty() || bounds.isEmpty()) {
        return {};
    }
    return picture.scaled(bounds, Qt::KeepAspectRatio);
}

void RemoteViewDisplayLayer::fit(const std::shared_ptr<Shared>& shared) {
    for (;;) {
        std::shared_ptr<const media::VideoSampleBuffer> sample;
        QSize bounds;
        uint64_t generation = 0;
        {
            std::lock_guard lock(shared->mutex);
            if (!shared->waiting) {
                shared->fitting = false;
                return;
            }
            sample = std::move(shared->waiting);
            shared->waiting.reset();
            bounds = shared->bounds;
            generation = shared->generation;
        }
        const platform::codec::PixelBuffer& picture = *sample->picture;
        QImage fitted;
        if (picture.format() == platform::codec::PixelFormat::BGRA32) {
            // 'BGRA' bytes are Qt's 32-bit words on this machine; the alpha byte of a decoded picture means nothing.
            kit::toolkitReads(picture.baseAddress(0), picture.bytesPerRow(0) * static_cast<size_t>(picture.height()));
            const QImage wrapped(picture.baseAddress(0), picture.width(), picture.height(),
                                 static_cast<qsizetype>(picture.bytesPerRow(0)), QImage::Format_RGB32);
            const QSize size = fittedSize(wrapped.size(), bounds);
            fitted = size.isEmpty() || size == wrapped.size()
                         ? wrapped.copy()
                         : wrapped.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
        Updated updated;
        {
            std::lock_guard lock(shared->mutex);
            if (generation != shared->generation || fitted.isNull()) {
                continue;
            }
            shared->image = std::move(fitted);
            ++shared->shown;
            updated = shared->updated;
        }
        if (updated) {
            updated();
        }
    }
}

void RemoteViewDisplayLayer::paint(QPainter& painter, const QRect& target) const {
    QImage image;
    QColor background;
    {
        std::lock_guard lock(mShared->mutex);
        image = mShared->image;
        background = mShared->backgroundColor;
    }
    painter.fillRect(target, background);
    if (image.isNull()) {
        return;
    }
    // The image was fitted to the bounds it was made for; after a change of size it is fitted again here until
    // the next picture arrives.
    const QSize size = fittedSize(image.size(), target.size());
    const QRect place(target.x() + (target.width() - size.width()) / 2,
                      target.y() + (target.height() - size.height()) / 2, size.width(), size.height());
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(place, image);
}

QImage RemoteViewDisplayLayer::image() const {
    std::lock_guard lock(mShared->mutex);
    return mShared->image;
}

uint64_t RemoteViewDisplayLayer::enqueuedCount() const {
    std::lock_guard lock(mShared->mutex);
    return mShared->enqueued;
}

uint64_t RemoteViewDisplayLayer::shownCount() const {
    std::lock_guard lock(mShared->mutex);
    return mShared->shown;
}

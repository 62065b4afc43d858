#include "platform/graphics/WindowImageSource.h"

#include "platform/graphics/CursorOverlay.h"
#include "platform/graphics/WindowQueries.h"
#include "platform/graphics/XConnection.h"

namespace platform {

std::unique_ptr<WindowImageSource> WindowImageSource::open(uint32_t number) {
    auto x = std::make_unique<XConnection>();
    if (!x->ok()) {
        return nullptr;
    }
    std::unique_ptr<WindowImageSource> source(new WindowImageSource(number, std::move(x)));
    if (!source->mQueries->compositeAvailable()) {
        return nullptr;
    }
    return source;
}

WindowImageSource::WindowImageSource(uint32_t number, std::unique_ptr<XConnection> x)
    : mNumber(number), mX(std::move(x)), mQueries(std::make_unique<WindowQueries>(*mX)) {}

WindowImageSource::~WindowImageSource() {
    if (mRedirected) {
        mQueries->unredirect(mNumber);
    }
}

std::optional<WindowDescription> WindowImageSource::description() {
    return mQueries->find(mNumber);
}

bool WindowImageSource::isApplicationActive(const WindowDescription& window) {
    return mQueries->isApplicationActive(window);
}

std::unique_ptr<WindowImage> WindowImageSource::image() {
    if (!mRedirected) {
        // A window that did not exist at the first picture is asked for again at the next.
        mRedirected = mQueries->redirect(mNumber);
        if (!mRedirected) {
            return nullptr;
        }
    }
    return mQueries->image(mNumber);
}

std::optional<Size> WindowImageSource::drawCursor(codec::PixelBuffer& picture, int32_t left, int32_t top) {
    if (!mCursor) {
        mCursor = std::make_unique<CursorOverlay>(mX->get());
    }
    if (!mCursor->available() || !mCursor->refresh() || mCursor->cursor().pixels.empty()) {
        return std::nullopt;
    }
    mCursor->draw(picture, left, top);
    return Size{static_cast<double>(mCursor->cursor().width), static_cast<double>(mCursor->cursor().height)};
}

} // namespace platform

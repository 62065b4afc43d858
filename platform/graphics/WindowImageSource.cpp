#include "platform/graphics/WindowImageSource.h"

#include <chrono>
#include <utility>

#include "platform/graphics/CursorOverlay.h"
#include "platform/graphics/WindowPixmap.h"
#include "platform/graphics/WindowQueries.h"
#include "platform/graphics/WindowWatch.h"
#include "platform/graphics/XConnection.h"
#include "platform/graphics/XWait.h"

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
    : mNumber(number), mX(std::move(x)), mQueries(std::make_unique<WindowQueries>(*mX)),
      mPixmap(std::make_unique<WindowPixmap>(*mX, WindowPixmap::Transfer::SharedMemory)) {}

WindowImageSource::~WindowImageSource() {
    mPixmap.reset();
    if (mRedirected) {
        mQueries->unredirect(mNumber);
    }
}

bool WindowImageSource::watching() {
    if (mWatch) {
        return true;
    }
    auto watch = std::make_unique<WindowWatch>(*mX, *mQueries, mNumber);
    // Events first, then the redirection when one is needed: whatever happens from here on is reported.
    if (!watch->start()) {
        return false;
    }
    mWatch = std::move(watch);
    return true;
}

void WindowImageSource::forget() {
    mWatch.reset();
    mPixmap->release();
    mDescription.reset();
    // The redirection went with the window.
    mRedirected = false;
    mUncoveredSince.reset();
}

bool WindowImageSource::followCover() {
    WindowWatch::Changes& changes = mWatch->changes();
    const auto now = std::chrono::steady_clock::now();
    if (changes.stacking) {
        // Cleared first: a change while the questions are asked is reported again.
        changes.stacking = false;
        if (!mQueries->uncovered(mNumber)) {
            mUncoveredSince.reset();
        } else if (!mUncoveredSince) {
            mUncoveredSince = now;
        }
    }
    if (!mUncoveredSince && !mRedirected) {
        // Covered, or partly off the screen: only the off-screen picture holds the whole window. What the server
        // had no place for until now, the program draws again when the server asks it to.
        mRedirected = mQueries->redirect(mNumber);
        changes.picture = true;
        return mRedirected;
    }
    if (mUncoveredSince && mRedirected && now - *mUncoveredSince >= kUncoveredDelay) {
        mPixmap->release();
        mQueries->unredirect(mNumber);
        mRedirected = false;
        changes.picture = true;
    }
    return true;
}

bool WindowImageSource::catchUp() {
    mWatch->read();
    WindowWatch::Changes& changes = mWatch->changes();
    if (changes.gone) {
        forget();
        return false;
    }
    if (changes.description) {
        // Cleared first: a change while the questions are asked is reported again.
        changes.description = false;
        mDescription = mQueries->find(mNumber);
        mWindowManager = mQueries->hasWindowManager();
        changes.active = true;
    }
    return true;
}

std::optional<WindowDescription> WindowImageSource::description() {
    if (!watching() || !catchUp()) {
        return std::nullopt;
    }
    return mDescription;
}

bool WindowImageSource::isApplicationActive(const WindowDescription& window) {
    if (!watching() || !catchUp()) {
        return mQueries->isApplicationActive(window);
    }
    WindowWatch::Changes& changes = mWatch->changes();
    uint32_t active = mActive;
    if (mWindowManager) {
        if (changes.active) {
            changes.active = false;
            active = mQueries->managedActiveWindow();
        }
    } else {
        // The focus moves without an event to this connection, so it is asked with every picture; only a new one
        // is traced to its top-level window.
        const xcb_window_t focus = mFocusFresh ? mFocusWithPicture : mQueries->inputFocus();
        mFocusFresh = false;
        if (focus != mFocus || changes.active) {
            changes.active = false;
            mFocus = focus;
            active = mQueries->topLevelOf(focus);
        }
    }
    if (active != mActive) {
        mActive = active;
        mActivePid = active != XCB_NONE ? mQueries->processOf(active) : 0;
    }
    return WindowQueries::isApplicationActive(window, mActive, mActivePid);
}

std::unique_ptr<WindowImage> WindowImageSource::image(bool withCursor) {
    mHidden = false;
    if (!watching()) {
        return nullptr;
    }
    xcb_connection_t* connection = mX->get();
    // Asked before the picture and answered before it, so that their answers are at hand once it has come.
    const bool askFocus = !mWindowManager;
    const unsigned int focusSequence = askFocus ? xcb_get_input_focus(connection).sequence : 0;
    if (!mCursor) {
        mCursor = std::make_unique<CursorOverlay>(connection);
    }
    const bool askCursor = withCursor && mCursor->available();
    if (askCursor) {
        mCursor->request();
    }
    std::unique_ptr<WindowImage> picture = grabLatest();
    mFocusFresh = false;
    if (askFocus) {
        XReply<xcb_get_input_focus_reply_t> focus;
        XReply<xcb_generic_error_t> error;
        if (waitForXReply(connection, focusSequence, -1, kXAnswerTimeout, focus, error) == XWaitResult::Ready &&
            focus) {
            mFocusWithPicture = focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT ? XCB_NONE : focus->focus;
            mFocusFresh = true;
        }
    }
    mCursorFresh = askCursor && mCursor->receive() == XWaitResult::Ready;
    return picture;
}

std::unique_ptr<WindowImage> WindowImageSource::grabLatest() {
    for (int attempt = 0; attempt < kGrabAttempts; ++attempt) {
        if (!catchUp()) {
            return nullptr;
        }
        if (!followCover()) {
            return nullptr;
        }
        WindowWatch::Changes& changes = mWatch->changes();
        if (changes.picture || !mPixmap->named()) {
            // Not viewable (or gone) leaves nothing named, and the next picture names again.
            if (!mPixmap->name(mNumber, mRedirected ? WindowPixmap::Source::OffScreen : WindowPixmap::Source::Window)) {
                mHidden = mPixmap->hidden();
                return nullptr;
            }
            mWatch->named(mPixmap->namedSequence(), mPixmap->width(), mPixmap->height(), mPixmap->border());
        }
        WindowPixmap::Grab grab = mPixmap->grab();
        if (!grab.image) {
            // Unmapped between the naming and the read (another desktop shown, minimised) refuses the read as a
            // window that has gone does: the next attempt names it again, which tells the two apart.
            mPixmap->release();
            continue;
        }
        // A resize, unmap or destruction the server handled before the read: the picture may be the old one.
        if (mWatch->read(grab.sequence)) {
            continue;
        }
        // Read from the window itself while something moved: what now covers it may show in the picture.
        if (!mRedirected && mWatch->changes().stacking && (!followCover() || mRedirected)) {
            continue;
        }
        return std::move(grab.image);
    }
    return nullptr;
}

std::optional<Size> WindowImageSource::drawCursor(codec::PixelBuffer& picture, int32_t left, int32_t top) {
    if (!mCursor) {
        mCursor = std::make_unique<CursorOverlay>(mX->get());
    }
    const bool fresh = std::exchange(mCursorFresh, false);
    if (!mCursor->available() || (!fresh && !mCursor->refresh()) || mCursor->cursor().pixels.empty()) {
        return std::nullopt;
    }
    mCursor->draw(picture, left, top);
    return Size{static_cast<double>(mCursor->cursor().width), static_cast<double>(mCursor->cursor().height)};
}

} // namespace platform

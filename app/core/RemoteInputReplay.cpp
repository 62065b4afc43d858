#include "app/core/RemoteInputReplay.h"

#include "source/Utils/Logger.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

using Button = platform::PointerInjector::Button;
using Event = platform::PointerInjector::Event;

// Touch point states.
constexpr int32_t kTouchBegan = 0;
constexpr int32_t kTouchEnded = 1;
constexpr int32_t kTouchMoved = 2;

// A one-finger touch that moves this far (display points, in x or in y) becomes a left-button drag; a two-finger
// touch that stays closer than this in both is a tap.
constexpr float kDragDistance = 5.0f;
// A two-finger tap lifted within this time is a right click.
constexpr uint64_t kRightClickTapMs = 999;
// Two-finger moves are acted on at most this often, and scroll when they move more than kScrollDistance in y.
constexpr uint64_t kScrollSpacingMs = 11;
constexpr float kScrollDistance = 2.0f;

// The mouse buttons a record can press and release, in the order the record's flags are taken.
struct MouseButton {
    uint32_t downFlag;
    uint32_t upFlag;
    uint32_t number; // as the press in progress records it
    Button button;
};
constexpr MouseButton kMouseButtons[] = {
    {PLX::kHIDMouseLeftDown, PLX::kHIDMouseLeftUp, 0, Button::Left},
    {PLX::kHIDMouseRightDown, PLX::kHIDMouseRightUp, 1, Button::Right},
    {PLX::kHIDMouseOtherDown, PLX::kHIDMouseOtherUp, 2, Button::Middle},
};

Button buttonOf(uint32_t number) {
    for (const MouseButton& entry : kMouseButtons) {
        if (entry.number == number) {
            return entry.button;
        }
    }
    return Button::Left;
}

float axisDistance(double a, double b) {
    return std::fabs(static_cast<float>(a - b));
}

bool finite(float x, float y) {
    return std::isfinite(x) && std::isfinite(y);
}

} // namespace

RemoteInputReplay::RemoteInputReplay(platform::PointerInjector& injector, const platform::Rect& display)
    : mInjector(injector), mDisplay(display) {}

RemoteInputReplay::RemoteInputReplay(platform::PointerInjector& injector, DisplaySource display)
    : mInjector(injector), mDisplaySource(std::move(display)) {}

void RemoteInputReplay::setDisplay(const platform::Rect& display) {
    std::lock_guard<std::mutex> lock(mMutex);
    mDisplaySource = nullptr;
    mDisplay = display;
}

// Steps, in this order: presses (only when no press is in progress), the move, then the release of the button in
// progress. A drag is a move while a button is held. Double clicks need nothing more: the window system counts
// clicks itself from the time and place of the two clicks the records already gave it.
void RemoteInputReplay::clientMouseEvent(const PLX::HIDMouseEvent& event) {
    if (!finite(event.x, event.y)) {
        return;
    }
    std::lock_guard<std::mutex> lock(mMutex);
    if (mDisplaySource) {
        mDisplay = mDisplaySource();
    }
    if (mDisplay.isEmpty()) {
        return;
    }
    const platform::Point position = displayPosition(event.x, event.y);
    for (const MouseButton& entry : kMouseButtons) {
        if ((event.flags & entry.downFlag) != 0 && !mState.mouseDownFlag) {
            moveTo(position);
            press(entry.button);
            mState.mouseButton = entry.number;
            mState.mouseDownFlag = true;
        }
    }
    if ((event.flags & PLX::kHIDMouseMove) != 0) {
        moveTo(position);
    }
    for (const MouseButton& entry : kMouseButtons) {
        if ((event.flags & entry.upFlag) != 0 && mState.mouseDownFlag && mState.mouseButton == entry.number) {
            moveTo(position);
            release(entry.button);
            mState.mouseDownFlag = false;
        }
    }
    postPending();
}

// Only the first point is read: one or two points say whether one or two fingers touch.
void RemoteInputReplay::clientTouchEvent(const PLX::HIDTouchEvent& event) {
    if (event.count != 1 && event.count != 2) {
        return;
    }
    const PLX::HIDTouchPoint& point = event.points[0];
    if ((point.state != kTouchBegan && point.state != kTouchEnded && point.state != kTouchMoved) ||
        !finite(point.x, point.y)) {
        return;
    }
    std::lock_guard<std::mutex> lock(mMutex);
    if (mDisplaySource) {
        mDisplay = mDisplaySource();
    }
    if (mDisplay.isEmpty()) {
        return;
    }
    const platform::Point position = displayPosition(point.x, point.y);
    if (point.state == kTouchBegan) {
        touchBegan(event, position);
    } else if (mState.touchDownFlag && point.state == kTouchMoved) {
        touchMoved(event, position);
    } else if (mState.touchDownFlag) {
        touchEnded(event.timestamp, position);
    }
    postPending();
}

void RemoteInputReplay::reset() {
    std::lock_guard<std::mutex> lock(mMutex);
    const bool mouseHoldsLeft = mState.mouseDownFlag && buttonOf(mState.mouseButton) == Button::Left;
    if (mState.mouseDownFlag) {
        release(buttonOf(mState.mouseButton));
    }
    if (mState.mouseLeftButtonDownFlag && !mouseHoldsLeft) {
        release(Button::Left);
    }
    mState = State{};
    postPending();
}

// Fractions of the picture to display points from the display's top-left corner, kept on the display.
platform::Point RemoteInputReplay::displayPosition(float x, float y) const {
    const double width = mDisplay.size.width;
    const double height = mDisplay.size.height;
    return platform::Point{std::clamp(static_cast<double>(x) * width, 0.0, std::max(width - 1, 0.0)),
                           std::clamp(static_cast<double>(y) * height, 0.0, std::max(height - 1, 0.0))};
}

void RemoteInputReplay::touchBegan(const PLX::HIDTouchEvent& event, platform::Point position) {
    if (event.count == 2) {
        if (mState.touchDownFlag && mState.fingers != 1) {
            return;
        }
        if (mState.touchDownFlag && mState.mouseLeftButtonDownFlag) {
            touchEventToMouseLeftButtonUpEvent(position);
            mState.mouseLeftButtonDownFlag = false;
        }
        mState.fingers = 2;
        mState.touchMovePosition = position;
    } else {
        if (mState.touchDownFlag) {
            return;
        }
        touchEventToMouseLeftButtonMoveEvent(position);
        mState.fingers = 1;
    }
    mState.touchDownPosition = position;
    mState.touchDownTimestamp = event.timestamp;
    mState.touchDownFlag = true;
}

void RemoteInputReplay::touchMoved(const PLX::HIDTouchEvent& event, platform::Point position) {
    const uint64_t timestamp = event.timestamp;
    if (mState.fingers != 1) {
        if (timestamp - mState.touchMoveTimestamp < kScrollSpacingMs) {
            return;
        }
        const auto dx = static_cast<float>(position.x - mState.touchMovePosition.x);
        const auto dy = static_cast<float>(position.y - mState.touchMovePosition.y);
        if (dy > kScrollDistance) {
            touchEventToScrollUpEvent(platform::Point{dx, dy});
        } else if (dy < -kScrollDistance) {
            touchEventToScrollDownEvent(platform::Point{dx, dy});
        }
        mState.touchMovePosition = position;
        mState.touchMoveTimestamp = timestamp;
        return;
    }
    if (event.count == 2) {
        // A second finger arrived: the touch becomes a two-finger one from here.
        if (mState.mouseLeftButtonDownFlag) {
            touchEventToMouseLeftButtonUpEvent(position);
            mState.mouseLeftButtonDownFlag = false;
        }
        mState.fingers = 2;
        mState.touchDownPosition = position;
        mState.touchDownTimestamp = timestamp;
        mState.touchMovePosition = position;
        return;
    }
    if (mState.mouseLeftButtonDownFlag) {
        if (position.x != mState.touchMovePosition.x && position.y != mState.touchMovePosition.y) {
            touchEventToMouseLeftButtonDragEvent(position);
        }
        mState.touchMovePosition = position;
        mState.touchMoveTimestamp = timestamp;
        return;
    }
    if (axisDistance(position.x, mState.touchDownPosition.x) >= kDragDistance ||
        axisDistance(position.y, mState.touchDownPosition.y) >= kDragDistance) {
        touchEventToMouseLeftButtonDownEvent(mState.touchDownPosition);
        touchEventToMouseLeftButtonDragEvent(position);
        mState.mouseLeftButtonDownFlag = true;
        mState.touchMovePosition = position;
        mState.touchMoveTimestamp = timestamp;
    }
}

// A lifted one-finger tap is one click; a quick second tap makes the second click of a double click, which the
// window system recognises from the two clicks' time and place.
void RemoteInputReplay::touchEnded(uint64_t timestamp, platform::Point position) {
    if (mState.fingers != 1) {
        if (axisDistance(position.x, mState.touchDownPosition.x) < kDragDistance &&
            axisDistance(position.y, mState.touchDownPosition.y) < kDragDistance &&
            timestamp - mState.touchDownTimestamp <= kRightClickTapMs) {
            touchEventToMouseRightButtonClickEvent(position);
        }
    } else if (mState.mouseLeftButtonDownFlag) {
        touchEventToMouseLeftButtonUpEvent(position);
        mState.mouseLeftButtonDownFlag = false;
    } else {
        touchEventToMouseLeftButtonClickEvent(position);
    }
    mState.touchDownFlag = false;
}

void RemoteInputReplay::touchEventToMouseLeftButtonDownEvent(platform::Point at) {
    moveTo(at);
    press(Button::Left);
}

void RemoteInputReplay::touchEventToMouseLeftButtonUpEvent(platform::Point at) {
    moveTo(at);
    release(Button::Left);
}

void RemoteInputReplay::touchEventToMouseLeftButtonMoveEvent(platform::Point at) {
    moveTo(at);
}

void RemoteInputReplay::touchEventToMouseLeftButtonDragEvent(platform::Point at) {
    moveTo(at);
}

void RemoteInputReplay::touchEventToMouseLeftButtonClickEvent(platform::Point at) {
    moveTo(at);
    press(Button::Left);
    release(Button::Left);
}

void RemoteInputReplay::touchEventToMouseRightButtonClickEvent(platform::Point at) {
    moveTo(at);
    press(Button::Right);
    release(Button::Right);
}

void RemoteInputReplay::touchEventToScrollUpEvent(platform::Point delta) {
    scroll(delta.y);
}

void RemoteInputReplay::touchEventToScrollDownEvent(platform::Point delta) {
    scroll(delta.y);
}

// A button event lands where the pointer is, so it is preceded by a move unless this record's events already put
// the pointer there.
void RemoteInputReplay::moveTo(platform::Point at) {
    const platform::Point screen{mDisplay.origin.x + at.x, mDisplay.origin.y + at.y};
    if (mPendingPointer == screen) {
        return;
    }
    mPending.push_back(Event::moveTo(screen));
    mPendingPointer = screen;
}

void RemoteInputReplay::press(Button button) {
    mPending.push_back(Event::press(button));
}

void RemoteInputReplay::release(Button button) {
    mPending.push_back(Event::release(button));
}

// The wheel turns in clicks: one click for each acted-on move, up for fingers moving down the picture.
void RemoteInputReplay::scroll(double dy) {
    const auto amount = static_cast<int64_t>(std::trunc(dy));
    if (amount == 0) {
        return;
    }
    mPending.push_back(
        Event::wheelClick(amount > 0 ? platform::PointerInjector::Wheel::Up : platform::PointerInjector::Wheel::Down));
}

void RemoteInputReplay::postPending() {
    if (!mPending.empty()) {
        const bool posted = mInjector.post(mPending);
        if (!posted && !mPostFailed) {
            PLX::Logger::getInstance().log(PLX::Logger::kLevelError, "RemoteInputReplay: pointer input not posted.");
        }
        mPostFailed = !posted;
    }
    mPending.clear();
    mPendingPointer.reset();
}

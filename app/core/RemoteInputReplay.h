#pragma once

#include "platform/events/PointerInjector.h"
#include "platform/graphics/Geometry.h"
#include "source/transport/HIDEvents.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

// Turns the mouse and touch records one receiver sends back over its HID channel into local pointer input: presses,
// releases, moves and drags of the three buttons, clicks, a right click from a two-finger tap and wheel clicks from a
// two-finger move. Record positions are fractions of the receiver's picture, which shows the main display, so they
// are mapped onto that display's rectangle.
//
// One instance per receiver, so records from two receivers never share a press or a touch in progress. Its owner
// feeds it only while input from that receiver is accepted, and calls reset() when the receiver's session or HID
// channel ends. All operations may be called from any thread; each record is handled and posted as one piece.
class RemoteInputReplay {
public:
    // Where the main display lies now, in screen coordinates (y counted downward, as the pointer is placed).
    using DisplaySource = std::function<platform::Rect()>;

    // display: the main display's rectangle. The injector is borrowed and must outlive this object.
    RemoteInputReplay(platform::PointerInjector& injector, const platform::Rect& display);
    // The main display's rectangle is read from the source for every record, so records follow a change of the
    // display's size or place.
    RemoteInputReplay(platform::PointerInjector& injector, DisplaySource display);

    RemoteInputReplay(const RemoteInputReplay&) = delete;
    RemoteInputReplay& operator=(const RemoteInputReplay&) = delete;

    // A fixed rectangle from now on, in place of a source. Records are dropped while the rectangle is empty.
    void setDisplay(const platform::Rect& display);

    void clientMouseEvent(const PLX::HIDMouseEvent& event);
    void clientTouchEvent(const PLX::HIDTouchEvent& event);

    // Releases a button this replay holds down and forgets every press and touch in progress: a receiver that is
    // gone would otherwise leave the local button pressed.
    void reset();

private:
    struct State {
        uint32_t mouseButton = 0; // 0 left, 1 right, 2 middle
        bool mouseDownFlag = false;
        bool touchDownFlag = false;
        bool mouseLeftButtonDownFlag = false; // a one-finger drag holds the left button
        int32_t fingers = 0;
        platform::Point touchDownPosition;
        uint64_t touchDownTimestamp = 0;
        platform::Point touchMovePosition;
        uint64_t touchMoveTimestamp = 0;
    };

    platform::Point displayPosition(float x, float y) const;

    void touchBegan(const PLX::HIDTouchEvent& event, platform::Point position);
    void touchMoved(const PLX::HIDTouchEvent& event, platform::Point position);
    void touchEnded(uint64_t timestamp, platform::Point position);

    void touchEventToMouseLeftButtonDownEvent(platform::Point at);
    void touchEventToMouseLeftButtonUpEvent(platform::Point at);
    void touchEventToMouseLeftButtonMoveEvent(platform::Point at);
    void touchEventToMouseLeftButtonDragEvent(platform::Point at);
    void touchEventToMouseLeftButtonClickEvent(platform::Point at);
    void touchEventToMouseRightButtonClickEvent(platform::Point at);
    void touchEventToScrollUpEvent(platform::Point delta);
    void touchEventToScrollDownEvent(platform::Point delta);

    void moveTo(platform::Point at);
    void press(platform::PointerInjector::Button button);
    void release(platform::PointerInjector::Button button);
    void scroll(double dy);
    void postPending();

    platform::PointerInjector& mInjector;
    DisplaySource mDisplaySource;
    std::mutex mMutex;
    platform::Rect mDisplay; // as read for the record in hand
    State mState;
    // The events of the record in hand, posted together when it is done; where they last put the pointer.
    std::vector<platform::PointerInjector::Event> mPending;
    std::optional<platform::Point> mPendingPointer;
    bool mPostFailed = false;
};

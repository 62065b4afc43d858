#pragma once

#include "platform/graphics/Geometry.h"

#include <vector>

namespace platform {

// Posts pointer input into the local desktop as if it came from a mouse: moves to an absolute position, button
// presses and releases, and wheel clicks. Positions are screen coordinates with y counted downward from the top of
// the whole screen, as the window system places the pointer.
class PointerInjector {
public:
    enum class Button { Left, Middle, Right };
    enum class Wheel { Up, Down };

    struct Event {
        enum class Kind { MoveTo, Press, Release, WheelClick };
        Kind kind = Kind::MoveTo;
        Point position;               // MoveTo
        Button button = Button::Left; // Press, Release
        Wheel wheel = Wheel::Up;      // WheelClick

        static Event moveTo(Point at) { return Event{Kind::MoveTo, at, Button::Left, Wheel::Up}; }
        static Event press(Button button) { return Event{Kind::Press, {}, button, Wheel::Up}; }
        static Event release(Button button) { return Event{Kind::Release, {}, button, Wheel::Up}; }
        static Event wheelClick(Wheel wheel) { return Event{Kind::WheelClick, {}, Button::Left, wheel}; }
        friend bool operator==(const Event&, const Event&) = default;
    };

    virtual ~PointerInjector() = default;

    // Posts the events in order, with no events of another post to this injector between them, so one gesture is
    // never split by another's (press and release happen where the preceding move put the pointer). False when they
    // could not be handed to the window system.
    virtual bool post(const std::vector<Event>& events) = 0;
};

} // namespace platform

#pragma once

// Inside platform/ only: callers of the platform layer never see XCB types.

#include <xcb/xcb.h>

#include <cstdint>
#include <vector>

#include "platform/graphics/WindowQueries.h"
#include "platform/graphics/XConnection.h"

namespace platform {

// What the X server says has happened to one window, so that what is known of it is asked again only when it
// changes: the window's own structure and property events, those of the windows it lies in (a window manager's
// frame, whose moves and unmaps are the window's too), the root's properties (the window list, the active
// window) and the structure changes of the root's children (what may cover the window). Events are read when asked,
// from the connection's queue; nothing else on the connection may take them. Used on the thread that owns the
// connection.
class WindowWatch {
public:
    // What the events read so far say has changed; each stays set until its user clears it. All are set at start.
    struct Changes {
        // The window has been destroyed.
        bool gone = false;
        // The off-screen picture named last is no longer the window's: the window was resized, mapped, unmapped or
        // reparented, or one of the windows it lies in was mapped, unmapped or reparented.
        bool picture = true;
        // Its description may differ: bounds, title, class, process, type, on-screen state, or the window list.
        bool description = true;
        // The window manager's active window.
        bool active = true;
        // What may cover the window may differ: it, a window it lies in or a top-level window was moved, resized,
        // restacked, mapped, unmapped, reparented or destroyed.
        bool stacking = true;
    };

    // The connection and the queries must outlive this object.
    WindowWatch(const XConnection& x, WindowQueries& queries, xcb_window_t window);
    WindowWatch(const WindowWatch&) = delete;
    WindowWatch& operator=(const WindowWatch&) = delete;

    // Asks for the events: false when the window does not exist.
    bool start();

    // Reads the events that have arrived. True when one of them changed the picture and was generated before the
    // server handled the request `before` (so a picture that request read may show the window as it no longer is);
    // 0 asks nothing.
    bool read(unsigned int before = 0);

    // A picture of the window was named by the request `sequence`, with the inside and border it had then: picture
    // changes generated before it are in that picture already.
    void named(unsigned int sequence, int32_t width, int32_t height, int32_t border);

    Changes& changes() { return mChanges; }

private:
    bool handle(const xcb_generic_event_t& event, unsigned int before);
    // Follows the windows the window lies in: their events asked for, those it has left let go.
    void followAncestors();
    bool isAncestor(xcb_window_t window) const;

    const XConnection& mX;
    WindowQueries& mQueries;
    xcb_window_t mWindow;
    std::vector<xcb_window_t> mAncestors;
    bool mAncestorsOutdated = true;
    Changes mChanges;
    // The last named picture: its request, and the window's inside and border then.
    unsigned int mNamedSequence = 0;
    bool mNamed = false;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    int32_t mBorder = 0;
};

} // namespace platform

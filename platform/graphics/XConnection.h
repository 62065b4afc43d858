#pragma once

// Inside platform/ only: callers of the platform layer never see XCB types.

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace platform {

// A reply or other block that XCB allocated and the caller frees.
struct XFree {
    void operator()(void* block) const { std::free(block); }
};
template <typename Reply> using XReply = std::unique_ptr<Reply, XFree>;

// One client connection to the X server that $DISPLAY names, with the screen that $DISPLAY chooses; closed at
// destruction. A connection per request keeps the services free of shared X state, and follows $DISPLAY.
class XConnection {
public:
    XConnection();
    ~XConnection();
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    // xcb_connect for every connection of ours. Without XAUTHORITY set, libXau writes the authority file's name into
    // one static buffer of its own on every connect (and allocates it on the first): connects from several threads
    // at once would race on it. Ours are made one at a time; the toolkit's own connection is made on the main thread
    // before any thread of ours starts.
    static xcb_connection_t* connect(const char* display, int* screenNumber);

    // False when there is no display to connect to or the connection broke.
    bool ok() const;
    xcb_connection_t* get() const { return mConnection; }
    // The chosen screen; null when not connected.
    xcb_screen_t* screen() const { return mScreen; }

private:
    xcb_connection_t* mConnection = nullptr;
    xcb_screen_t* mScreen = nullptr;
};

} // namespace platform

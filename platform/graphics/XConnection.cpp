#include "platform/graphics/XConnection.h"

#include <mutex>

namespace platform {

xcb_connection_t* XConnection::connect(const char* display, int* screenNumber) {
    static std::mutex connecting;
    std::lock_guard<std::mutex> lock(connecting);
    return xcb_connect(display, screenNumber);
}

XConnection::XConnection() {
    int screenNumber = 0;
    mConnection = connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(mConnection) != 0) {
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(mConnection));
    for (int index = 0; screens.rem > 0; ++index, xcb_screen_next(&screens)) {
        if (index == screenNumber) {
            mScreen = screens.data;
            break;
        }
    }
}

XConnection::~XConnection() {
    // A connection in the error state is still freed this way.
    xcb_disconnect(mConnection);
}

bool XConnection::ok() const {
    return mConnection != nullptr && xcb_connection_has_error(mConnection) == 0 && mScreen != nullptr;
}

} // namespace platform

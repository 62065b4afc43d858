#include "platform/events/XTestPointerInjector.h"

#include "platform/graphics/XConnection.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace platform {

namespace {

// Core pointer buttons: 1 left, 2 middle, 3 right; the wheel turns as buttons 4 (up) and 5 (down).
constexpr uint8_t kLeftButton = 1;
constexpr uint8_t kMiddleButton = 2;
constexpr uint8_t kRightButton = 3;
constexpr uint8_t kWheelUpButton = 4;
constexpr uint8_t kWheelDownButton = 5;

uint8_t buttonNumber(PointerInjector::Button button) {
    switch (button) {
    case PointerInjector::Button::Left:
        return kLeftButton;
    case PointerInjector::Button::Middle:
        return kMiddleButton;
    case PointerInjector::Button::Right:
        return kRightButton;
    }
    return kLeftButton;
}

// Root coordinates are 16-bit on the wire; a position beyond them goes to the nearest edge.
int16_t rootCoordinate(double value) {
    if (!std::isfinite(value)) {
        return 0;
    }
    const double limited = std::clamp(std::round(value), static_cast<double>(std::numeric_limits<int16_t>::min()),
                                      static_cast<double>(std::numeric_limits<int16_t>::max()));
    return static_cast<int16_t>(limited);
}

} // namespace

struct XTestPointerInjector::Connection {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = XCB_NONE;

    ~Connection() {
        if (connection != nullptr) {
            xcb_disconnect(connection);
        }
    }

    void fake(uint8_t type, uint8_t detail, int16_t x = 0, int16_t y = 0) const {
        // Time 0 posts at once; device 0 is the core pointer.
        xcb_test_fake_input(connection, type, detail, XCB_CURRENT_TIME, root, x, y, 0);
    }
};

std::unique_ptr<XTestPointerInjector> XTestPointerInjector::open(const std::string& display) {
    auto connection = std::make_unique<Connection>();
    int screenNumber = 0;
    connection->connection = XConnection::connect(display.empty() ? nullptr : display.c_str(), &screenNumber);
    if (xcb_connection_has_error(connection->connection) != 0) {
        return nullptr;
    }
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection->connection, &xcb_test_id);
    if (extension == nullptr || extension->present == 0) {
        return nullptr;
    }
    xcb_test_get_version_reply_t* version = xcb_test_get_version_reply(
        connection->connection,
        xcb_test_get_version(connection->connection, XCB_TEST_MAJOR_VERSION, XCB_TEST_MINOR_VERSION), nullptr);
    if (version == nullptr) {
        return nullptr;
    }
    std::free(version);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection->connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0) {
        return nullptr;
    }
    connection->root = screens.data->root;
    return std::unique_ptr<XTestPointerInjector>(new XTestPointerInjector(std::move(connection)));
}

XTestPointerInjector::XTestPointerInjector(std::unique_ptr<Connection> connection)
    : mConnection(std::move(connection)) {}

XTestPointerInjector::~XTestPointerInjector() = default;

bool XTestPointerInjector::post(const std::vector<Event>& events) {
    std::lock_guard<std::mutex> lock(mMutex);
    xcb_connection_t* connection = mConnection->connection;
    if (xcb_connection_has_error(connection) != 0) {
        return false;
    }
    for (const Event& event : events) {
        switch (event.kind) {
        case Event::Kind::MoveTo:
            mConnection->fake(XCB_MOTION_NOTIFY, 0, rootCoordinate(event.position.x), rootCoordinate(event.position.y));
            break;
        case Event::Kind::Press:
            mConnection->fake(XCB_BUTTON_PRESS, buttonNumber(event.button));
            break;
        case Event::Kind::Release:
            mConnection->fake(XCB_BUTTON_RELEASE, buttonNumber(event.button));
            break;
        case Event::Kind::WheelClick: {
            const uint8_t button = event.wheel == Wheel::Up ? kWheelUpButton : kWheelDownButton;
            mConnection->fake(XCB_BUTTON_PRESS, button);
            mConnection->fake(XCB_BUTTON_RELEASE, button);
            break;
        }
        }
    }
    const bool sent = xcb_flush(connection) > 0;
    // Nothing here reads replies; errors the server sends back are dropped so they do not pile up.
    while (xcb_generic_event_t* pending = xcb_poll_for_event(connection)) {
        std::free(pending);
    }
    return sent && xcb_connection_has_error(connection) == 0;
}

} // namespace platform

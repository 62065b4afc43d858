// screen_animator: keeps part of the screen of $DISPLAY changing, for capture tests and benchmarks.
//
//   screen_animator <changes per second> <x> <y> <width> <height>
//
// Fills the rectangle of the root window with a new colour at the given rate until SIGTERM ends it (status 0); each
// fill waits for the X server to have drawn the one before, so the server is never flooded.

#include <xcb/xcb.h>

#include <signal.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

volatile sig_atomic_t gStop = 0;

void onTerm(int) {
    gStop = 1;
}

void addNanoseconds(timespec& at, long nanoseconds) {
    at.tv_nsec += nanoseconds;
    while (at.tv_nsec >= 1'000'000'000L) {
        at.tv_nsec -= 1'000'000'000L;
        ++at.tv_sec;
    }
}

} // namespace

int main(int argc, char** argv) {
    signal(SIGTERM, onTerm);
    if (argc != 6) {
        std::fprintf(stderr, "usage: screen_animator <changes per second> <x> <y> <width> <height>\n");
        return 2;
    }
    const long rate = std::strtol(argv[1], nullptr, 10);
    const auto x = static_cast<int16_t>(std::strtol(argv[2], nullptr, 10));
    const auto y = static_cast<int16_t>(std::strtol(argv[3], nullptr, 10));
    const auto width = static_cast<uint16_t>(std::strtol(argv[4], nullptr, 10));
    const auto height = static_cast<uint16_t>(std::strtol(argv[5], nullptr, 10));
    if (rate < 1 || rate > 1000) {
        std::fprintf(stderr, "screen_animator: a rate from 1 to 1000 changes per second\n");
        return 2;
    }
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection) != 0) {
        std::fprintf(stderr, "screen_animator: no X server\n");
        return 1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_gcontext_t gc = xcb_generate_id(connection);
    xcb_create_gc(connection, gc, screen->root, 0, nullptr);
    const xcb_rectangle_t area{x, y, width, height};
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (uint32_t step = 0; gStop == 0; ++step) {
        // Steps around the colour wheel, so no two fills in a row look alike.
        const uint32_t colour = ((step * 37u) & 0xFFu) << 16 | ((step * 91u) & 0xFFu) << 8 | ((step * 53u) & 0xFFu);
        xcb_change_gc(connection, gc, XCB_GC_FOREGROUND, &colour);
        xcb_poly_fill_rectangle(connection, screen->root, gc, 1, &area);
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        if (xcb_connection_has_error(connection) != 0) {
            return 1;
        }
        addNanoseconds(next, 1'000'000'000L / rate);
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
    xcb_disconnect(connection);
    return 0;
}

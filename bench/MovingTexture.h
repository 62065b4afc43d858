#pragma once

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

// Moving content with texture for the capture roads: a pixmap of small squares in many colours (every step shows new
// detail to the encoder, unlike a flat fill) and a thread that copies it onto the root window of $DISPLAY at a new
// place 30 times a second, each copy one request, waiting for the server to have drawn it.

// A width x height pixmap of 6 x 6 squares whose colours change across it.
inline xcb_pixmap_t makeTexturePixmap(xcb_connection_t* connection, xcb_window_t root, uint8_t depth, int width,
                                      int height) {
    const xcb_pixmap_t pixmap = xcb_generate_id(connection);
    xcb_create_pixmap(connection, depth, pixmap, root, static_cast<uint16_t>(width), static_cast<uint16_t>(height));
    const xcb_gcontext_t gc = xcb_generate_id(connection);
    xcb_create_gc(connection, gc, root, 0, nullptr);
    for (int y = 0; y < height; y += 6) {
        for (int x = 0; x < width; x += 6) {
            const uint32_t colour = static_cast<uint32_t>((x * 7 + y * 13) & 0xFF) << 16 |
                                    static_cast<uint32_t>((x * 3) & 0xFF) << 8 | static_cast<uint32_t>((y * 5) & 0xFF);
            xcb_change_gc(connection, gc, XCB_GC_FOREGROUND, &colour);
            const xcb_rectangle_t cell{static_cast<int16_t>(x), static_cast<int16_t>(y), 6, 6};
            xcb_poly_fill_rectangle(connection, pixmap, gc, 1, &cell);
        }
    }
    xcb_free_gc(connection, gc);
    return pixmap;
}

// Where the textured block lies at a step: it sweeps right and back over 120 steps.
inline int16_t textureX(int step) {
    const int phase = step % 120;
    return static_cast<int16_t>(100 + (phase < 60 ? phase : 120 - phase) * 12);
}

class MovingTexture {
public:
    static constexpr int kWidth = 960;
    static constexpr int kHeight = 540;
    static constexpr int kY = 300;

    MovingTexture() {
        mThread = std::thread([this] {
            xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
            xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
            const xcb_pixmap_t texture =
                makeTexturePixmap(connection, screen->root, screen->root_depth, kWidth, kHeight);
            const xcb_gcontext_t gc = xcb_generate_id(connection);
            const uint32_t noExposures = 0;
            xcb_create_gc(connection, gc, screen->root, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
            auto next = std::chrono::steady_clock::now();
            for (int step = 0; !mStop; ++step) {
                xcb_copy_area(connection, texture, screen->root, gc, 0, 0, textureX(step), kY, kWidth, kHeight);
                std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
                next += std::chrono::nanoseconds(1'000'000'000 / 30);
                std::this_thread::sleep_until(next);
            }
            xcb_disconnect(connection);
        });
    }
    ~MovingTexture() {
        mStop = true;
        mThread.join();
    }
    MovingTexture(const MovingTexture&) = delete;
    MovingTexture& operator=(const MovingTexture&) = delete;

private:
    std::atomic<bool> mStop{false};
    std::thread mThread;
};

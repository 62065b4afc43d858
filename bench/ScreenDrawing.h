#pragma once

// What the road benchmarks draw on their private X screen, over a connection of their own: textured content over most
// of the screen that moves at every step (tiles of a large pixmap of small squares in many colours, each tile copied
// with a new offset of its own, so that every macroblock shows new detail to an encoder), and a counter that a decoded
// picture can be read by (16 bits, least significant first, each a block of kBit x kBit pixels, between a white and a
// black marker block). Each step is one flush of requests, drawn whole by the server before the next.

#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

namespace bench {

class ScreenDrawing {
public:
    static constexpr int kBits = 16;
    static constexpr int kBit = 32;
    static constexpr int kCounterX = 64;
    static constexpr int kCounterY = 64;
    static constexpr int kCounterWidth = (kBits + 2) * kBit;

    // On $DISPLAY, whose root is screenWidth x screenHeight; the moving content covers it but for a margin of 64
    // pixels at the sides and the bottom and the counter's strip at the top. Into `window` instead of the root when
    // given, covering all of it.
    ScreenDrawing(int screenWidth, int screenHeight, std::optional<uint32_t> window = std::nullopt) {
        mConnection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(mConnection) != 0) {
            std::fprintf(stderr, "no X server to draw on\n");
            std::exit(1);
        }
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(mConnection)).data;
        mTarget = window.value_or(screen->root);
        if (window) {
            mX = 0, mY = 0, mWidth = screenWidth, mHeight = screenHeight;
        } else {
            mX = kCounterX, mY = kCounterY + 2 * kBit, mWidth = screenWidth - 2 * kCounterX,
            mHeight = screenHeight - mY - kCounterX;
        }
        mDepth = screen->root_depth;
        mTexture = makeTexture(screen->root, mWidth + kSweep * kStepX, mHeight + kSweep * kStepY);
        mCounter = xcb_generate_id(mConnection);
        xcb_create_pixmap(mConnection, mDepth, mCounter, screen->root, kCounterWidth, kBit);
        mWhite = makeGc(screen->root, 0xFFFFFF);
        mBlack = makeGc(screen->root, 0x000000);
        sync();
    }
    ~ScreenDrawing() { xcb_disconnect(mConnection); }
    ScreenDrawing(const ScreenDrawing&) = delete;
    ScreenDrawing& operator=(const ScreenDrawing&) = delete;

    // One step: the moving content one step on (when `moving`), then the counter's value (when given). `sent` hears
    // the moment the requests left for the server, before the server is waited for, so that no picture can show
    // the value before its time is known.
    template <class Sent> void draw(bool moving, std::optional<uint32_t> value, Sent sent) {
        if (moving) {
            // Tile by tile, each a request of its own, each moving its own way through the texture.
            const int phase = ++mStep % (2 * kSweep);
            const int offset = phase < kSweep ? phase : 2 * kSweep - phase;
            for (int top = 0; top < mHeight; top += kTile) {
                for (int left = 0; left < mWidth; left += kTile) {
                    const int turn = (left / kTile + top / kTile) % 4;
                    const int dx = (turn & 1) != 0 ? offset : kSweep - offset;
                    const int dy = (turn & 2) != 0 ? offset : kSweep - offset;
                    xcb_copy_area(mConnection, mTexture, mTarget, mWhite, static_cast<int16_t>(left + dx * kStepX),
                                  static_cast<int16_t>(top + dy * kStepY), static_cast<int16_t>(mX + left),
                                  static_cast<int16_t>(mY + top), static_cast<uint16_t>(std::min(kTile, mWidth - left)),
                                  static_cast<uint16_t>(std::min(kTile, mHeight - top)));
                }
            }
        }
        if (value) {
            std::vector<xcb_rectangle_t> white{{0, 0, kBit, kBit}};
            std::vector<xcb_rectangle_t> black{{static_cast<int16_t>((kBits + 1) * kBit), 0, kBit, kBit}};
            for (int bit = 0; bit < kBits; ++bit) {
                const xcb_rectangle_t block{static_cast<int16_t>((bit + 1) * kBit), 0, kBit, kBit};
                ((*value >> bit) & 1 ? white : black).push_back(block);
            }
            xcb_poly_fill_rectangle(mConnection, mCounter, mWhite, static_cast<uint32_t>(white.size()), white.data());
            xcb_poly_fill_rectangle(mConnection, mCounter, mBlack, static_cast<uint32_t>(black.size()), black.data());
            xcb_copy_area(mConnection, mCounter, mTarget, mWhite, 0, 0, kCounterX, kCounterY, kCounterWidth, kBit);
        }
        xcb_flush(mConnection);
        sent();
        sync();
    }
    void draw(bool moving, std::optional<uint32_t> value = std::nullopt) {
        draw(moving, value, [] {});
    }

    // The counter's value in a decoded 4:2:0 picture (its luma plane), from the luma at each block's centre; none
    // when the markers are not where they belong (a picture from before the counter was drawn).
    static std::optional<uint32_t> readCounter(const uint8_t* luma, int stride) {
        auto bright = [&](int block) {
            const int x = kCounterX + block * kBit + kBit / 2;
            const int y = kCounterY + kBit / 2;
            return luma[y * stride + x] > 128;
        };
        if (!bright(0) || bright(kBits + 1)) {
            return std::nullopt;
        }
        uint32_t value = 0;
        for (int bit = 0; bit < kBits; ++bit) {
            value |= (bright(bit + 1) ? 1u : 0u) << bit;
        }
        return value;
    }

private:
    // Steps the content moves before it turns back, and how far each step moves it.
    static constexpr int kSweep = 24;
    static constexpr int kStepX = 7;
    static constexpr int kStepY = 3;
    // The side of a tile.
    static constexpr int kTile = 128;

    xcb_gcontext_t makeGc(xcb_window_t root, uint32_t colour) {
        const xcb_gcontext_t gc = xcb_generate_id(mConnection);
        const uint32_t values[] = {colour, 0};
        xcb_create_gc(mConnection, gc, root, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, values);
        return gc;
    }

    // A pixmap of 6 x 6 squares whose colours change across it, put in strips of rows.
    xcb_pixmap_t makeTexture(xcb_window_t root, int width, int height) {
        const xcb_pixmap_t pixmap = xcb_generate_id(mConnection);
        xcb_create_pixmap(mConnection, mDepth, pixmap, root, static_cast<uint16_t>(width),
                          static_cast<uint16_t>(height));
        const xcb_gcontext_t gc = xcb_generate_id(mConnection);
        xcb_create_gc(mConnection, gc, root, 0, nullptr);
        constexpr int kRows = 16;
        std::vector<uint32_t> strip(static_cast<size_t>(width) * kRows);
        for (int top = 0; top < height; top += kRows) {
            const int rows = std::min(kRows, height - top);
            for (int row = 0; row < rows; ++row) {
                const int y = (top + row) / 6 * 6;
                for (int column = 0; column < width; ++column) {
                    const int x = column / 6 * 6;
                    strip[static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(column)] =
                        static_cast<uint32_t>((x * 7 + y * 13) & 0xFF) << 16 |
                        static_cast<uint32_t>((x * 3 + y) & 0xFF) << 8 | static_cast<uint32_t>((y * 5 + x) & 0xFF);
                }
            }
            xcb_put_image(mConnection, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, static_cast<uint16_t>(width),
                          static_cast<uint16_t>(rows), 0, static_cast<int16_t>(top), 0, mDepth,
                          static_cast<uint32_t>(static_cast<size_t>(width) * static_cast<size_t>(rows) * 4),
                          reinterpret_cast<const uint8_t*>(strip.data()));
        }
        xcb_free_gc(mConnection, gc);
        return pixmap;
    }

    void sync() { std::free(xcb_get_input_focus_reply(mConnection, xcb_get_input_focus(mConnection), nullptr)); }

    xcb_connection_t* mConnection = nullptr;
    xcb_window_t mTarget = 0;
    uint8_t mDepth = 24;
    int mX = 0, mY = 0, mWidth = 0, mHeight = 0;
    xcb_pixmap_t mTexture = 0;
    xcb_pixmap_t mCounter = 0;
    xcb_gcontext_t mWhite = 0;
    xcb_gcontext_t mBlack = 0;
    int mStep = 0;
};

// The moving content, drawn 30 times a second by a thread of its own (on the given processors, when given) until the
// object goes; its CPU time is told apart from its process's.
class Motion {
public:
    Motion(int width, int height, std::optional<uint32_t> window = std::nullopt,
           std::optional<cpu_set_t> cpus = std::nullopt) {
        mThread = std::thread([this, width, height, window, cpus] {
            if (cpus) {
                sched_setaffinity(0, sizeof(*cpus), &*cpus);
            }
            ScreenDrawing drawing(width, height, window);
            auto next = std::chrono::steady_clock::now();
            while (!mStop) {
                drawing.draw(true);
                next += std::chrono::nanoseconds(1'000'000'000 / 30);
                std::this_thread::sleep_until(next);
            }
        });
    }
    ~Motion() {
        mStop = true;
        mThread.join();
    }
    Motion(const Motion&) = delete;
    Motion& operator=(const Motion&) = delete;

    // The drawing thread's CPU time so far, in milliseconds.
    double cpuMs() {
        clockid_t clock{};
        timespec now{};
        if (pthread_getcpuclockid(mThread.native_handle(), &clock) != 0 || clock_gettime(clock, &now) != 0) {
            return 0;
        }
        return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
    }

private:
    std::atomic<bool> mStop{false};
    std::thread mThread;
};

} // namespace bench

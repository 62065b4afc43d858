#pragma once

// Inside platform/ only: callers of the platform layer never see XCB types.

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/codec/PixelBuffer.h"

namespace platform {

// 'BGRA' pictures in memory shared with the X server: a ShmGetImage writes a picture straight into one, and the
// picture goes to its consumers as it is, without a copy. A picture is handed out only while nobody holds it (it
// comes back when its last reference is dropped), so the server never writes into a picture someone still reads.
// acquire() and the destructor use the connection: call them on the thread that owns it. Releasing a picture is
// safe on any thread, before or after the pool is gone.
class XShmPicturePool {
public:
    struct Picture {
        std::shared_ptr<codec::PixelBuffer> buffer;
        // Where ShmGetImage writes this picture (at offset 0).
        xcb_shm_seg_t segment = 0;
    };

    // Pictures of width × height pixels whose rows lie width × 4 bytes apart, as the server lays out a ZPixmap of
    // 32 bits per pixel; at most `maximum` exist at once.
    XShmPicturePool(xcb_connection_t* connection, int32_t width, int32_t height, size_t maximum);
    // Gives every segment back to the server; a picture still held stays readable until its holder drops it.
    ~XShmPicturePool();
    XShmPicturePool(const XShmPicturePool&) = delete;
    XShmPicturePool& operator=(const XShmPicturePool&) = delete;

    // A picture nobody holds, still showing what it last held; empty when `maximum` are held, or when no segment can
    // be made (no MIT-SHM, no memory, a refused size).
    Picture acquire();

    int32_t width() const { return mWidth; }
    int32_t height() const { return mHeight; }

private:
    struct Shelf;

    xcb_connection_t* mConnection;
    int32_t mWidth;
    int32_t mHeight;
    size_t mMaximum;
    // Shared with the release step of every picture handed out, which may run after the pool is gone.
    std::shared_ptr<Shelf> mShelf;
};

} // namespace platform

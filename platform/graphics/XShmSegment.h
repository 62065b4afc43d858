#pragma once

// Inside platform/ only: callers of the platform layer never see XCB types.

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

// A block of System V shared memory that this process and the X server both map (MIT-SHM), so the server can write
// a picture straight into memory this process reads. The block is marked for removal as soon as both sides have
// it, so it never outlives them. Destroying the object gives the server's mapping back (while the connection is
// still ours) and then this process's.
class XShmSegment {
public:
    // A segment of `size` bytes attached on the server's side, or null when the server has no MIT-SHM, cannot
    // reach the memory (a server on another machine), does not answer within a bounded wait, or there is no
    // memory.
    static std::unique_ptr<XShmSegment> create(xcb_connection_t* connection, size_t size);
    // Whether the server offers MIT-SHM at all; a bounded wait.
    static bool available(xcb_connection_t* connection);

    ~XShmSegment();
    XShmSegment(const XShmSegment&) = delete;
    XShmSegment& operator=(const XShmSegment&) = delete;

    uint8_t* data() const { return mData; }
    size_t size() const { return mSize; }
    // The name requests such as ShmGetImage take.
    xcb_shm_seg_t id() const { return mSegment; }

    // Gives the server's mapping back now: the connection may close before this object goes (a picture over the
    // memory can outlive its capturer). Requests still queued before this one complete first. Call it on the
    // thread that uses the connection.
    void detachFromServer();

private:
    XShmSegment() = default;

    xcb_connection_t* mConnection = nullptr; // null once detached from the server
    xcb_shm_seg_t mSegment = 0;
    uint8_t* mData = nullptr;
    size_t mSize = 0;
};

} // namespace platform

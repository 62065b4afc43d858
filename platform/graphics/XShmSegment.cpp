#include "platform/graphics/XShmSegment.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include "platform/graphics/XConnection.h"
#include "platform/graphics/XWait.h"

namespace platform {

bool XShmSegment::available(xcb_connection_t* connection) {
    xcb_prefetch_extension_data(connection, &xcb_shm_id);
    if (!syncWithServer(connection)) {
        return false;
    }
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_shm_id);
    return extension != nullptr && extension->present != 0;
}

std::unique_ptr<XShmSegment> XShmSegment::create(xcb_connection_t* connection, size_t size) {
    if (size == 0 || !available(connection)) {
        return nullptr;
    }
    const int shmId = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (shmId < 0) {
        return nullptr;
    }
    void* data = shmat(shmId, nullptr, 0);
    if (data == reinterpret_cast<void*>(-1)) {
        shmctl(shmId, IPC_RMID, nullptr);
        return nullptr;
    }
    std::unique_ptr<XShmSegment> segment(new XShmSegment());
    segment->mData = static_cast<uint8_t*>(data);
    segment->mSize = size;
    segment->mSegment = xcb_generate_id(connection);
    const xcb_void_cookie_t attach = xcb_shm_attach_checked(connection, segment->mSegment, shmId, 0);
    const bool answered = syncWithServer(connection);
    // Both sides have attached (or the server never will): the block goes when the last of them lets go.
    shmctl(shmId, IPC_RMID, nullptr);
    if (!answered) {
        return nullptr; // the destructor leaves the server alone: it does not answer
    }
    if (XReply<xcb_generic_error_t> refused{xcb_request_check(connection, attach)}) {
        return nullptr;
    }
    segment->mConnection = connection;
    return segment;
}

XShmSegment::~XShmSegment() {
    detachFromServer();
    if (mData != nullptr) {
        shmdt(mData);
    }
}

void XShmSegment::detachFromServer() {
    if (mConnection != nullptr) {
        xcb_shm_detach(mConnection, mSegment);
        xcb_flush(mConnection);
        mConnection = nullptr;
    }
}

} // namespace platform

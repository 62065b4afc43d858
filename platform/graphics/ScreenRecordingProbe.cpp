#include "platform/graphics/ScreenRecordingProbe.h"

#include "platform/graphics/XConnection.h"

namespace platform {

bool ScreenRecordingProbe::canCaptureScreen() {
    XConnection x;
    if (!x.ok()) {
        return false;
    }
    XReply<xcb_get_image_reply_t> image(xcb_get_image_reply(
        x.get(), xcb_get_image(x.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, x.screen()->root, 0, 0, 1, 1, ~0u), nullptr));
    return image != nullptr;
}

} // namespace platform

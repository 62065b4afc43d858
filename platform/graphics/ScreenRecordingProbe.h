#pragma once

namespace platform {

// Whether this program may take pictures of the screen. X11 has no permission of its own for it: a client that
// may connect may read the screen, unless the server's security policy (an untrusted client) refuses it.
class ScreenRecordingProbe {
public:
    // True when the X server that $DISPLAY names hands this client a 1 × 1 picture of its root window; false
    // without a display to connect to, or when the server refuses the picture.
    static bool canCaptureScreen();
};

} // namespace platform

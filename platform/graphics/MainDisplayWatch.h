#pragma once

#include <memory>
#include <mutex>

#include "platform/graphics/Geometry.h"

namespace platform {

// The main display's rectangle, kept current without asking the X server each time: read once, then again only
// after the server has reported a change of screen size, mode or monitor (RandR). bounds() looks at the watch's own
// connection without waiting, so a change the server made before the call is always seen; any thread may call it.
// Displays set for testing (DisplayService::setDisplaysForTesting) are reported as DisplayService reports them.
class MainDisplayWatch {
public:
    // A watch of the X server that $DISPLAY names; null when there is none or it lacks RandR 1.5.
    static std::unique_ptr<MainDisplayWatch> open();
    ~MainDisplayWatch();
    MainDisplayWatch(const MainDisplayWatch&) = delete;
    MainDisplayWatch& operator=(const MainDisplayWatch&) = delete;

    // The main display's bounds in screen coordinates (y downward); empty when the server lists no display or the
    // connection broke.
    Rect bounds();

private:
    struct Impl;
    explicit MainDisplayWatch(std::unique_ptr<Impl> impl);
    std::mutex mMutex;
    std::unique_ptr<Impl> mImpl;
};

} // namespace platform

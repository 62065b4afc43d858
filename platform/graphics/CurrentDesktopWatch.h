#pragma once

#include <functional>
#include <memory>

namespace platform {

// Watches which desktop (workspace) the window manager shows: an EWMH window manager keeps the number in the root
// window's _NET_CURRENT_DESKTOP, and every change of that property calls `changed` on the watch's own thread. The
// watch has a connection of its own to the X server that $DISPLAY names when it is made; without a server it
// watches nothing. Destruction stops the thread and waits for it, also while `changed` runs on it, so `changed`
// must not destroy its own watch.
class CurrentDesktopWatch {
public:
    explicit CurrentDesktopWatch(std::function<void()> changed);
    ~CurrentDesktopWatch();
    CurrentDesktopWatch(const CurrentDesktopWatch&) = delete;
    CurrentDesktopWatch& operator=(const CurrentDesktopWatch&) = delete;

    // Whether the watch is connected and listening.
    bool watching() const;

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

} // namespace platform

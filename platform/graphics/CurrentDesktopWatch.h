#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace platform {

// Watches which desktop (workspace) the window manager shows: an EWMH window manager keeps the number in the root
// window's _NET_CURRENT_DESKTOP, and `changed` is called on the watch's own thread once a switch has been carried
// out. A window manager sets the property first and then shows the new desktop's windows and hides the old one's,
// which a slow one may do a good while later; so the top-level windows' maps and unmaps are followed for
// kFollow after a change of the property, and `changed` is called once they have been quiet for kSettle (again
// after each later burst of them within kFollow; at kSettle after the change when none come). The watch has a
// connection of its own to the X server that $DISPLAY names when it is made; without a server it watches nothing.
// Destruction stops the thread and waits for it, also while `changed` runs on it, so `changed` must not destroy its
// own watch.
class CurrentDesktopWatch {
public:
    static constexpr std::chrono::milliseconds kFollow{2000};
    static constexpr std::chrono::milliseconds kSettle{100};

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

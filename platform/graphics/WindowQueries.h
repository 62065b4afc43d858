#pragma once

// Inside platform/ only: callers of the platform layer never see XCB types.

#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/codec/PixelBuffer.h"
#include "platform/graphics/WindowDescription.h"
#include "platform/graphics/WindowImage.h"
#include "platform/graphics/XConnection.h"

namespace platform {

// The questions and requests about top-level windows that the window service and window capture share, asked over
// one connection: the EWMH list when a window manager keeps one, the root's children when none runs. Every
// property another client wrote is bounded before use.
class WindowQueries {
public:
    // Interns the atoms it needs (one round trip). The connection must be ok() and outlive this object.
    explicit WindowQueries(const XConnection& x);

    // Whether an EWMH window manager runs: the root names a check window that names itself.
    bool hasWindowManager();
    // The windows a user would call windows, front to back: the window manager's stacking list, or without one
    // the root's children that are viewable, not override-redirect and can be drawn into. At most kMaxWindows.
    std::vector<xcb_window_t> clientWindows();
    // Descriptions of the windows, asked all at once; a window that has vanished is left out. A window's process is
    // the one its _NET_WM_PID names, else the local client the server knows made it.
    std::vector<WindowDescription> describe(const std::vector<xcb_window_t>& windows);
    // The window when clientWindows() holds it exactly once, else none.
    std::optional<WindowDescription> find(xcb_window_t window);

    // The active window: _NET_ACTIVE_WINDOW, or without a window manager the top-level window that holds the input
    // focus; XCB_NONE when none.
    xcb_window_t activeWindow();
    // The two halves of that: the window manager's _NET_ACTIVE_WINDOW, and the window that holds the input focus
    // (XCB_NONE for none or the pointer root), which may be an inner window of a top-level one.
    xcb_window_t managedActiveWindow();
    xcb_window_t inputFocus();
    // The child of the root that holds the window (the window itself when it is one); XCB_NONE for the root or a
    // window that has gone.
    xcb_window_t topLevelOf(xcb_window_t window);
    // The windows between the window and the root, nearest first, the root left out; empty when it has gone.
    std::vector<xcb_window_t> ancestorsOf(xcb_window_t window);
    // Whether the window's application is the active one: the active window belongs to the same process (found as
    // describe finds it) or, for a window of no known process, is this very window.
    bool isApplicationActive(const WindowDescription& window);
    // The same question with the active window and its process known: processOf(active) gives the process.
    static bool isApplicationActive(const WindowDescription& window, xcb_window_t active, int32_t activePid);
    // The process behind a window as describe finds it: _NET_WM_PID, else the local client the server knows made
    // it; 0 for none.
    int32_t processOf(xcb_window_t window);

    // What a property stands for in the answers above, so that a watcher of property changes knows what to ask
    // again: a window's description (title, class, process, type), the window list (the stacking list, the window
    // manager's check), the active window.
    enum class PropertyUse { Other, Description, WindowList, ActiveWindow };
    PropertyUse useOf(xcb_atom_t property) const;
    // The largest icon of _NET_WM_ICON (sides up to kMaxIconSide) as a 'BGRA' picture with straight alpha; null
    // when the window has none that is well formed.
    std::shared_ptr<codec::PixelBuffer> icon(xcb_window_t window);

    // Whether the server has the Composite extension (0.2 or later); asked once on a connection before the
    // requests below.
    bool compositeAvailable();
    // Asks the server to keep the window's picture off screen, so that it can be read whole even where other
    // windows cover it. False when the window does not exist.
    bool redirect(xcb_window_t window);
    void unredirect(xcb_window_t window);
    // Whether the window's inside is all on screen and shows nothing but the window: it lies within the root, no
    // viewable window stacked above the top-level window that holds it overlaps it, and no viewable child of it has
    // another depth (whose pixels a read of the window leaves undefined). Then its picture can be read from the
    // window itself, without redirect(). False when the window has gone or an answer is missing.
    bool uncovered(xcb_window_t window);
    // The window's picture from its off-screen storage (redirect() first), its border left out; null when the
    // window is gone, not viewable or not redirected.
    std::unique_ptr<WindowImage> image(xcb_window_t window);

    // Maps and raises the window and makes it the active one: through the window manager when one runs (which also
    // brings it back from another desktop or from being minimised), else directly. Returns once the server has the
    // requests.
    void activate(xcb_window_t window);

    static constexpr size_t kMaxWindows = 4096;
    static constexpr size_t kMaxTextBytes = 4096;
    static constexpr uint32_t kMaxIconSide = 1024;

private:
    struct Atoms;

    // A 32-bit list property of the root or of a window, at most `maximum` items; empty when absent or of
    // another type.
    std::vector<uint32_t> listProperty(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, size_t maximum);
    // The window and its ancestors up to the root's child, the window first; empty when it has gone or is the root.
    std::vector<xcb_window_t> chainOf(xcb_window_t window);
    void sync();

    const XConnection& mX;
    std::shared_ptr<const Atoms> mAtoms;
};

} // namespace platform

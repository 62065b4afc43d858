#pragma once

#include <cstdint>
#include <functional>

class QKeyEvent;

namespace kit {

// Application-local key monitors: handlers that see every key event of every window of the application before it
// reaches its target, which it then still reaches (a monitor never consumes an event).
//
// One event filter on the application serves them all; it is installed with the first monitor and removed with the
// last. It watches key events where they enter a window, so each key press is seen once, whichever widget it then
// goes to. A press or release of a modifier key (Shift, Control, Alt, Meta) is a flags-changed event; every other key
// is key down or key up. Monitors run on the GUI thread, in the order they were added.
class KeyMonitor {
public:
    enum Mask : uint32_t {
        KeyDown = 1u << 10,
        KeyUp = 1u << 11,
        FlagsChanged = 1u << 12,
    };
    using Handler = std::function<void(const QKeyEvent&)>;
    // 0 never names a monitor.
    using Token = uint64_t;

    // Calls the handler for the events the mask selects; returns the token that removes it.
    static Token addLocalMonitor(uint32_t mask, Handler handler);
    // Removes the monitor; nothing for 0 or an unknown token. A monitor removed by an earlier handler of the same event
    // is not called for it.
    static void removeMonitor(Token token);

    // How many monitors are installed; for tests and diagnostics.
    static int monitorCount();
};

} // namespace kit

#pragma once

class QWidget;

namespace kit {

// Application-modal runs of a window: run() shows the window modal to the whole application and returns when the
// run is stopped, while the application keeps handling events and main-queue work. Runs nest; stop() ends the
// innermost one.
//
// A stop never ends the run inside the handler that asks for it: it queues the loop's quit, so the handler (and
// whatever called it) finishes first and run() returns on the next turn of the loop. A window destroyed during its
// run stops the run.
class Modal {
public:
    // Returns the response given to stop(); 0 when the window went away.
    static int run(QWidget* window);
    // Ends the innermost run with the response; nothing when no run is going on. GUI thread only.
    static void stop(int response = 0);
    static bool isRunning();
};

} // namespace kit

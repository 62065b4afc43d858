#pragma once

// What the main window asks of the remote-view window's content controller: its notice observers taken away and
// registered again, so that they are registered exactly once whenever the window is shown, and its close, which
// ends a running remote-view stream (waiting for it within the window's own bound) and closes the window.
class RemoteViewObservers {
public:
    virtual ~RemoteViewObservers() = default;
    virtual void removeObservers() = 0;
    virtual void addObservers() = 0;
    virtual void closeRemoteViewWindow() = 0;
};

#pragma once

// Registers the remote-view window's maker with the window factory under "RemoteViewWindowController": a window
// controller whose content controller reaches the core through its shared instances. Also installs the clipboard
// writer that copied snapshots go through. Start-up calls it once, on the GUI thread.
void registerRemoteViewWindow();

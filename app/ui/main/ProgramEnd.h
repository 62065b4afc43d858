#pragma once

// The program's last step after the core has stopped: every thread it started and did not join itself (the dispatch
// queues' workers and timer, the sound server connection's event loop, the central store's worker, the cache of parked
// threads the library's sessions and connections use) ends and is joined, so that none is still running, or still on
// its way out, when the libraries clean up as the process exits. A thread that does not end within a few seconds is
// named in the log and left.
void endProgramThreads();

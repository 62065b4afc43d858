#pragma once

#include <cstdint>

namespace PLX {

// The play states of the stream sources (DataSource, Source) and the table that moves between them.
enum PlayState : uint32_t {
    ePlayStateClosed = 0,
    ePlayStateStopped = 1,
    ePlayStateStarted = 2,
    ePlayStatePaused = 3,
};

enum PlayOperation {
    ePlayOperationStart,
    ePlayOperationStop,
    ePlayOperationPause,
    ePlayOperationResume,
};

// The state an operation leads to from state, in *next. 0; eErrorCodeNotInitialized from closed;
// eErrorCodeFault for pause from stopped. Start and resume both lead to started; stop to stopped; pause from
// started to paused.
int nextPlayState(uint32_t state, PlayOperation operation, uint32_t* next);

} // namespace PLX

#include "source/transport/PlayState.h"

#include "source/Utils/ErrorCode.h"

namespace PLX {

int nextPlayState(uint32_t state, PlayOperation operation, uint32_t* next) {
    *next = state;
    if (state == ePlayStateClosed) {
        return eErrorCodeNotInitialized;
    }
    switch (operation) {
    case ePlayOperationStart:
    case ePlayOperationResume:
        *next = ePlayStateStarted;
        return eErrorCodeSuccess;
    case ePlayOperationStop:
        *next = ePlayStateStopped;
        return eErrorCodeSuccess;
    case ePlayOperationPause:
        if (state == ePlayStateStopped) {
            return eErrorCodeFault;
        }
        *next = ePlayStatePaused;
        return eErrorCodeSuccess;
    }
    return eErrorCodeInvalid;
}

} // namespace PLX

#pragma once

#include "source/server/StreamService.h"

namespace PLX {

// A stream the receiver sends to the sender (stream types 2, the remote view, and 3): picture and sound go out.
// Both directions run the same state machine; the class tells the manager and the host which one a stream is.
class InputStreamService : public StreamService {
public:
    InputStreamService() = default;
};

} // namespace PLX

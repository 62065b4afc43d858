#pragma once

#include "source/server/StreamService.h"

namespace PLX {

// A stream the sender projects to the receiver (stream types 1 and 4): picture and sound come in.
// Both directions run the same state machine; the class tells the manager and the host which one a stream is.
class OutputStreamService : public StreamService {
public:
    OutputStreamService() = default;
};

} // namespace PLX

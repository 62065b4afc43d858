#pragma once

#include "source/Utils/IdentifierProvider.h"

namespace PLX {

// Client ids given to connecting senders, 1 to 0xFFFFFF; 0xFFFFFFFF when all are in use.
class ClientIDProvider : public ProcessWideIdentifierProvider<ClientIDProvider, 1, 0xFFFFFF, 0xFFFFFFFF> {
public:
    // The number the next acquire tries first.
    virtual void setNextId(uint32_t next) { setCounter(next); }
};

} // namespace PLX

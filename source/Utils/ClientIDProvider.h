#pragma once

#include "source/Utils/IdentifierProvider.h"

namespace PLX {

// Client ids given to connecting senders, 1 to 0xFFFFFF; 0xFFFFFFFF when all are in use.
class ClientIDProvider : public IdentifierProvider {
public:
    static constexpr uint32_t kFirst = 1;
    static constexpr uint32_t kLast = 0xFFFFFF;
    static constexpr uint32_t kNoneFree = 0xFFFFFFFF;

    ClientIDProvider() : IdentifierProvider(kFirst, kLast, kNoneFree) {}

    // The process-wide provider, built on first use.
    static ClientIDProvider* getInstance() {
        static ClientIDProvider instance;
        return &instance;
    }

    // The number the next acquire tries first.
    virtual void setNextId(uint32_t next) { setCounter(next); }
};

} // namespace PLX

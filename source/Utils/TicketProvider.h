#pragma once

#include "source/Utils/IdentifierProvider.h"

namespace PLX {

// Tickets 0 to 0xFFFFFFFE; 0xFFFFFFFF when all are in use.
class TicketProvider : public IdentifierProvider {
public:
    static constexpr uint32_t kFirst = 0;
    static constexpr uint32_t kLast = 0xFFFFFFFE;
    static constexpr uint32_t kNoneFree = 0xFFFFFFFF;

    TicketProvider() : IdentifierProvider(kFirst, kLast, kNoneFree) {}

    // The process-wide provider, built on first use.
    static TicketProvider* getInstance() {
        static TicketProvider instance;
        return &instance;
    }
};

} // namespace PLX

#pragma once

#include "source/Utils/IdentifierProvider.h"

namespace PLX {

// The local stream numbers (SID), 1 to 65535; 0xFFFFFFFF when all are in use.
class StreamIDProvider : public IdentifierProvider {
public:
    static constexpr uint32_t kFirst = 1;
    static constexpr uint32_t kLast = 65535;
    static constexpr uint32_t kNoneFree = 0xFFFFFFFF;

    StreamIDProvider() : IdentifierProvider(kFirst, kLast, kNoneFree) {}

    // The process-wide provider, built on first use.
    static StreamIDProvider* getInstance() {
        static StreamIDProvider instance;
        return &instance;
    }
};

} // namespace PLX

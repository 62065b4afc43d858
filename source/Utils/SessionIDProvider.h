#pragma once

#include "source/Utils/IdentifierProvider.h"

namespace PLX {

// Session numbers of a range chosen by the owner; the invalid number means all are in use.
class SessionIDProvider : public IdentifierProvider {
public:
    SessionIDProvider(uint32_t minimum, uint32_t maximum, uint32_t invalid)
        : IdentifierProvider(minimum, maximum, invalid) {}
};

} // namespace PLX

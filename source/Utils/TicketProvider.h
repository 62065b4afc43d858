#pragma once

#include "source/Utils/IdentifierProvider.h"

namespace PLX {

// Tickets 0 to 0xFFFFFFFE; 0xFFFFFFFF when all are in use.
class TicketProvider : public ProcessWideIdentifierProvider<TicketProvider, 0, 0xFFFFFFFE, 0xFFFFFFFF> {};

} // namespace PLX

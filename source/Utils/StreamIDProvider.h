#pragma once

#include "source/Utils/IdentifierProvider.h"

namespace PLX {

// The local stream numbers (SID), 1 to 65535; 0xFFFFFFFF when all are in use.
class StreamIDProvider : public ProcessWideIdentifierProvider<StreamIDProvider, 1, 65535, 0xFFFFFFFF> {};

} // namespace PLX

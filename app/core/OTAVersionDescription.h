#pragma once

#include "platform/foundation/Value.h"

// Reads the update service's version description: a JSON object whose members become the dictionary's (objects,
// arrays, texts, numbers and booleans keep their kinds; null stays null). 0, or eErrorCodeInvalid for any other
// text: not JSON, another kind of value at the top, nesting beyond PLX::Json::kMaxDepth, or a NUL byte.
int parseOTAVersionDescription(const platform::Bytes& text, platform::Dictionary& description);

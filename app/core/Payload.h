#pragma once

#include "platform/foundation/Value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// How an observer reads the payload of a core notice. Each read answers only when the key is present and holds
// the kind its posters write; an observer that gets no answer for a value it needs ignores the notice.
//
// - integer (signed 32-bit) and unsigned (unsigned 32-bit): a signed or an unsigned integer value whose number
//   lies in that range; a boolean, a floating-point number or a text is no integer;
// - boolean: a boolean value only, never a number;
// - text: a text value only, never bytes or a number.
class Payload {
public:
    static std::optional<int32_t> integer(const platform::Dictionary& payload, std::string_view key);
    static std::optional<uint32_t> unsignedInteger(const platform::Dictionary& payload, std::string_view key);
    static std::optional<bool> boolean(const platform::Dictionary& payload, std::string_view key);
    // Points into the payload.
    static const std::string* text(const platform::Dictionary& payload, std::string_view key);
};

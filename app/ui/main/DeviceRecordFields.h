#pragma once

#include "platform/foundation/Value.h"

#include <cstdint>
#include <optional>
#include <string_view>

// A number field of a device record or a notice's payload, whatever kind of number it holds (a state, a flag kept
// as a number); none when the key is absent or holds no number.
inline std::optional<int64_t> recordNumber(const platform::Dictionary& record, std::string_view key) {
    const platform::Value* value = record.find(key);
    return value != nullptr ? value->numberAsInt() : std::nullopt;
}

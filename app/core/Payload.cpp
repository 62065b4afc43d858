#include "app/core/Payload.h"

#include <limits>

namespace {

// The number of an integer value (of either signedness) when it fits T.
template <typename T> std::optional<T> integerIn(const platform::Value* value) {
    if (value == nullptr) {
        return std::nullopt;
    }
    if (const auto signedNumber = value->intValue()) {
        if (*signedNumber >= static_cast<int64_t>(std::numeric_limits<T>::min()) &&
            *signedNumber <= static_cast<int64_t>(std::numeric_limits<T>::max())) {
            return static_cast<T>(*signedNumber);
        }
    } else if (const auto unsignedNumber = value->uintValue()) {
        if (*unsignedNumber <= static_cast<uint64_t>(std::numeric_limits<T>::max())) {
            return static_cast<T>(*unsignedNumber);
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<int32_t> Payload::integer(const platform::Dictionary& payload, std::string_view key) {
    return integerIn<int32_t>(payload.find(key));
}

std::optional<uint32_t> Payload::unsignedInteger(const platform::Dictionary& payload, std::string_view key) {
    return integerIn<uint32_t>(payload.find(key));
}

std::optional<bool> Payload::boolean(const platform::Dictionary& payload, std::string_view key) {
    return payload.getBool(key);
}

const std::string* Payload::text(const platform::Dictionary& payload, std::string_view key) {
    return payload.getString(key);
}

#include "platform/foundation/Value.h"

#include <limits>
#include <type_traits>

namespace platform {

Dictionary::Dictionary(std::initializer_list<std::pair<const std::string, Value>> entries)
    : mEntries(entries.begin(), entries.end()) {}

void Dictionary::set(std::string key, Value value) {
    mEntries.insert_or_assign(std::move(key), std::move(value));
}

const Value* Dictionary::find(std::string_view key) const {
    const auto it = mEntries.find(key);
    return it == mEntries.end() ? nullptr : &it->second;
}

bool Dictionary::erase(std::string_view key) {
    const auto it = mEntries.find(key);
    if (it == mEntries.end()) {
        return false;
    }
    mEntries.erase(it);
    return true;
}

std::optional<bool> Dictionary::getBool(std::string_view key) const {
    const Value* value = find(key);
    return value ? value->boolValue() : std::nullopt;
}

std::optional<int64_t> Dictionary::getInt(std::string_view key) const {
    const Value* value = find(key);
    return value ? value->intValue() : std::nullopt;
}

std::optional<uint64_t> Dictionary::getUInt(std::string_view key) const {
    const Value* value = find(key);
    return value ? value->uintValue() : std::nullopt;
}

std::optional<double> Dictionary::getDouble(std::string_view key) const {
    const Value* value = find(key);
    return value ? value->doubleValue() : std::nullopt;
}

const std::string* Dictionary::getString(std::string_view key) const {
    const Value* value = find(key);
    return value ? value->string() : nullptr;
}

const Bytes* Dictionary::getBytes(std::string_view key) const {
    const Value* value = find(key);
    return value ? value->bytes() : nullptr;
}

const Array* Dictionary::getArray(std::string_view key) const {
    const Value* value = find(key);
    return value ? value->array() : nullptr;
}

const Dictionary* Dictionary::getDictionary(std::string_view key) const {
    const Value* value = find(key);
    return value ? value->dictionary() : nullptr;
}

bool operator==(const Dictionary& a, const Dictionary& b) {
    return a.mEntries == b.mEntries;
}

bool Value::isNumber() const {
    const Type t = type();
    return t == Type::Bool || t == Type::Int || t == Type::UInt || t == Type::Double;
}

std::optional<bool> Value::boolValue() const {
    const bool* value = std::get_if<bool>(&mData);
    return value ? std::optional<bool>(*value) : std::nullopt;
}

std::optional<int64_t> Value::intValue() const {
    const int64_t* value = std::get_if<int64_t>(&mData);
    return value ? std::optional<int64_t>(*value) : std::nullopt;
}

std::optional<uint64_t> Value::uintValue() const {
    const uint64_t* value = std::get_if<uint64_t>(&mData);
    return value ? std::optional<uint64_t>(*value) : std::nullopt;
}

std::optional<double> Value::doubleValue() const {
    const double* value = std::get_if<double>(&mData);
    return value ? std::optional<double>(*value) : std::nullopt;
}

namespace {

// A C cast from whichever number the value holds. A double outside the target's range saturates instead of being
// undefined behaviour.
template <typename T, typename Variant> std::optional<T> castNumber(const Variant& data) {
    return std::visit(
        [](const auto& value) -> std::optional<T> {
            using V = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<V, double> && !std::is_floating_point_v<T>) {
                if (!(value == value)) {
                    return T{0};
                }
                if (value <= static_cast<double>(std::numeric_limits<T>::lowest())) {
                    return std::numeric_limits<T>::lowest();
                }
                if (value >= static_cast<double>(std::numeric_limits<T>::max())) {
                    return std::numeric_limits<T>::max();
                }
                return static_cast<T>(value);
            } else if constexpr (std::is_arithmetic_v<V>) {
                return static_cast<T>(value);
            } else {
                return std::nullopt;
            }
        },
        data);
}

} // namespace

std::optional<int64_t> Value::numberAsInt() const {
    return castNumber<int64_t>(mData);
}
std::optional<uint64_t> Value::numberAsUInt() const {
    return castNumber<uint64_t>(mData);
}
std::optional<double> Value::numberAsDouble() const {
    return castNumber<double>(mData);
}

} // namespace platform

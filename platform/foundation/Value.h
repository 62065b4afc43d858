#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform {

class Value;
class Dictionary;

using Bytes = std::vector<uint8_t>;
using Array = std::vector<Value>;

// A map from key texts to values, ordered by key; the payload of notifications and the records the application
// core hands the windows.
class Dictionary {
public:
    Dictionary() = default;
    Dictionary(std::initializer_list<std::pair<const std::string, Value>> entries);

    void set(std::string key, Value value);
    // Null when the key is absent.
    const Value* find(std::string_view key) const;
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    bool erase(std::string_view key);
    size_t size() const { return mEntries.size(); }
    bool empty() const { return mEntries.empty(); }

    // Typed reads: empty (or null) when the key is absent or holds another type.
    std::optional<bool> getBool(std::string_view key) const;
    std::optional<int64_t> getInt(std::string_view key) const;
    std::optional<uint64_t> getUInt(std::string_view key) const;
    std::optional<double> getDouble(std::string_view key) const;
    const std::string* getString(std::string_view key) const;
    const Bytes* getBytes(std::string_view key) const;
    const Array* getArray(std::string_view key) const;
    const Dictionary* getDictionary(std::string_view key) const;

    auto begin() const { return mEntries.begin(); }
    auto end() const { return mEntries.end(); }

    friend bool operator==(const Dictionary& a, const Dictionary& b);

private:
    std::map<std::string, Value, std::less<>> mEntries;
};

// One typed value. Bool, signed and unsigned integers stay distinct: a value keeps the kind it was made with and the
// typed reads answer only for that kind. Readers that accept any number (as a window does for an error code) use the
// numberAs... reads.
class Value {
public:
    enum class Type { Null, Bool, Int, UInt, Double, String, Bytes, Array, Dictionary };

    Value() = default;
    Value(bool value) : mData(value) {}
    Value(signed char value) : mData(static_cast<int64_t>(value)) {}
    Value(short value) : mData(static_cast<int64_t>(value)) {}
    Value(int value) : mData(static_cast<int64_t>(value)) {}
    Value(long value) : mData(static_cast<int64_t>(value)) {}
    Value(long long value) : mData(static_cast<int64_t>(value)) {}
    Value(unsigned char value) : mData(static_cast<uint64_t>(value)) {}
    Value(unsigned short value) : mData(static_cast<uint64_t>(value)) {}
    Value(unsigned value) : mData(static_cast<uint64_t>(value)) {}
    Value(unsigned long value) : mData(static_cast<uint64_t>(value)) {}
    Value(unsigned long long value) : mData(static_cast<uint64_t>(value)) {}
    Value(double value) : mData(value) {}
    Value(const char* value) : mData(std::string(value)) {}
    Value(std::string value) : mData(std::move(value)) {}
    Value(std::string_view value) : mData(std::string(value)) {}
    Value(platform::Bytes value) : mData(std::move(value)) {}
    Value(platform::Array value) : mData(std::move(value)) {}
    Value(platform::Dictionary value) : mData(std::move(value)) {}

    Type type() const { return static_cast<Type>(mData.index()); }
    bool isNull() const { return type() == Type::Null; }
    // Bool, Int, UInt or Double.
    bool isNumber() const;

    std::optional<bool> boolValue() const;
    std::optional<int64_t> intValue() const;
    std::optional<uint64_t> uintValue() const;
    std::optional<double> doubleValue() const;
    const std::string* string() const { return std::get_if<std::string>(&mData); }
    const platform::Bytes* bytes() const { return std::get_if<platform::Bytes>(&mData); }
    const platform::Array* array() const { return std::get_if<platform::Array>(&mData); }
    const platform::Dictionary* dictionary() const { return std::get_if<platform::Dictionary>(&mData); }

    // Any number converted as a C cast converts it (true reads as 1); empty for other types.
    std::optional<int64_t> numberAsInt() const;
    std::optional<uint64_t> numberAsUInt() const;
    std::optional<double> numberAsDouble() const;

    friend bool operator==(const Value& a, const Value& b) { return a.mData == b.mData; }

private:
    // The order of the alternatives is the order of Type.
    std::variant<std::monostate, bool, int64_t, uint64_t, double, std::string, platform::Bytes, platform::Array,
                 platform::Dictionary>
        mData;
};

} // namespace platform

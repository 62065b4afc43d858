#include "app/core/OTAVersionDescription.h"

#include "source/Utils/ErrorCode.h"
#include "source/Utils/Json.h"

#include <algorithm>
#include <string>

namespace {

platform::Value toValue(const PLX::Json::Value& value);

platform::Dictionary toDictionary(const PLX::Json::Value& object) {
    platform::Dictionary dictionary;
    for (const auto& member : object.GetObject()) {
        dictionary.set(std::string(member.name.GetString(), member.name.GetStringLength()), toValue(member.value));
    }
    return dictionary;
}

// Depth is bounded by the parse, so the recursion is too.
platform::Value toValue(const PLX::Json::Value& value) {
    if (value.IsBool()) {
        return platform::Value(value.GetBool());
    }
    if (value.IsInt64()) {
        return platform::Value(static_cast<long long>(value.GetInt64()));
    }
    if (value.IsUint64()) {
        return platform::Value(static_cast<unsigned long long>(value.GetUint64()));
    }
    if (value.IsNumber()) {
        return platform::Value(value.GetDouble());
    }
    if (value.IsString()) {
        return platform::Value(std::string(value.GetString(), value.GetStringLength()));
    }
    if (value.IsArray()) {
        platform::Array array;
        array.reserve(value.Size());
        for (const auto& element : value.GetArray()) {
            array.push_back(toValue(element));
        }
        return platform::Value(std::move(array));
    }
    if (value.IsObject()) {
        return platform::Value(toDictionary(value));
    }
    return platform::Value();
}

} // namespace

int parseOTAVersionDescription(const platform::Bytes& text, platform::Dictionary& description) {
    if (std::find(text.begin(), text.end(), 0) != text.end()) {
        return PLX::eErrorCodeInvalid;
    }
    const std::string terminated(text.begin(), text.end());
    PLX::Json json;
    if (json.parse(terminated.c_str()) != PLX::eErrorCodeSuccess) {
        return PLX::eErrorCodeInvalid;
    }
    description = toDictionary(json.root());
    return PLX::eErrorCodeSuccess;
}

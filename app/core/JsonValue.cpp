#include "app/core/JsonValue.h"

#include "source/Utils/RapidJson.h"

namespace {

std::optional<platform::Value> convert(const rapidjson::Value& json, int depth) {
    if (depth > JsonValue::kMaxDepth) {
        return std::nullopt;
    }
    if (json.IsObject()) {
        platform::Dictionary dictionary;
        for (const auto& member : json.GetObject()) {
            auto element = convert(member.value, depth + 1);
            if (!element) {
                return std::nullopt;
            }
            dictionary.set(std::string(member.name.GetString(), member.name.GetStringLength()), std::move(*element));
        }
        return platform::Value(std::move(dictionary));
    }
    if (json.IsArray()) {
        platform::Array array;
        for (const auto& element : json.GetArray()) {
            auto converted = convert(element, depth + 1);
            if (!converted) {
                return std::nullopt;
            }
            array.push_back(std::move(*converted));
        }
        return platform::Value(std::move(array));
    }
    if (json.IsString()) {
        return platform::Value(std::string(json.GetString(), json.GetStringLength()));
    }
    if (json.IsBool()) {
        return platform::Value(json.GetBool());
    }
    if (json.IsInt64()) {
        return platform::Value(static_cast<long long>(json.GetInt64()));
    }
    if (json.IsUint64()) {
        return platform::Value(static_cast<unsigned long long>(json.GetUint64()));
    }
    if (json.IsNumber()) {
        return platform::Value(json.GetDouble());
    }
    return platform::Value();
}

} // namespace

std::optional<platform::Value> JsonValue::parse(std::string_view text) {
    // No NUL byte belongs in a JSON text, and the parser would take one for the end of the text.
    if (text.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    rapidjson::Document document;
    document.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag>(text.data(), text.size());
    if (document.HasParseError() || !(document.IsObject() || document.IsArray())) {
        return std::nullopt;
    }
    return convert(document, 0);
}

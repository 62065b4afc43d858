#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/Files.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/SystemLog.h"
#include "platform/foundation/TextEncoding.h"

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

namespace platform {

namespace {

using Json = rapidjson::Value;
using JsonWriter = rapidjson::PrettyWriter<rapidjson::StringBuffer>;

constexpr const char* kTypeNull = "null";
constexpr const char* kTypeBool = "bool";
constexpr const char* kTypeInt = "int";
constexpr const char* kTypeUInt = "uint";
constexpr const char* kTypeDouble = "double";
constexpr const char* kTypeString = "string";
constexpr const char* kTypeBytes = "bytes";
constexpr const char* kTypeArray = "array";
constexpr const char* kTypeDictionary = "dictionary";

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string toBase64(const Bytes& bytes) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t at = 0; at < bytes.size(); at += 3) {
        const size_t count = std::min<size_t>(3, bytes.size() - at);
        uint32_t group = 0;
        for (size_t i = 0; i < 3; ++i) {
            group = (group << 8) | (i < count ? bytes[at + i] : 0);
        }
        for (size_t i = 0; i < 4; ++i) {
            text += i <= count ? kBase64Alphabet[(group >> (18 - 6 * i)) & 0x3F] : '=';
        }
    }
    return text;
}

// Strict Base64 with padding; empty for anything else.
std::optional<Bytes> fromBase64(std::string_view text) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    Bytes bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (size_t at = 0; at < text.size(); at += 4) {
        uint32_t group = 0;
        size_t padding = 0;
        for (size_t i = 0; i < 4; ++i) {
            const char c = text[at + i];
            const char* found = c != '\0' ? std::strchr(kBase64Alphabet, c) : nullptr;
            if (c == '=' && at + 4 == text.size() && i >= 2) {
                ++padding;
            } else if (found == nullptr || padding > 0) {
                return std::nullopt;
            }
            group = (group << 6) | (found != nullptr ? static_cast<uint32_t>(found - kBase64Alphabet) : 0);
        }
        for (size_t i = 0; i < 3 - padding; ++i) {
            bytes.push_back(static_cast<uint8_t>(group >> (16 - 8 * i)));
        }
    }
    return bytes;
}

// Whether the JSON file can carry the value as it is.
bool storable(const Value& value, int depth) {
    if (depth > UserDefaults::kMaxDepth) {
        return false;
    }
    switch (value.type()) {
    case Value::Type::Double:
        return std::isfinite(*value.doubleValue());
    case Value::Type::String:
        return TextEncoding::isValidUtf8(*value.string());
    case Value::Type::Array:
        for (const Value& element : *value.array()) {
            if (!storable(element, depth + 1)) {
                return false;
            }
        }
        return true;
    case Value::Type::Dictionary:
        for (const auto& [key, element] : *value.dictionary()) {
            if (!TextEncoding::isValidUtf8(key) || !storable(element, depth + 1)) {
                return false;
            }
        }
        return true;
    default:
        return true;
    }
}

void writeValue(JsonWriter& writer, const Value& value);

void writeDictionary(JsonWriter& writer, const Dictionary& dictionary) {
    writer.StartObject();
    for (const auto& [key, element] : dictionary) {
        writer.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
        writeValue(writer, element);
    }
    writer.EndObject();
}

// {"<type>": <value>}
void writeValue(JsonWriter& writer, const Value& value) {
    writer.StartObject();
    switch (value.type()) {
    case Value::Type::Null:
        writer.Key(kTypeNull);
        writer.Null();
        break;
    case Value::Type::Bool:
        writer.Key(kTypeBool);
        writer.Bool(*value.boolValue());
        break;
    case Value::Type::Int:
        writer.Key(kTypeInt);
        writer.Int64(*value.intValue());
        break;
    case Value::Type::UInt:
        writer.Key(kTypeUInt);
        writer.Uint64(*value.uintValue());
        break;
    case Value::Type::Double: {
        // As the shortest text that reads back to the same number.
        char text[64];
        const auto written = std::to_chars(text, text + sizeof(text), *value.doubleValue());
        writer.Key(kTypeDouble);
        writer.String(text, static_cast<rapidjson::SizeType>(written.ptr - text));
        break;
    }
    case Value::Type::String:
        writer.Key(kTypeString);
        writer.String(value.string()->data(), static_cast<rapidjson::SizeType>(value.string()->size()));
        break;
    case Value::Type::Bytes: {
        const std::string text = toBase64(*value.bytes());
        writer.Key(kTypeBytes);
        writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
        break;
    }
    case Value::Type::Array:
        writer.Key(kTypeArray);
        writer.StartArray();
        for (const Value& element : *value.array()) {
            writeValue(writer, element);
        }
        writer.EndArray();
        break;
    case Value::Type::Dictionary:
        writer.Key(kTypeDictionary);
        writeDictionary(writer, *value.dictionary());
        break;
    }
    writer.EndObject();
}

std::string textOf(const Json& json) {
    return std::string(json.GetString(), json.GetStringLength());
}

// A number written by writeValue; empty for any other text.
std::optional<Value> doubleOf(const std::string& text) {
    double number = 0;
    const auto read = std::from_chars(text.data(), text.data() + text.size(), number);
    if (read.ec != std::errc() || read.ptr != text.data() + text.size() || !std::isfinite(number)) {
        return std::nullopt;
    }
    return Value(number);
}

std::optional<Value> readValue(const Json& json, int depth);

std::optional<Dictionary> readDictionary(const Json& json, int depth) {
    if (!json.IsObject() || depth > UserDefaults::kMaxDepth) {
        return std::nullopt;
    }
    Dictionary dictionary;
    for (const auto& member : json.GetObject()) {
        auto element = readValue(member.value, depth + 1);
        if (!element) {
            return std::nullopt;
        }
        dictionary.set(textOf(member.name), std::move(*element));
    }
    return dictionary;
}

// The inverse of writeValue; empty for anything writeValue does not write.
std::optional<Value> readValue(const Json& json, int depth) {
    if (!json.IsObject() || json.MemberCount() != 1 || depth > UserDefaults::kMaxDepth) {
        return std::nullopt;
    }
    const std::string type = textOf(json.MemberBegin()->name);
    const Json& inner = json.MemberBegin()->value;
    if (type == kTypeNull && inner.IsNull()) {
        return Value();
    }
    if (type == kTypeBool && inner.IsBool()) {
        return Value(inner.GetBool());
    }
    if (type == kTypeInt && inner.IsInt64()) {
        return Value(static_cast<long long>(inner.GetInt64()));
    }
    if (type == kTypeUInt && inner.IsUint64()) {
        return Value(static_cast<unsigned long long>(inner.GetUint64()));
    }
    if (type == kTypeDouble && inner.IsString()) {
        return doubleOf(textOf(inner));
    }
    if (type == kTypeDouble && inner.IsNumber()) {
        return Value(inner.GetDouble());
    }
    if (type == kTypeString && inner.IsString()) {
        return Value(textOf(inner));
    }
    if (type == kTypeBytes && inner.IsString()) {
        auto bytes = fromBase64(textOf(inner));
        return bytes ? std::optional<Value>(Value(std::move(*bytes))) : std::nullopt;
    }
    if (type == kTypeArray && inner.IsArray()) {
        Array array;
        for (const Json& element : inner.GetArray()) {
            auto read = readValue(element, depth + 1);
            if (!read) {
                return std::nullopt;
            }
            array.push_back(std::move(*read));
        }
        return Value(std::move(array));
    }
    if (type == kTypeDictionary) {
        auto dictionary = readDictionary(inner, depth + 1);
        return dictionary ? std::optional<Value>(Value(std::move(*dictionary))) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace

UserDefaults& UserDefaults::standard() {
    static UserDefaults defaults([] {
        const std::string folder = Paths::configDirectory();
        return folder.empty() ? std::string() : folder + "/" + kFileName;
    }());
    return defaults;
}

UserDefaults::UserDefaults(std::string path) : mPath(std::move(path)) {
    load();
}

void UserDefaults::load() {
    if (mPath.empty()) {
        return;
    }
    int error = 0;
    const auto text = Files::read(mPath, kMaxFileSize, &error);
    if (!text) {
        if (error != ENOENT) {
            systemLog("[W] UserDefaults: %s cannot be read (%s); starting without settings", mPath.c_str(),
                      std::strerror(error));
        }
        return;
    }
    rapidjson::Document document;
    document.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag>(text->data(), text->size());
    // A NUL byte would read as the end of the text.
    const bool parsed = !document.HasParseError() && text->find('\0') == std::string::npos;
    auto values = parsed ? readDictionary(document, 0) : std::nullopt;
    if (!values) {
        systemLog("[W] UserDefaults: %s holds no settings this program can read; starting without them", mPath.c_str());
        return;
    }
    mValues = std::move(*values);
}

std::optional<Value> UserDefaults::object(std::string_view key) const {
    std::lock_guard lock(mMutex);
    const Value* value = mValues.find(key);
    return value != nullptr ? std::optional<Value>(*value) : std::nullopt;
}

std::optional<bool> UserDefaults::boolForKey(std::string_view key) const {
    std::lock_guard lock(mMutex);
    return mValues.getBool(key);
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
    std::lock_guard lock(mMutex);
    const std::string* text = mValues.getString(key);
    return text != nullptr ? std::optional<std::string>(*text) : std::nullopt;
}

bool UserDefaults::set(std::string key, Value value) {
    if (value.isNull()) {
        remove(key);
        return true;
    }
    if (!TextEncoding::isValidUtf8(key) || !storable(value, 0)) {
        return false;
    }
    std::lock_guard lock(mMutex);
    mValues.set(std::move(key), std::move(value));
    mChanged = true;
    return true;
}

void UserDefaults::remove(std::string_view key) {
    std::lock_guard lock(mMutex);
    mChanged = mValues.erase(key) || mChanged;
}

bool UserDefaults::synchronize() {
    std::lock_guard lock(mMutex);
    if (!mChanged || mPath.empty()) {
        return true;
    }
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writer.SetIndent(' ', 2);
    writeDictionary(writer, mValues);
    const std::string text = std::string(buffer.GetString(), buffer.GetSize()) + "\n";
    if (!Files::writeAtomically(mPath, text, 0600)) {
        systemLog("[W] UserDefaults: %s cannot be written (%s)", mPath.c_str(), std::strerror(errno));
        return false;
    }
    mChanged = false;
    return true;
}

} // namespace platform

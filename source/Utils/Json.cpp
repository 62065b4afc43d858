#include "source/Utils/Json.h"

#include "source/Utils/ErrorCode.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

namespace PLX {

namespace {

constexpr size_t kParseStackCapacity = 1024;

// Counts container nesting outside strings. For valid JSON this is the exact depth; for anything else the
// parser refuses the text anyway, so a wrong count there changes no outcome.
bool nestsWithin(const char* text, int maxDepth) {
    int depth = 0;
    bool inString = false;
    for (const char* p = text; *p != '\0'; ++p) {
        const char c = *p;
        if (inString) {
            if (c == '\\') {
                if (p[1] == '\0') {
                    break;
                }
                ++p;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth) {
                return false;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

Json::Value number(double value) {
    return std::isfinite(value) ? Json::Value(value) : Json::Value();
}

// RapidJSON reads some out-of-range literals (a long mantissa with a large exponent) as infinity instead of
// refusing them; such a document could not be written back as JSON. Depth is already bounded by the parse.
bool allNumbersFinite(const Json::Value& value) {
    if (value.IsDouble()) {
        return std::isfinite(value.GetDouble());
    }
    if (value.IsArray()) {
        for (const auto& element : value.GetArray()) {
            if (!allNumbersFinite(element)) {
                return false;
            }
        }
    } else if (value.IsObject()) {
        for (const auto& member : value.GetObject()) {
            if (!allNumbersFinite(member.value)) {
                return false;
            }
        }
    }
    return true;
}

// The length of the well-formed UTF-8 sequence at text (RFC 3629: no overlong forms, no surrogates, nothing past
// U+10FFFF), or 0 when none starts there; skip then says how many bytes the ill-formed part spans (its longest
// prefix of a well-formed sequence, at least one byte), as the Unicode standard's replacement practice counts.
size_t wellFormedLength(const unsigned char* text, size_t left, size_t* skip) {
    const unsigned char lead = text[0];
    *skip = 1;
    if (lead < 0x80) {
        return 1;
    }
    size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        const bool fits = i < left && text[i] >= (i == 1 ? low : 0x80) && text[i] <= (i == 1 ? high : 0xBF);
        if (!fits) {
            *skip = i;
            return 0;
        }
    }
    return length;
}

bool isWellFormed(const char* text, size_t length) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t skip = 0;
    for (size_t at = 0; at < length;) {
        const size_t step = wellFormedLength(bytes + at, length - at, &skip);
        if (step == 0) {
            return false;
        }
        at += step;
    }
    return true;
}

// The text with every ill-formed part replaced by U+FFFD.
std::string repaired(const char* text, size_t length) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    std::string out;
    out.reserve(length + 8);
    size_t skip = 0;
    for (size_t at = 0; at < length;) {
        const size_t step = wellFormedLength(bytes + at, length - at, &skip);
        if (step == 0) {
            out += "\xEF\xBF\xBD";
            at += skip;
        } else {
            out.append(text + at, step);
            at += step;
        }
    }
    return out;
}

// Passes a document's events to the writer with every text made well-formed UTF-8: texts from a peer or a caller
// may hold any bytes, and a strict reader refuses a document with ill-formed ones while a lenient one alters it.
template <typename Writer> class WellFormedTexts {
public:
    using Ch = char;

    explicit WellFormedTexts(Writer& writer) : mWriter(writer) {}

    bool Null() { return mWriter.Null(); }
    bool Bool(bool value) { return mWriter.Bool(value); }
    bool Int(int value) { return mWriter.Int(value); }
    bool Uint(unsigned value) { return mWriter.Uint(value); }
    bool Int64(int64_t value) { return mWriter.Int64(value); }
    bool Uint64(uint64_t value) { return mWriter.Uint64(value); }
    bool Double(double value) { return mWriter.Double(value); }
    bool RawNumber(const Ch* text, rapidjson::SizeType length, bool copy) {
        return mWriter.RawNumber(text, length, copy);
    }
    bool String(const Ch* text, rapidjson::SizeType length, bool copy) {
        if (isWellFormed(text, length)) {
            return mWriter.String(text, length, copy);
        }
        const std::string fixed = repaired(text, length);
        return mWriter.String(fixed.data(), static_cast<rapidjson::SizeType>(fixed.size()), true);
    }
    bool StartObject() { return mWriter.StartObject(); }
    bool Key(const Ch* text, rapidjson::SizeType length, bool copy) {
        if (isWellFormed(text, length)) {
            return mWriter.Key(text, length, copy);
        }
        const std::string fixed = repaired(text, length);
        return mWriter.Key(fixed.data(), static_cast<rapidjson::SizeType>(fixed.size()), true);
    }
    bool EndObject(rapidjson::SizeType count) { return mWriter.EndObject(count); }
    bool StartArray() { return mWriter.StartArray(); }
    bool EndArray(rapidjson::SizeType count) { return mWriter.EndArray(count); }

private:
    Writer& mWriter;
};

// The value when it passes the type test, else the fallback.
template <typename T, typename Test, typename Get> T typedOr(const Json::Value& value, Test test, Get get, T fallback) {
    return (value.*test)() ? static_cast<T>((value.*get)()) : fallback;
}

bool inFloatRange(double value) {
    return value >= -std::numeric_limits<float>::max() && value <= std::numeric_limits<float>::max();
}

} // namespace

Json::Json() : mDocument(nullptr, kParseStackCapacity) {
    mDocument.SetObject();
}

Json::~Json() = default;

const Json::Value& Json::nullValue() {
    static const Value null;
    return null;
}

int Json::parse(const char* text) {
    if (text == nullptr || *text == '\0') {
        return eErrorCodeInvalid;
    }
    mScratch.SetNull();
    // A fresh document brings a fresh memory pool, so parsing again does not keep the old texts alive.
    rapidjson::Document parsed(nullptr, kParseStackCapacity);
    const bool shallow = nestsWithin(text, kMaxDepth);
    if (shallow) {
        parsed.Parse<rapidjson::kParseIterativeFlag>(text);
    }
    if (!shallow || parsed.HasParseError() || !parsed.IsObject() || !allNumbersFinite(parsed)) {
        mDocument.SetObject();
        return eErrorCodeInvalid;
    }
    mDocument.Swap(parsed);
    return eErrorCodeSuccess;
}

const char* Json::toString() {
    mText.Clear();
    rapidjson::Writer<rapidjson::StringBuffer> writer(mText);
    WellFormedTexts<rapidjson::Writer<rapidjson::StringBuffer>> texts(writer);
    mDocument.Accept(texts);
    return mText.GetString();
}

int Json::depth(const Value& value) {
    int deepest = 0;
    if (value.IsArray()) {
        for (const auto& element : value.GetArray()) {
            deepest = std::max(deepest, depth(element));
        }
    } else if (value.IsObject()) {
        for (const auto& member : value.GetObject()) {
            deepest = std::max(deepest, depth(member.value));
        }
    } else {
        return 0;
    }
    return deepest + 1;
}

bool Json::hasMember(const char* name) const {
    return hasMember(mDocument, name);
}

bool Json::hasMember(const Value& object, const char* name) const {
    return name != nullptr && *name != '\0' && object.IsObject() && object.FindMember(name) != object.MemberEnd();
}

const Json::Value& Json::getMember(const char* name) const {
    return getMember(mDocument, name);
}

const Json::Value& Json::getMember(const Value& object, const char* name) const {
    if (name == nullptr || *name == '\0' || !object.IsObject()) {
        return nullValue();
    }
    const auto member = object.FindMember(name);
    return member == object.MemberEnd() ? nullValue() : member->value;
}

bool Json::isFloat(const Value& value) {
    return value.IsDouble() && inFloatRange(value.GetDouble());
}

bool Json::getBool(const char* name, bool fallback) const {
    return getBool(mDocument, name, fallback);
}

bool Json::getBool(const Value& object, const char* name, bool fallback) const {
    return typedOr(getMember(object, name), &Value::IsBool, &Value::GetBool, fallback);
}

int32_t Json::getInt(const char* name, int32_t fallback) const {
    return getInt(mDocument, name, fallback);
}

int32_t Json::getInt(const Value& object, const char* name, int32_t fallback) const {
    return typedOr(getMember(object, name), &Value::IsInt, &Value::GetInt, fallback);
}

uint32_t Json::getUint(const char* name, uint32_t fallback) const {
    return getUint(mDocument, name, fallback);
}

uint32_t Json::getUint(const Value& object, const char* name, uint32_t fallback) const {
    return typedOr(getMember(object, name), &Value::IsUint, &Value::GetUint, fallback);
}

int64_t Json::getInt64(const char* name, int64_t fallback) const {
    return getInt64(mDocument, name, fallback);
}

int64_t Json::getInt64(const Value& object, const char* name, int64_t fallback) const {
    return typedOr(getMember(object, name), &Value::IsInt64, &Value::GetInt64, fallback);
}

uint64_t Json::getUint64(const char* name, uint64_t fallback) const {
    return getUint64(mDocument, name, fallback);
}

uint64_t Json::getUint64(const Value& object, const char* name, uint64_t fallback) const {
    return typedOr(getMember(object, name), &Value::IsUint64, &Value::GetUint64, fallback);
}

float Json::getFloat(const char* name, float fallback) const {
    return getFloat(mDocument, name, fallback);
}

float Json::getFloat(const Value& object, const char* name, float fallback) const {
    const Value& value = getMember(object, name);
    return isFloat(value) ? static_cast<float>(value.GetDouble()) : fallback;
}

double Json::getDouble(const char* name, double fallback) const {
    return getDouble(mDocument, name, fallback);
}

double Json::getDouble(const Value& object, const char* name, double fallback) const {
    return typedOr(getMember(object, name), &Value::IsDouble, &Value::GetDouble, fallback);
}

const char* Json::getString(const char* name, const char* fallback) const {
    return getString(mDocument, name, fallback);
}

const char* Json::getString(const Value& object, const char* name, const char* fallback) const {
    return typedOr(getMember(object, name), &Value::IsString, &Value::GetString, fallback);
}

Json::Value& Json::scratch() {
    mScratch.SetNull();
    return mScratch;
}

Json::Value& Json::set(Value& object, const char* name, Value&& value) {
    if (!object.IsObject() || name == nullptr) {
        return scratch();
    }
    // RapidJSON's non-const member iterators compare ambiguously under C++20, so the lookup goes through a const
    // view of the object, which is ours to change.
    const Value& view = object;
    const auto member = view.FindMember(name);
    if (member != view.MemberEnd()) {
        Value& existing = const_cast<Value&>(member->value);
        existing = value;
        return existing;
    }
    Value key(name, mDocument.GetAllocator());
    object.AddMember(key, value, mDocument.GetAllocator());
    return (object.MemberEnd() - 1)->value;
}

Json::Value& Json::setBool(const char* name, bool value) {
    return setBool(mDocument, name, value);
}
Json::Value& Json::setInt(const char* name, int32_t value) {
    return setInt(mDocument, name, value);
}
Json::Value& Json::setUint(const char* name, uint32_t value) {
    return setUint(mDocument, name, value);
}
Json::Value& Json::setInt64(const char* name, int64_t value) {
    return setInt64(mDocument, name, value);
}
Json::Value& Json::setUint64(const char* name, uint64_t value) {
    return setUint64(mDocument, name, value);
}
Json::Value& Json::setFloat(const char* name, float value) {
    return setFloat(mDocument, name, value);
}
Json::Value& Json::setDouble(const char* name, double value) {
    return setDouble(mDocument, name, value);
}
Json::Value& Json::setString(const char* name, const char* value) {
    return setString(mDocument, name, value);
}
Json::Value& Json::setObject(const char* name) {
    return setObject(mDocument, name);
}
Json::Value& Json::setArray(const char* name) {
    return setArray(mDocument, name);
}

Json::Value& Json::setBool(Value& object, const char* name, bool value) {
    return set(object, name, Value(value));
}

Json::Value& Json::setInt(Value& object, const char* name, int32_t value) {
    return set(object, name, Value(value));
}

Json::Value& Json::setUint(Value& object, const char* name, uint32_t value) {
    return set(object, name, Value(value));
}

Json::Value& Json::setInt64(Value& object, const char* name, int64_t value) {
    return set(object, name, Value(value));
}

Json::Value& Json::setUint64(Value& object, const char* name, uint64_t value) {
    return set(object, name, Value(value));
}

Json::Value& Json::setFloat(Value& object, const char* name, float value) {
    return set(object, name, number(value));
}

Json::Value& Json::setDouble(Value& object, const char* name, double value) {
    return set(object, name, number(value));
}

Json::Value& Json::setString(Value& object, const char* name, const char* value) {
    return set(object, name, Value(value != nullptr ? value : "", mDocument.GetAllocator()));
}

Json::Value& Json::setObject(Value& object, const char* name) {
    return set(object, name, Value(rapidjson::kObjectType));
}

Json::Value& Json::setArray(Value& object, const char* name) {
    return set(object, name, Value(rapidjson::kArrayType));
}

Json::Value& Json::push(Value& array, Value&& value) {
    if (!array.IsArray()) {
        return scratch();
    }
    array.PushBack(value, mDocument.GetAllocator());
    return array[array.Size() - 1];
}

// The scalar pushes hand back the array, so that calls can be chained.
Json::Value& Json::pushInto(Value& array, Value&& value) {
    push(array, std::move(value));
    return array;
}

Json::Value& Json::pushBool(Value& array, bool value) {
    return pushInto(array, Value(value));
}

Json::Value& Json::pushInt(Value& array, int32_t value) {
    return pushInto(array, Value(value));
}

Json::Value& Json::pushUint(Value& array, uint32_t value) {
    return pushInto(array, Value(value));
}

Json::Value& Json::pushInt64(Value& array, int64_t value) {
    return pushInto(array, Value(value));
}

Json::Value& Json::pushUint64(Value& array, uint64_t value) {
    return pushInto(array, Value(value));
}

Json::Value& Json::pushFloat(Value& array, float value) {
    return pushInto(array, number(value));
}

Json::Value& Json::pushDouble(Value& array, double value) {
    return pushInto(array, number(value));
}

Json::Value& Json::pushString(Value& array, const char* value) {
    return pushInto(array, Value(value != nullptr ? value : "", mDocument.GetAllocator()));
}

Json::Value& Json::pushObject(Value& array) {
    return push(array, Value(rapidjson::kObjectType));
}

Json::Value& Json::pushArray(Value& array) {
    return push(array, Value(rapidjson::kArrayType));
}

bool Json::removeMember(const char* name) {
    return removeMember(mDocument, name);
}

bool Json::removeMember(Value& object, const char* name) {
    if (!hasMember(object, name)) {
        return false;
    }
    object.RemoveMember(object.FindMember(name));
    return true;
}

void Json::removeAllMembers() {
    removeAllMembers(mDocument);
}

void Json::removeAllMembers(Value& object) {
    if (object.IsObject()) {
        object.RemoveAllMembers();
    }
}

int Json::size(const Value& array) {
    return array.IsArray() ? static_cast<int>(array.Size()) : 0;
}

const Json::Value& Json::at(const Value& array, int index) {
    if (index < 0 || index >= size(array)) {
        return nullValue();
    }
    return array[static_cast<rapidjson::SizeType>(index)];
}

Json::Value& Json::makeBool(Value& value, bool content) {
    return value.SetBool(content);
}
Json::Value& Json::makeInt(Value& value, int32_t content) {
    return value.SetInt(content);
}
Json::Value& Json::makeUint(Value& value, uint32_t content) {
    return value.SetUint(content);
}
Json::Value& Json::makeInt64(Value& value, int64_t content) {
    return value.SetInt64(content);
}
Json::Value& Json::makeUint64(Value& value, uint64_t content) {
    return value.SetUint64(content);
}

Json::Value& Json::makeFloat(Value& value, float content) {
    value = number(content);
    return value;
}

Json::Value& Json::makeDouble(Value& value, double content) {
    value = number(content);
    return value;
}

Json::Value& Json::makeString(Value& value, const char* content) {
    return value.SetString(content != nullptr ? content : "", mDocument.GetAllocator());
}

Json::Value& Json::makeObject(Value& value) {
    return value.SetObject();
}
Json::Value& Json::makeArray(Value& value) {
    return value.SetArray();
}

Json::Value::ValueIterator Json::erase(Value& array, int index) {
    if (index < 0 || index >= size(array)) {
        return nullptr;
    }
    return array.Erase(array.Begin() + index);
}

void Json::clear(Value& array) {
    if (array.IsArray()) {
        array.Clear();
    }
}

} // namespace PLX

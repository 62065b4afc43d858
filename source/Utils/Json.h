#pragma once

#include "source/Utils/RapidJson.h"

#include <cstdint>

namespace PLX {

// One object-rooted JSON document. Values live in the document and are reached by reference: they stay valid
// until the next parse, until the member holding them is removed or replaced, or until the wrapper is destroyed.
// Number classes follow RapidJSON: a number is Int when it fits int32, Uint when it fits uint32, Int64 and
// Uint64 likewise (one number can be several), Double only when written with a fraction or exponent.
//
// Operations that need an object or an array change nothing when given another kind of value; those that return
// a value then return a detached scratch value, so a misuse never stops the program. Not shared between threads.
class Json {
public:
    using Value = rapidjson::Value;

    // Texts nested deeper than this are refused, so that walking a parsed document (writing it, reading it
    // recursively) stays shallow whatever a peer sends. Messages of the protocol nest a handful of levels.
    static constexpr int kMaxDepth = 64;

    Json();
    ~Json();
    Json(const Json&) = delete;
    Json& operator=(const Json&) = delete;

    // Stands in for every absent member; never changed.
    static const Value& nullValue();

    // 0, or eErrorCodeInvalid when the text is missing or empty (the document stays as it was), is not valid
    // JSON, nests deeper than kMaxDepth, or its top value is not an object (the root then becomes an empty
    // object). Parsed with RapidJSON's iterative parser, so depth never costs call stack.
    int parse(const char* text);

    // The whole document as compact JSON, valid until the next call or the wrapper's destruction. Texts are
    // written as well-formed UTF-8: each ill-formed part of a text (which parse and the setters let through) is
    // written as U+FFFD, so the result is always valid JSON.
    const char* toString();

    // How deeply the value nests containers: 0 for a scalar, 1 for an object or array of scalars.
    static int depth(const Value& value);

    bool hasMember(const char* name) const;
    bool hasMember(const Value& object, const char* name) const;
    const Value& getMember(const char* name) const;
    const Value& getMember(const Value& object, const char* name) const;

    static bool isNull(const Value& value) { return value.IsNull(); }
    static bool isBool(const Value& value) { return value.IsBool(); }
    static bool isNumber(const Value& value) { return value.IsNumber(); }
    static bool isInt(const Value& value) { return value.IsInt(); }
    static bool isUint(const Value& value) { return value.IsUint(); }
    static bool isInt64(const Value& value) { return value.IsInt64(); }
    static bool isUint64(const Value& value) { return value.IsUint64(); }
    static bool isFloat(const Value& value); // a Double within the float range
    static bool isDouble(const Value& value) { return value.IsDouble(); }
    static bool isString(const Value& value) { return value.IsString(); }
    static bool isArray(const Value& value) { return value.IsArray(); }
    static bool isObject(const Value& value) { return value.IsObject(); }

    // The member's value when it passes the matching type test, else the default. getString points into the
    // document.
    bool getBool(const char* name, bool fallback) const;
    bool getBool(const Value& object, const char* name, bool fallback) const;
    int32_t getInt(const char* name, int32_t fallback) const;
    int32_t getInt(const Value& object, const char* name, int32_t fallback) const;
    uint32_t getUint(const char* name, uint32_t fallback) const;
    uint32_t getUint(const Value& object, const char* name, uint32_t fallback) const;
    int64_t getInt64(const char* name, int64_t fallback) const;
    int64_t getInt64(const Value& object, const char* name, int64_t fallback) const;
    uint64_t getUint64(const char* name, uint64_t fallback) const;
    uint64_t getUint64(const Value& object, const char* name, uint64_t fallback) const;
    float getFloat(const char* name, float fallback) const;
    float getFloat(const Value& object, const char* name, float fallback) const;
    double getDouble(const char* name, double fallback) const;
    double getDouble(const Value& object, const char* name, double fallback) const;
    const char* getString(const char* name, const char* fallback) const;
    const char* getString(const Value& object, const char* name, const char* fallback) const;

    // Setters replace an existing member's value in place, or add the member at the end of the object. Names
    // and texts are copied into the document. A double that is not finite is stored as null, since JSON has no
    // form for it. setObject and setArray return the new empty value for filling; the others the changed value.
    Value& setBool(const char* name, bool value);
    Value& setInt(const char* name, int32_t value);
    Value& setUint(const char* name, uint32_t value);
    Value& setInt64(const char* name, int64_t value);
    Value& setUint64(const char* name, uint64_t value);
    Value& setFloat(const char* name, float value);
    Value& setDouble(const char* name, double value);
    Value& setString(const char* name, const char* value);
    Value& setObject(const char* name);
    Value& setArray(const char* name);
    Value& setBool(Value& object, const char* name, bool value);
    Value& setInt(Value& object, const char* name, int32_t value);
    Value& setUint(Value& object, const char* name, uint32_t value);
    Value& setInt64(Value& object, const char* name, int64_t value);
    Value& setUint64(Value& object, const char* name, uint64_t value);
    Value& setFloat(Value& object, const char* name, float value);
    Value& setDouble(Value& object, const char* name, double value);
    Value& setString(Value& object, const char* name, const char* value);
    Value& setObject(Value& object, const char* name);
    Value& setArray(Value& object, const char* name);

    // Append one element; pushObject and pushArray return the new element, the others the array.
    Value& pushBool(Value& array, bool value);
    Value& pushInt(Value& array, int32_t value);
    Value& pushUint(Value& array, uint32_t value);
    Value& pushInt64(Value& array, int64_t value);
    Value& pushUint64(Value& array, uint64_t value);
    Value& pushFloat(Value& array, float value);
    Value& pushDouble(Value& array, double value);
    Value& pushString(Value& array, const char* value);
    Value& pushObject(Value& array);
    Value& pushArray(Value& array);

    // Whether the member was there. The object's last member takes the removed member's place.
    bool removeMember(const char* name);
    bool removeMember(Value& object, const char* name);
    void removeAllMembers();
    void removeAllMembers(Value& object);

    // Element count of an array (0 for any other value); the element at an index, or nullValue past the end.
    static int size(const Value& array);
    static const Value& at(const Value& array, int index);

    // Replace a value's content.
    Value& makeBool(Value& value, bool content);
    Value& makeInt(Value& value, int32_t content);
    Value& makeUint(Value& value, uint32_t content);
    Value& makeInt64(Value& value, int64_t content);
    Value& makeUint64(Value& value, uint64_t content);
    Value& makeFloat(Value& value, float content);
    Value& makeDouble(Value& value, double content);
    Value& makeString(Value& value, const char* content);
    Value& makeObject(Value& value);
    Value& makeArray(Value& value);

    // Removes the element at index, the following ones moving up; returns the position after it. An index at or
    // past the end (or a value that is no array) removes nothing and returns nullptr.
    Value::ValueIterator erase(Value& array, int index);
    void clear(Value& array);

    const Value& root() const { return mDocument; }

private:
    Value& set(Value& object, const char* name, Value&& value);
    Value& push(Value& array, Value&& value);
    Value& pushInto(Value& array, Value&& value);
    Value& scratch();

    rapidjson::Document mDocument;
    rapidjson::StringBuffer mText;
    Value mScratch;
};

} // namespace PLX

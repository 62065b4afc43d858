#pragma once

#include "source/Utils/Json.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace PLX {

// Reads the members of one PARAMS or RESULT object into a record's fields. A member that is present, of the
// expected JSON type and within range is stored; anything else leaves the field as it was. Reading goes on after
// a failed member, so every readable field is filled, and result() reports whether every required one was.
// Type tests are strict: an i32 member must be an integer that fits int32, a u32 one that fits uint32 (so -1 or
// a fraction does not), a u64 one a non-negative integer that fits 64 bits.
class RpcReader {
public:
    enum Presence { kRequired, kOptional };

    // A value that is not an object has no members, so every required key counts as missing.
    explicit RpcReader(const Json::Value& object);

    bool u32(const char* key, uint32_t* field, Presence presence = kRequired);
    bool i32(const char* key, int32_t* field, Presence presence = kRequired);
    bool i32(const char* key, int32_t* field, int32_t minimum, int32_t maximum, Presence presence = kRequired);
    bool u64(const char* key, uint64_t* field, Presence presence = kRequired);
    // JSON true or false, stored as 1 or 0.
    bool flag(const char* key, uint8_t* field, Presence presence = kRequired);

    // A JSON string copied into the field and ended with a NUL inside it; a longer text is cut at the last whole
    // UTF-8 character that fits. With nonEmpty the empty string counts as missing.
    template <size_t N> bool text(const char* key, char (&field)[N], Presence presence, bool nonEmpty) {
        return copyText(key, field, N, presence, nonEmpty);
    }
    // A JSON string copied whole.
    bool text(const char* key, std::string* field, Presence presence = kRequired);
    // A JSON string holding Base64, decoded into the zeroed field with one byte kept for the NUL; a longer text is
    // cut at the last whole UTF-8 character that fits. A text that does not decode leaves the field empty without
    // failing the read.
    template <size_t N> bool base64Text(const char* key, char (&field)[N], Presence presence, bool nonEmpty) {
        return decodeText(key, field, N, presence, nonEmpty);
    }
    // A JSON string holding Base64, decoded into the zeroed byte field; the decoder's result (the byte count, or
    // its negative code) goes to length.
    bool base64Bytes(const char* key, uint8_t* field, int size, int32_t* length, Presence presence = kRequired);

    // The member, or nullptr when absent.
    const Json::Value* member(const char* key) const;

    void fail() { mValid = false; }
    int result() const;

private:
    bool done(bool stored, Presence presence);
    const Json::Value* string(const char* key, bool nonEmpty) const;
    bool copyText(const char* key, char* field, size_t size, Presence presence, bool nonEmpty);
    bool decodeText(const char* key, char* field, size_t size, Presence presence, bool nonEmpty);

    const Json::Value& mObject;
    bool mValid = true;
};

} // namespace PLX

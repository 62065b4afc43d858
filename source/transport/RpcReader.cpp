#include "source/transport/RpcReader.h"

#include "source/Utils/Base64.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/PeerText.h"

#include <cstring>
#include <string_view>
#include <vector>

namespace PLX {

namespace {

bool isContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

RpcReader::RpcReader(const Json::Value& object) : mObject(object) {}

const Json::Value* RpcReader::member(const char* key) const {
    if (!mObject.IsObject()) {
        return nullptr;
    }
    const auto found = mObject.FindMember(key);
    return found == mObject.MemberEnd() ? nullptr : &found->value;
}

bool RpcReader::done(bool stored, Presence presence) {
    if (!stored && presence == kRequired) {
        mValid = false;
    }
    return stored;
}

bool RpcReader::u32(const char* key, uint32_t* field, Presence presence) {
    const Json::Value* value = member(key);
    const bool valid = value != nullptr && value->IsUint();
    if (valid) {
        *field = value->GetUint();
    }
    return done(valid, presence);
}

bool RpcReader::i32(const char* key, int32_t* field, Presence presence) {
    const Json::Value* value = member(key);
    const bool valid = value != nullptr && value->IsInt();
    if (valid) {
        *field = value->GetInt();
    }
    return done(valid, presence);
}

bool RpcReader::i32(const char* key, int32_t* field, int32_t minimum, int32_t maximum, Presence presence) {
    const Json::Value* value = member(key);
    const bool valid = value != nullptr && value->IsInt() && value->GetInt() >= minimum && value->GetInt() <= maximum;
    if (valid) {
        *field = value->GetInt();
    }
    return done(valid, presence);
}

bool RpcReader::u64(const char* key, uint64_t* field, Presence presence) {
    const Json::Value* value = member(key);
    const bool valid = value != nullptr && value->IsUint64();
    if (valid) {
        *field = value->GetUint64();
    }
    return done(valid, presence);
}

bool RpcReader::flag(const char* key, uint8_t* field, Presence presence) {
    const Json::Value* value = member(key);
    const bool valid = value != nullptr && value->IsBool();
    if (valid) {
        *field = value->GetBool() ? 1 : 0;
    }
    return done(valid, presence);
}

const Json::Value* RpcReader::string(const char* key, bool nonEmpty) const {
    const Json::Value* value = member(key);
    if (value == nullptr || !value->IsString() || (nonEmpty && value->GetStringLength() == 0)) {
        return nullptr;
    }
    return value;
}

bool RpcReader::copyText(const char* key, char* field, size_t size, Presence presence, bool nonEmpty) {
    const Json::Value* value = string(key, nonEmpty);
    if (value == nullptr) {
        return done(false, presence);
    }
    size_t length = value->GetStringLength();
    if (length > size - 1) {
        length = size - 1;
        while (length > 0 && isContinuationByte(value->GetString()[length])) {
            --length;
        }
    }
    std::memcpy(field, value->GetString(), length);
    field[length] = '\0';
    return done(true, presence);
}

bool RpcReader::text(const char* key, std::string* field, Presence presence) {
    const Json::Value* value = string(key, false);
    if (value != nullptr) {
        field->assign(value->GetString(), value->GetStringLength());
    }
    return done(value != nullptr, presence);
}

bool RpcReader::decodeText(const char* key, char* field, size_t size, Presence presence, bool nonEmpty) {
    const Json::Value* value = string(key, nonEmpty);
    if (value == nullptr) {
        return done(false, presence);
    }
    std::memset(field, 0, size);
    // Decoded whole and then cut at a character boundary, as text() cuts: a text longer than the field is kept in
    // part rather than lost.
    const auto length = static_cast<int>(value->GetStringLength());
    std::vector<uint8_t> decoded(static_cast<std::size_t>(length / 4 * 3 + 3));
    const int count = base64Decode(value->GetString(), length, decoded.data(), static_cast<int>(decoded.size()));
    if (count > 0) {
        const std::string_view text(
            reinterpret_cast<const char*>(decoded.data()),
            strnlen(reinterpret_cast<const char*>(decoded.data()), static_cast<std::size_t>(count)));
        std::memcpy(field, text.data(), utf8Prefix(text, size - 1));
    }
    return done(true, presence);
}

bool RpcReader::base64Bytes(const char* key, uint8_t* field, int size, int32_t* length, Presence presence) {
    const Json::Value* value = string(key, false);
    if (value == nullptr) {
        return done(false, presence);
    }
    std::memset(field, 0, static_cast<size_t>(size));
    *length = base64Decode(value->GetString(), static_cast<int>(value->GetStringLength()), field, size);
    return done(true, presence);
}

int RpcReader::result() const {
    return mValid ? eErrorCodeSuccess : eErrorCodeInvalid;
}

} // namespace PLX

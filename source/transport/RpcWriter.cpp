#include "source/transport/RpcWriter.h"

#include "source/Utils/Base64.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/JsonMessage.h"
#include "source/transport/RpcMethod.h"

namespace PLX {

namespace {

// Both bytes at the end stay unused, as every message buffer of the protocol allows.
constexpr int kReservedBytes = 2;

int textLimit(char* buffer, int capacity) {
    return buffer == nullptr || capacity < kReservedBytes ? 0 : capacity - kReservedBytes;
}

} // namespace

RpcWriter::RpcWriter(char* buffer, int capacity)
    : mBuffer(buffer), mCapacity(capacity), mStream(buffer, textLimit(buffer, capacity)), mWriter(mStream) {
    if (buffer == nullptr || capacity <= 0) {
        mFailed = true;
    }
    mWriter.StartObject();
}

void RpcWriter::notification(int method) {
    const char* name = rpcMethodName(method);
    if (name == nullptr) {
        fail();
        return;
    }
    key(kJsonKeyMethod);
    check(mWriter.String(name));
}

void RpcWriter::request(int method, int id) {
    // A request numbered -1 would read as malformed at the peer.
    if (id == -1) {
        fail();
    }
    notification(method);
    i32(kJsonKeyId, id);
}

void RpcWriter::response(int id) {
    i32(kJsonKeyId, id);
}

void RpcWriter::beginObject(const char* name) {
    key(name);
    check(mWriter.StartObject());
    ++mDepth;
}

void RpcWriter::endObject() {
    check(mWriter.EndObject());
    --mDepth;
}

void RpcWriter::u32(const char* name, uint32_t value) {
    key(name);
    check(mWriter.Uint(value));
}

void RpcWriter::i32(const char* name, int32_t value) {
    key(name);
    check(mWriter.Int(value));
}

void RpcWriter::u64(const char* name, uint64_t value) {
    key(name);
    check(mWriter.Uint64(value));
}

void RpcWriter::boolean(const char* name, bool value) {
    key(name);
    check(mWriter.Bool(value));
}

void RpcWriter::text(const char* name, const char* value, size_t length) {
    key(name);
    if (value == nullptr) {
        value = "";
        length = 0;
    }
    check(mWriter.String(value, static_cast<rapidjson::SizeType>(length)));
}

void RpcWriter::base64(const char* name, const uint8_t* data, int length) {
    char encoded[kMaxBase64Length + 1];
    int written = base64Encode(data, length, encoded, kMaxBase64Length);
    if (written < 0) {
        written = 0;
    }
    text(name, encoded, static_cast<size_t>(written));
}

void RpcWriter::jsonObject(const char* name, const char* json) {
    Json parsed;
    key(name);
    // Written here, the object sits mDepth levels deeper than in its own text: the receiver's parser applies its
    // depth limit to the whole message, so a message it would refuse is not built.
    if (json == nullptr || parsed.parse(json) != eErrorCodeSuccess ||
        mDepth + Json::depth(parsed.root()) > Json::kMaxDepth) {
        fail();
        check(mWriter.Null()); // keeps the writer's nesting whole; the message is refused anyway
        return;
    }
    check(parsed.root().Accept(mWriter));
}

void RpcWriter::key(const char* name) {
    check(mWriter.Key(name));
}

void RpcWriter::check(bool written) {
    if (!written) {
        mFailed = true;
    }
}

int RpcWriter::finish() {
    check(mWriter.EndObject());
    int result = mStream.length();
    if (mFailed || !mWriter.IsComplete()) {
        result = eErrorCodeInvalid;
    } else if (mStream.overflow()) {
        result = eErrorCodeNoBuffers;
    }
    if (mBuffer != nullptr && mCapacity > 0) {
        mBuffer[result < 0 ? 0 : result] = '\0';
    }
    return result;
}

int refuseMessage(char* buffer, int capacity) {
    if (buffer != nullptr && capacity > 0) {
        buffer[0] = '\0';
    }
    return eErrorCodeInvalid;
}

int writeJsonText(const Json::Value& value, char* output, int capacity) {
    if (output == nullptr || capacity <= 0) {
        return eErrorCodeInvalid;
    }
    BoundedTextStream stream(output, capacity - 1);
    BoundedJsonWriter writer(stream);
    int result;
    if (!value.Accept(writer)) {
        result = eErrorCodeInvalid;
    } else if (stream.overflow()) {
        result = eErrorCodeNoBuffers;
    } else {
        result = stream.length();
    }
    output[result < 0 ? 0 : result] = '\0';
    return result;
}

} // namespace PLX

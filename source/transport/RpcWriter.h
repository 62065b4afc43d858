#pragma once

#include "source/Utils/Json.h"
#include "source/Utils/RapidJson.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace PLX {

// RapidJSON output stream over a caller's character buffer: keeps at most limit characters and notes whether
// more were offered, so a text that does not fit is refused whole instead of being cut into invalid JSON.
class BoundedTextStream {
public:
    using Ch = char;

    BoundedTextStream(char* buffer, int limit) : mBuffer(buffer), mLimit(limit) {}

    void Put(char c) {
        if (mLength < mLimit) {
            mBuffer[mLength++] = c;
        } else {
            mOverflow = true;
        }
    }
    void Flush() {}

    int length() const { return mLength; }
    bool overflow() const { return mOverflow; }

private:
    char* mBuffer;
    int mLimit;
    int mLength = 0;
    bool mOverflow = false;
};

// Texts are checked to be UTF-8 as they are written, so every built message is valid JSON whatever a text holds.
using BoundedJsonWriter = rapidjson::Writer<BoundedTextStream, rapidjson::UTF8<>, rapidjson::UTF8<>,
                                            rapidjson::CrtAllocator, rapidjson::kWriteValidateEncodingFlag>;

// Writes one command message, members in the order of the calls, into a caller's buffer. Every text goes through
// the escaping writer; a caller's JSON text is parsed and written again, never copied in raw. The first failure
// sticks, and finish reports it with nothing left in the buffer.
class RpcWriter {
public:
    // The text may use capacity - 2 characters: the messages' buffers keep their last two bytes free.
    RpcWriter(char* buffer, int capacity);
    RpcWriter(const RpcWriter&) = delete;
    RpcWriter& operator=(const RpcWriter&) = delete;

    // The envelope's opening members: {"METHOD":name, then "ID":id for a request; {"ID":id for a response.
    void notification(int method);
    void request(int method, int id);
    void response(int id);

    // An object member ("PARAMS", "RESULT", "ERROR"), closed by endObject.
    void beginObject(const char* key);
    void endObject();

    void u32(const char* key, uint32_t value);
    void i32(const char* key, int32_t value);
    void u64(const char* key, uint64_t value);
    void boolean(const char* key, bool value);
    void text(const char* key, const char* text, size_t length);
    template <size_t N> void text(const char* key, const char (&field)[N]) { text(key, field, strnlen(field, N - 1)); }
    // Standard Base64 of the bytes; an empty text when there are none or their Base64 form would be longer than
    // kMaxBase64Length.
    void base64(const char* key, const uint8_t* data, int length);
    template <size_t N> void base64Text(const char* key, const char (&field)[N]) {
        base64(key, reinterpret_cast<const uint8_t*>(field), static_cast<int>(strnlen(field, N - 1)));
    }
    // A JSON text that must hold one object; anything else, or an object that would nest the message deeper than
    // a receiver parses (Json::kMaxDepth), fails the message with eErrorCodeInvalid.
    void jsonObject(const char* key, const char* json);

    void fail() { mFailed = true; }

    // Closes the message. The text's length; or eErrorCodeInvalid (missing buffer, unknown method, a text that is
    // not UTF-8, a JSON text that is not an object) or eErrorCodeNoBuffers (too long), with an empty text left
    // behind whenever the buffer has room for it.
    int finish();

    // Room for the Base64 form of any 255-byte text.
    static constexpr int kMaxBase64Length = 357;

private:
    void key(const char* name);
    void check(bool written);

    char* mBuffer;
    int mCapacity;
    BoundedTextStream mStream;
    BoundedJsonWriter mWriter;
    bool mFailed = false;
    // Open objects, the message's own included.
    int mDepth = 1;
};

// Leaves an empty text (when the buffer has room for it) and returns eErrorCodeInvalid: what a builder does when
// its record is missing.
int refuseMessage(char* buffer, int capacity);

// The value as compact JSON text into output, with its terminating NUL, in at most capacity bytes. The text's
// length; eErrorCodeNoBuffers when it does not fit and eErrorCodeInvalid when a text in it is not UTF-8 or the
// arguments are missing, with output left empty in both cases (when capacity > 0).
int writeJsonText(const Json::Value& value, char* output, int capacity);

} // namespace PLX

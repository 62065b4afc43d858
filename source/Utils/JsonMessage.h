#pragma once

#include "source/Utils/Json.h"

#include <memory>

namespace PLX {

// Member names of a JSON-RPC command message.
constexpr const char* kJsonKeyMethod = "METHOD";
constexpr const char* kJsonKeyParams = "PARAMS";
constexpr const char* kJsonKeyId = "ID";
constexpr const char* kJsonKeyResult = "RESULT";
constexpr const char* kJsonKeyError = "ERROR";
constexpr const char* kJsonKeyCode = "CODE";
constexpr const char* kJsonKeyMessage = "MESSAGE";

// One JSON-RPC command message and its classification: request, response, error response or notification. The
// command channel parses every received text into one; the codec readers then take PARAMS or RESULT from it.
// Method and error message point into the document: valid until the next parse, make or reset. A message
// belongs to one thread at a time.
class JsonMessage {
public:
    enum Type {
        eTypeNone = 0,
        eTypeRequest = 1,
        eTypeResponse = 2,
        eTypeError = 3,
        eTypeNotification = 4,
    };

    // Refused texts go to the fault line cut to about this many characters, control characters escaped.
    static constexpr size_t kMaxLoggedTextLength = 512;

    JsonMessage();
    ~JsonMessage();
    JsonMessage(const JsonMessage&) = delete;
    JsonMessage& operator=(const JsonMessage&) = delete;

    // An attached text and data block that the owner keeps with the message; the message never reads or frees
    // them, and reset keeps them.
    void setText(const char* text) { mText = text; }
    const char* getText() const { return mText; }
    void setData(const void* data, int length) {
        mData = data;
        mDataLength = length;
    }
    const void* getData() const { return mData; }
    int getDataLength() const { return mDataLength; }

    int getType() const { return mType; }
    const char* getMethod() const { return mMethod; }
    int getId() const { return mId; }
    int getErrorCode() const { return mErrorCode; }
    const char* getErrorMessage() const { return mErrorMessage; }

    // 0, or eErrorCodeInvalid. A text shorter than 2 characters is refused at once and changes nothing; any
    // later refusal writes an "[E] JsonMessage" fault line and resets the message.
    int parse(const char* text);

    // Outgoing messages in this message's own document; each returns 0. Texts are copied.
    int makeRequest(const char* method, int id);
    int makeRequest(const char* method, int id, int params);
    int makeRequest(const char* method, int id, const char* params);
    int makeResponse(int id, int result);
    int makeResponse(int id, const char* result);
    // ERROR is the bare code when message is missing or empty, else an object holding CODE and MESSAGE.
    int makeError(int id, int code, const char* message);
    int makeNotification(const char* method);
    int makeNotification(const char* method, int params);
    int makeNotification(const char* method, const char* params);

    // Type none, ID -1, no method, code 0, no error message, no document.
    void reset();

    Json* getJson() { return mJson.get(); }
    // PARAMS or RESULT, or Json::nullValue when absent or without a document.
    const Json::Value& getParams() const;
    const Json::Value& getResult() const;
    // The document's compact text, or nullptr without a document.
    const char* toString();

private:
    int classify();
    int refuse(const char* text);
    Json& start(Type type);

    std::unique_ptr<Json> mJson;
    const char* mText = nullptr;
    int mType = eTypeNone;
    int mId = -1;
    const char* mMethod = nullptr;
    int mErrorCode = 0;
    const char* mErrorMessage = nullptr;
    const void* mData = nullptr;
    int mDataLength = 0;
};

} // namespace PLX

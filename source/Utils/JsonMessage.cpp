#include "source/Utils/JsonMessage.h"

#include "source/Utils/ErrorCode.h"
#include "source/Utils/FaultLog.h"

#include <cstdio>
#include <string>

namespace PLX {

namespace {

// A peer's text as it may stand in a fault line: at most maxLength characters once escaped, with control
// characters written as \xNN so that it cannot forge or break lines of the log it lands in.
std::string printable(const char* text, size_t maxLength) {
    std::string out;
    const char* p = text;
    for (; *p != '\0' && out.size() < maxLength; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof(escaped), "\\x%02X", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    if (*p != '\0') {
        out += "...";
    }
    return out;
}

int idOf(const Json& json) {
    return json.getInt(kJsonKeyId, -1);
}

} // namespace

JsonMessage::JsonMessage() = default;

JsonMessage::~JsonMessage() = default;

int JsonMessage::parse(const char* text) {
    if (text == nullptr || text[0] == '\0' || text[1] == '\0') {
        return eErrorCodeInvalid;
    }
    if (mJson) {
        reset();
    }
    mJson = std::make_unique<Json>();
    if (mJson->parse(text) != eErrorCodeSuccess || classify() != eErrorCodeSuccess) {
        return refuse(text);
    }
    return eErrorCodeSuccess;
}

int JsonMessage::classify() {
    const Json& json = *mJson;
    if (json.hasMember(kJsonKeyMethod)) {
        const Json::Value& method = json.getMember(kJsonKeyMethod);
        if (!method.IsString()) {
            return eErrorCodeInvalid;
        }
        mMethod = method.GetString();
        if (!json.hasMember(kJsonKeyId)) {
            mType = eTypeNotification;
            return eErrorCodeSuccess;
        }
        mType = eTypeRequest;
        mId = idOf(json);
        return mId == -1 ? eErrorCodeInvalid : eErrorCodeSuccess;
    }
    if (!json.hasMember(kJsonKeyId)) {
        return eErrorCodeInvalid;
    }
    mId = idOf(json);
    if (json.hasMember(kJsonKeyResult)) {
        mType = eTypeResponse;
        return eErrorCodeSuccess;
    }
    if (!json.hasMember(kJsonKeyError)) {
        return eErrorCodeInvalid;
    }
    mType = eTypeError;
    const Json::Value& error = json.getMember(kJsonKeyError);
    if (error.IsInt()) {
        mErrorCode = error.GetInt();
        return eErrorCodeSuccess;
    }
    if (!json.hasMember(error, kJsonKeyCode)) {
        return eErrorCodeInvalid;
    }
    mErrorCode = json.getInt(error, kJsonKeyCode, 0);
    if (!json.hasMember(error, kJsonKeyMessage)) {
        return eErrorCodeSuccess;
    }
    const Json::Value& message = json.getMember(error, kJsonKeyMessage);
    if (!message.IsString()) {
        return eErrorCodeInvalid;
    }
    mErrorMessage = message.GetString();
    return eErrorCodeSuccess;
}

int JsonMessage::refuse(const char* text) {
    faultLine("[E] JsonMessage: It is an invalid JSON string! (%d)\nJSON=%s\n", eErrorCodeInvalid,
              printable(text, kMaxLoggedTextLength).c_str());
    reset();
    return eErrorCodeInvalid;
}

Json& JsonMessage::start(Type type) {
    reset();
    mType = type;
    mJson = std::make_unique<Json>();
    return *mJson;
}

int JsonMessage::makeRequest(const char* method, int id) {
    Json& json = start(eTypeRequest);
    mMethod = json.setString(kJsonKeyMethod, method).GetString();
    mId = id;
    json.setInt(kJsonKeyId, id);
    return eErrorCodeSuccess;
}

int JsonMessage::makeRequest(const char* method, int id, int params) {
    makeRequest(method, id);
    mJson->setInt(kJsonKeyParams, params);
    return eErrorCodeSuccess;
}

int JsonMessage::makeRequest(const char* method, int id, const char* params) {
    makeRequest(method, id);
    mJson->setString(kJsonKeyParams, params);
    return eErrorCodeSuccess;
}

int JsonMessage::makeResponse(int id, int result) {
    Json& json = start(eTypeResponse);
    mId = id;
    json.setInt(kJsonKeyId, id);
    json.setInt(kJsonKeyResult, result);
    return eErrorCodeSuccess;
}

int JsonMessage::makeResponse(int id, const char* result) {
    Json& json = start(eTypeResponse);
    mId = id;
    json.setInt(kJsonKeyId, id);
    json.setString(kJsonKeyResult, result);
    return eErrorCodeSuccess;
}

int JsonMessage::makeError(int id, int code, const char* message) {
    Json& json = start(eTypeError);
    mErrorCode = code;
    mId = id;
    json.setInt(kJsonKeyId, id);
    if (message == nullptr || *message == '\0') {
        json.setInt(kJsonKeyError, code);
        return eErrorCodeSuccess;
    }
    Json::Value& error = json.setObject(kJsonKeyError);
    json.setInt(error, kJsonKeyCode, code);
    mErrorMessage = json.setString(error, kJsonKeyMessage, message).GetString();
    return eErrorCodeSuccess;
}

int JsonMessage::makeNotification(const char* method) {
    Json& json = start(eTypeNotification);
    mMethod = json.setString(kJsonKeyMethod, method).GetString();
    return eErrorCodeSuccess;
}

int JsonMessage::makeNotification(const char* method, int params) {
    makeNotification(method);
    mJson->setInt(kJsonKeyParams, params);
    return eErrorCodeSuccess;
}

int JsonMessage::makeNotification(const char* method, const char* params) {
    makeNotification(method);
    mJson->setString(kJsonKeyParams, params);
    return eErrorCodeSuccess;
}

void JsonMessage::reset() {
    mType = eTypeNone;
    mId = -1;
    mMethod = nullptr;
    mErrorCode = 0;
    mErrorMessage = nullptr;
    mJson.reset();
}

const Json::Value& JsonMessage::getParams() const {
    return mJson ? mJson->getMember(kJsonKeyParams) : Json::nullValue();
}

const Json::Value& JsonMessage::getResult() const {
    return mJson ? mJson->getMember(kJsonKeyResult) : Json::nullValue();
}

const char* JsonMessage::toString() {
    return mJson ? mJson->toString() : nullptr;
}

} // namespace PLX

#include "source/transport/RpcCodec.h"

#include "source/Utils/ErrorCode.h"
#include "source/transport/RpcReader.h"
#include "source/transport/RpcWriter.h"

#include <optional>

namespace PLX {

namespace {

// PARAMS of CLIENT_ID, STREAM_ID and POSITION, each when given, in that order.
int buildIdsNotification(int method, std::optional<uint32_t> clientId, std::optional<uint32_t> streamId,
                         std::optional<int32_t> position, char* buffer, int capacity) {
    RpcWriter writer(buffer, capacity);
    writer.notification(method);
    writer.beginObject(kJsonKeyParams);
    if (clientId) {
        writer.u32(kRpcKeyClientId, *clientId);
    }
    if (streamId) {
        writer.u32(kRpcKeyStreamId, *streamId);
    }
    if (position) {
        writer.i32(kRpcKeyPosition, *position);
    }
    writer.endObject();
    return writer.finish();
}

// Reads the keys whose outputs are given; all of them required.
int parseIds(const JsonMessage* message, uint32_t* clientId, uint32_t* streamId, int32_t* position) {
    if (message == nullptr) {
        return eErrorCodeInvalid;
    }
    RpcReader reader(message->getParams());
    if (clientId != nullptr) {
        reader.u32(kRpcKeyClientId, clientId);
    }
    if (streamId != nullptr) {
        reader.u32(kRpcKeyStreamId, streamId);
    }
    if (position != nullptr) {
        reader.i32(kRpcKeyPosition, position, kRpcPositionMinimum, kRpcPositionMaximum);
    }
    return reader.result();
}

} // namespace

int buildJsonParamsNotification(int method, const char* json, char* buffer, int capacity) {
    RpcWriter writer(buffer, capacity);
    writer.notification(method);
    writer.jsonObject(kJsonKeyParams, json);
    return writer.finish();
}

int buildClientStreamNotification(int method, uint32_t clientId, uint32_t streamId, char* buffer, int capacity) {
    return buildIdsNotification(method, clientId, streamId, std::nullopt, buffer, capacity);
}

int buildClientNotification(int method, uint32_t clientId, char* buffer, int capacity) {
    return buildIdsNotification(method, clientId, std::nullopt, std::nullopt, buffer, capacity);
}

int buildStreamNotification(int method, uint32_t streamId, char* buffer, int capacity) {
    return buildIdsNotification(method, std::nullopt, streamId, std::nullopt, buffer, capacity);
}

int buildClientStreamPositionNotification(int method, uint32_t clientId, uint32_t streamId, int32_t position,
                                          char* buffer, int capacity) {
    return buildIdsNotification(method, clientId, streamId, position, buffer, capacity);
}

int buildStreamPositionNotification(int method, uint32_t streamId, int32_t position, char* buffer, int capacity) {
    return buildIdsNotification(method, std::nullopt, streamId, position, buffer, capacity);
}

int buildBareNotification(int method, char* buffer, int capacity) {
    RpcWriter writer(buffer, capacity);
    writer.notification(method);
    return writer.finish();
}

int buildIntNotification(int method, int32_t value, char* buffer, int capacity) {
    RpcWriter writer(buffer, capacity);
    writer.notification(method);
    writer.i32(kJsonKeyParams, value);
    return writer.finish();
}

int buildBoolNotification(int method, bool value, char* buffer, int capacity) {
    RpcWriter writer(buffer, capacity);
    writer.notification(method);
    writer.boolean(kJsonKeyParams, value);
    return writer.finish();
}

int buildIntResult(int id, int32_t value, char* buffer, int capacity) {
    RpcWriter writer(buffer, capacity);
    writer.response(id);
    writer.i32(kJsonKeyResult, value);
    return writer.finish();
}

int parseClientStreamParams(const JsonMessage* message, uint32_t* clientId, uint32_t* streamId) {
    if (clientId == nullptr || streamId == nullptr) {
        return eErrorCodeInvalid;
    }
    return parseIds(message, clientId, streamId, nullptr);
}

int parseClientParams(const JsonMessage* message, uint32_t* clientId) {
    if (clientId == nullptr) {
        return eErrorCodeInvalid;
    }
    return parseIds(message, clientId, nullptr, nullptr);
}

int parseStreamParams(const JsonMessage* message, uint32_t* streamId) {
    if (streamId == nullptr) {
        return eErrorCodeInvalid;
    }
    return parseIds(message, nullptr, streamId, nullptr);
}

int parseClientStreamPositionParams(const JsonMessage* message, uint32_t* clientId, uint32_t* streamId,
                                    int32_t* position) {
    if (clientId == nullptr || streamId == nullptr || position == nullptr) {
        return eErrorCodeInvalid;
    }
    return parseIds(message, clientId, streamId, position);
}

int parseStreamPositionParams(const JsonMessage* message, uint32_t* streamId, int32_t* position) {
    if (streamId == nullptr || position == nullptr) {
        return eErrorCodeInvalid;
    }
    return parseIds(message, nullptr, streamId, position);
}

int32_t getIntParams(const JsonMessage* message, int32_t fallback) {
    if (message == nullptr) {
        return fallback;
    }
    const Json::Value& params = message->getParams();
    return params.IsInt() ? params.GetInt() : fallback;
}

bool getBoolParams(const JsonMessage* message) {
    return message != nullptr && message->getParams().IsTrue();
}

} // namespace PLX

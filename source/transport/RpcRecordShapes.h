#pragma once

#include "source/Utils/ErrorCode.h"
#include "source/Utils/JsonMessage.h"
#include "source/transport/RpcCodec.h"
#include "source/transport/RpcReader.h"
#include "source/transport/RpcWriter.h"

// What every record-based builder and reader of the codec does around its own members: refuse a missing record,
// open and close the envelope, and pick PARAMS or RESULT. members(writer, record) writes the members in order;
// members(reader, record) reads them.
namespace PLX {

// {"METHOD":name,"PARAMS":{members}}
template <typename Params, typename Members>
int buildParamsNotification(int method, const Params* params, char* buffer, int capacity, Members members) {
    if (params == nullptr) {
        return refuseMessage(buffer, capacity);
    }
    RpcWriter writer(buffer, capacity);
    writer.notification(method);
    writer.beginObject(kJsonKeyParams);
    members(writer, *params);
    writer.endObject();
    return writer.finish();
}

// {"METHOD":name,"ID":id,"PARAMS":{members}}
template <typename Params, typename Members>
int buildParamsRequest(int method, int id, const Params* params, char* buffer, int capacity, Members members) {
    if (params == nullptr) {
        return refuseMessage(buffer, capacity);
    }
    RpcWriter writer(buffer, capacity);
    writer.request(method, id);
    writer.beginObject(kJsonKeyParams);
    members(writer, *params);
    writer.endObject();
    return writer.finish();
}

// {"ID":id,"RESULT":{members}}
template <typename Params, typename Members>
int buildResultObject(int id, const Params* params, char* buffer, int capacity, Members members) {
    if (params == nullptr) {
        return refuseMessage(buffer, capacity);
    }
    RpcWriter writer(buffer, capacity);
    writer.response(id);
    writer.beginObject(kJsonKeyResult);
    members(writer, *params);
    writer.endObject();
    return writer.finish();
}

template <typename Params, typename Members>
int readParams(const JsonMessage* message, Params* params, Members members) {
    if (message == nullptr || params == nullptr) {
        return eErrorCodeInvalid;
    }
    RpcReader reader(message->getParams());
    members(reader, *params);
    return reader.result();
}

template <typename Params, typename Members>
int readResult(const JsonMessage* message, Params* params, Members members) {
    if (message == nullptr || params == nullptr) {
        return eErrorCodeInvalid;
    }
    RpcReader reader(message->getResult());
    members(reader, *params);
    return reader.result();
}

// The many records that hold only a stream ID, or a stream ID and a position, share the generic notifications'
// builders and readers.
template <typename Params> int buildStreamIdRecord(int method, const Params* params, char* buffer, int capacity) {
    if (params == nullptr) {
        return refuseMessage(buffer, capacity);
    }
    return buildStreamNotification(method, params->streamId, buffer, capacity);
}

template <typename Params> int parseStreamIdRecord(const JsonMessage* message, Params* params) {
    return params == nullptr ? eErrorCodeInvalid : parseStreamParams(message, &params->streamId);
}

template <typename Params> int buildStreamPositionRecord(int method, const Params* params, char* buffer, int capacity) {
    if (params == nullptr) {
        return refuseMessage(buffer, capacity);
    }
    return buildStreamPositionNotification(method, params->streamId, params->position, buffer, capacity);
}

template <typename Params> int parseStreamPositionRecord(const JsonMessage* message, Params* params) {
    return params == nullptr ? eErrorCodeInvalid
                             : parseStreamPositionParams(message, &params->streamId, &params->position);
}

} // namespace PLX

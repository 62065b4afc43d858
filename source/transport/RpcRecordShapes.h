#pragma once

#include "source/Utils/ErrorCode.h"
#include "source/Utils/JsonMessage.h"
#include "source/transport/RpcCodec.h"
#include "source/transport/RpcWriter.h"

// The many records that hold only a stream ID, or a stream ID and a position, share the generic notifications'
// builders and readers; these adapters take the record and refuse a missing one.
namespace PLX {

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

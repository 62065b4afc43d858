#include "source/transport/ControlMessages.h"

#include "source/Utils/ErrorCode.h"
#include "source/transport/RpcCodec.h"
#include "source/transport/RpcReader.h"
#include "source/transport/RpcRecordShapes.h"
#include "source/transport/RpcWriter.h"

namespace PLX {

namespace {

int buildForward(int method, const char* json, char* buffer, int capacity) {
    RpcWriter writer(buffer, capacity);
    writer.notification(method);
    writer.beginObject(kJsonKeyParams);
    writer.jsonObject(kRpcKeyForwardMessage, json);
    writer.endObject();
    return writer.finish();
}

// The members every stream record shares; the client and stream IDs are read by the caller, whose two reports
// type them differently.
void readModeratorStream(RpcReader& reader, ModeratorStream* stream) {
    reader.text(kModeratorKeyName, &stream->name, RpcReader::kOptional);
    reader.i32(kModeratorKeyState, &stream->state, RpcReader::kOptional);
    reader.i32(kModeratorKeyAudioState, &stream->audioState, RpcReader::kOptional);
    reader.i32(kModeratorKeyPosition, &stream->position, RpcReader::kOptional);
    reader.i32(kModeratorKeyAppType, &stream->appType, RpcReader::kOptional);
    reader.i32(kModeratorKeyOsType, &stream->osType, RpcReader::kOptional);
    reader.text(kModeratorKeyAppVersion, &stream->appVersion, RpcReader::kOptional);
    reader.u64(kModeratorKeyTimestamp, &stream->timestamp, RpcReader::kOptional);
}

void readSignedId(RpcReader& reader, const char* key, uint32_t* field) {
    int32_t value = 0;
    if (reader.i32(key, &value, RpcReader::kOptional)) {
        *field = static_cast<uint32_t>(value);
    }
}

} // namespace

void initReqMuteStreamParams(ReqMuteStreamParams* params) {
    *params = {};
}

void initReqUnmuteStreamParams(ReqUnmuteStreamParams* params) {
    *params = {};
}

void initReqStartStreamParams(ReqStartStreamParams* params) {
    *params = {};
}

void initReqStopStreamParams(ReqStopStreamParams* params) {
    *params = {};
}

void initReqPauseStreamParams(ReqPauseStreamParams* params) {
    *params = {};
}

void initReqResumeStreamParams(ReqResumeStreamParams* params) {
    *params = {};
}

void initReqSetStreamLayoutPositionParams(ReqSetStreamLayoutPositionParams* params) {
    *params = {};
}

int buildReqMuteStreamNotification(const ReqMuteStreamParams* params, char* buffer, int capacity) {
    return buildStreamIdRecord(eRpcMethodReqMuteStream, params, buffer, capacity);
}

int parseReqMuteStreamNotification(const JsonMessage* message, ReqMuteStreamParams* params) {
    return parseStreamIdRecord(message, params);
}

int buildReqUnmuteStreamNotification(const ReqUnmuteStreamParams* params, char* buffer, int capacity) {
    return buildStreamIdRecord(eRpcMethodReqUnmuteStream, params, buffer, capacity);
}

int parseReqUnmuteStreamNotification(const JsonMessage* message, ReqUnmuteStreamParams* params) {
    return parseStreamIdRecord(message, params);
}

int buildReqStartStreamNotification(const ReqStartStreamParams* params, char* buffer, int capacity) {
    return buildStreamPositionRecord(eRpcMethodReqStartStream, params, buffer, capacity);
}

int parseReqStartStreamNotification(const JsonMessage* message, ReqStartStreamParams* params) {
    return parseStreamPositionRecord(message, params);
}

int buildReqStopStreamNotification(const ReqStopStreamParams* params, char* buffer, int capacity) {
    return buildStreamIdRecord(eRpcMethodReqStopStream, params, buffer, capacity);
}

int parseReqStopStreamNotification(const JsonMessage* message, ReqStopStreamParams* params) {
    return parseStreamIdRecord(message, params);
}

int buildReqPauseStreamNotification(const ReqPauseStreamParams* params, char* buffer, int capacity) {
    return buildStreamIdRecord(eRpcMethodReqPauseStream, params, buffer, capacity);
}

int parseReqPauseStreamNotification(const JsonMessage* message, ReqPauseStreamParams* params) {
    return parseStreamIdRecord(message, params);
}

int buildReqResumeStreamNotification(const ReqResumeStreamParams* params, char* buffer, int capacity) {
    return buildStreamIdRecord(eRpcMethodReqResumeStream, params, buffer, capacity);
}

int parseReqResumeStreamNotification(const JsonMessage* message, ReqResumeStreamParams* params) {
    return parseStreamIdRecord(message, params);
}

int buildReqSetStreamLayoutPositionNotification(const ReqSetStreamLayoutPositionParams* params, char* buffer,
                                                int capacity) {
    return buildStreamPositionRecord(eRpcMethodReqSetStreamLayoutPosition, params, buffer, capacity);
}

int parseReqSetStreamLayoutPositionNotification(const JsonMessage* message, ReqSetStreamLayoutPositionParams* params) {
    return parseStreamPositionRecord(message, params);
}

int buildReqSwapStreamLayoutPositionNotification(const ReqSwapStreamLayoutPositionParams* params, char* buffer,
                                                 int capacity) {
    if (params == nullptr) {
        return refuseMessage(buffer, capacity);
    }
    RpcWriter writer(buffer, capacity);
    writer.notification(eRpcMethodReqSwapStreamLayoutPosition);
    writer.beginObject(kJsonKeyParams);
    writer.u32(kRpcKeyFromClientId, params->fromClientId);
    writer.u32(kRpcKeyFromStreamId, params->fromStreamId);
    writer.u32(kRpcKeyToClientId, params->toClientId);
    writer.u32(kRpcKeyToStreamId, params->toStreamId);
    writer.endObject();
    return writer.finish();
}

int parseReqSwapStreamLayoutPositionNotification(const JsonMessage* message,
                                                 ReqSwapStreamLayoutPositionParams* params) {
    if (message == nullptr || params == nullptr) {
        return eErrorCodeInvalid;
    }
    RpcReader reader(message->getParams());
    reader.u32(kRpcKeyFromClientId, &params->fromClientId);
    reader.u32(kRpcKeyFromStreamId, &params->fromStreamId);
    reader.u32(kRpcKeyToClientId, &params->toClientId);
    reader.u32(kRpcKeyToStreamId, &params->toStreamId);
    return reader.result();
}

int buildReq2KickOutNotification(const Req2KickOutParams* params, char* buffer, int capacity) {
    if (params == nullptr) {
        return refuseMessage(buffer, capacity);
    }
    RpcWriter writer(buffer, capacity);
    writer.notification(eRpcMethodReq2KickOut);
    writer.beginObject(kJsonKeyParams);
    writer.u32(kRpcKeyClientId, params->clientId);
    writer.i32(kRpcKeyReason, params->reason);
    writer.endObject();
    return writer.finish();
}

int parseReq2KickOutNotification(const JsonMessage* message, Req2KickOutParams* params) {
    if (message == nullptr || params == nullptr) {
        return eErrorCodeInvalid;
    }
    RpcReader reader(message->getParams());
    reader.u32(kRpcKeyClientId, &params->clientId);
    reader.i32(kRpcKeyReason, &params->reason);
    return reader.result();
}

int buildForwardMessageNotification(const char* json, char* buffer, int capacity) {
    return buildForward(eRpcMethodForwardMessage, json, buffer, capacity);
}

int buildForwardServerMessageNotification(const char* json, char* buffer, int capacity) {
    return buildForward(eRpcMethodForwardServerMessage, json, buffer, capacity);
}

int parseForwardMessageNotification(const JsonMessage* message, char* output, int capacity) {
    if (message == nullptr || output == nullptr || capacity <= 0) {
        return eErrorCodeInvalid;
    }
    output[0] = '\0';
    RpcReader reader(message->getParams());
    const Json::Value* forwarded = reader.member(kRpcKeyForwardMessage);
    if (forwarded == nullptr || !forwarded->IsObject()) {
        return eErrorCodeInvalid;
    }
    return writeJsonText(*forwarded, output, capacity) > 0 ? eErrorCodeSuccess : eErrorCodeInvalid;
}

int parseModeratorStream(const JsonMessage* message, ModeratorStream* stream) {
    if (message == nullptr || stream == nullptr) {
        return eErrorCodeInvalid;
    }
    const Json::Value* record = RpcReader(message->getParams()).member(kModeratorKeyStream);
    if (record == nullptr || !record->IsObject()) {
        return eErrorCodeSuccess;
    }
    RpcReader reader(*record);
    reader.u32(kModeratorKeyClientId, &stream->clientId, RpcReader::kOptional);
    reader.u32(kModeratorKeyStreamId, &stream->streamId, RpcReader::kOptional);
    readModeratorStream(reader, stream);
    return eErrorCodeSuccess;
}

int parseModeratorInformations(const JsonMessage* message, ModeratorInformations* informations) {
    if (message == nullptr || informations == nullptr) {
        return eErrorCodeInvalid;
    }
    RpcReader reader(message->getParams());
    const Json::Value* streams = reader.member(kModeratorKeyStreams);
    if (streams != nullptr && streams->IsArray()) {
        for (const Json::Value& element : streams->GetArray()) {
            if (!element.IsObject()) {
                continue;
            }
            ModeratorStream stream;
            RpcReader streamReader(element);
            readSignedId(streamReader, kModeratorKeyClientId, &stream.clientId);
            readSignedId(streamReader, kModeratorKeyStreamId, &stream.streamId);
            readModeratorStream(streamReader, &stream);
            const auto key = std::make_pair(stream.clientId, stream.streamId);
            informations->streams.emplace(key, std::move(stream));
        }
    }
    const Json::Value* remoteView = reader.member(kModeratorKeyRemoteView);
    if (remoteView != nullptr && remoteView->IsObject()) {
        RpcReader remoteViewReader(*remoteView);
        remoteViewReader.i32(kModeratorKeyState, &informations->remoteViewState, RpcReader::kOptional);
        remoteViewReader.i32(kModeratorKeyCount, &informations->remoteViewCount, RpcReader::kOptional);
    }
    return eErrorCodeSuccess;
}

int buildVCAvailableNotification(const VCAvailableParams* params, char* buffer, int capacity) {
    if (params == nullptr) {
        return refuseMessage(buffer, capacity);
    }
    RpcWriter writer(buffer, capacity);
    writer.notification(eRpcMethodVCAvailable);
    writer.beginObject(kJsonKeyParams);
    writer.boolean(kRpcKeyUvc, params->uvc != 0);
    writer.boolean(kRpcKeyUac, params->uac != 0);
    writer.boolean(kRpcKeySpeaker, params->speaker != 0);
    writer.endObject();
    return writer.finish();
}

int parseVCAvailableNotification(const JsonMessage* message, VCAvailableParams* params) {
    if (message == nullptr || params == nullptr) {
        return eErrorCodeInvalid;
    }
    RpcReader reader(message->getParams());
    reader.flag(kRpcKeyUvc, &params->uvc);
    reader.flag(kRpcKeyUac, &params->uac);
    reader.flag(kRpcKeySpeaker, &params->speaker);
    return reader.result();
}

int buildNotifyChannelResetNotification(const NotifyChannelResetParams* params, char* buffer, int capacity) {
    if (params == nullptr) {
        return refuseMessage(buffer, capacity);
    }
    RpcWriter writer(buffer, capacity);
    writer.notification(eRpcMethodNotifyChannelReset);
    writer.beginObject(kJsonKeyParams);
    writer.u32(kRpcKeyStreamId, params->streamId);
    writer.i32(kRpcKeyReason, params->reason);
    writer.i32(kRpcKeyChannelType, params->channelType);
    writer.endObject();
    return writer.finish();
}

int parseNotifyChannelResetNotification(const JsonMessage* message, NotifyChannelResetParams* params) {
    if (message == nullptr || params == nullptr) {
        return eErrorCodeInvalid;
    }
    RpcReader reader(message->getParams());
    reader.u32(kRpcKeyStreamId, &params->streamId);
    reader.i32(kRpcKeyReason, &params->reason);
    reader.i32(kRpcKeyChannelType, &params->channelType);
    return reader.result();
}

} // namespace PLX

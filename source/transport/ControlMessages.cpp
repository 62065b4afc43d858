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
    return buildParamsNotification(eRpcMethodReqSwapStreamLayoutPosition, params, buffer, capacity,
                                   [](RpcWriter& writer, const ReqSwapStreamLayoutPositionParams& p) {
                                       writer.u32(kRpcKeyFromClientId, p.fromClientId);
                                       writer.u32(kRpcKeyFromStreamId, p.fromStreamId);
                                       writer.u32(kRpcKeyToClientId, p.toClientId);
                                       writer.u32(kRpcKeyToStreamId, p.toStreamId);
                                   });
}

int parseReqSwapStreamLayoutPositionNotification(const JsonMessage* message,
                                                 ReqSwapStreamLayoutPositionParams* params) {
    return readParams(message, params, [](RpcReader& reader, ReqSwapStreamLayoutPositionParams& p) {
        reader.u32(kRpcKeyFromClientId, &p.fromClientId);
        reader.u32(kRpcKeyFromStreamId, &p.fromStreamId);
        reader.u32(kRpcKeyToClientId, &p.toClientId);
        reader.u32(kRpcKeyToStreamId, &p.toStreamId);
    });
}

int buildReq2KickOutNotification(const Req2KickOutParams* params, char* buffer, int capacity) {
    return buildParamsNotification(eRpcMethodReq2KickOut, params, buffer, capacity,
                                   [](RpcWriter& writer, const Req2KickOutParams& p) {
                                       writer.u32(kRpcKeyClientId, p.clientId);
                                       writer.i32(kRpcKeyReason, p.reason);
                                   });
}

int parseReq2KickOutNotification(const JsonMessage* message, Req2KickOutParams* params) {
    return readParams(message, params, [](RpcReader& reader, Req2KickOutParams& p) {
        reader.u32(kRpcKeyClientId, &p.clientId);
        reader.i32(kRpcKeyReason, &p.reason);
    });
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
    return buildParamsNotification(eRpcMethodVCAvailable, params, buffer, capacity,
                                   [](RpcWriter& writer, const VCAvailableParams& p) {
                                       writer.boolean(kRpcKeyUvc, p.uvc != 0);
                                       writer.boolean(kRpcKeyUac, p.uac != 0);
                                       writer.boolean(kRpcKeySpeaker, p.speaker != 0);
                                   });
}

int parseVCAvailableNotification(const JsonMessage* message, VCAvailableParams* params) {
    return readParams(message, params, [](RpcReader& reader, VCAvailableParams& p) {
        reader.flag(kRpcKeyUvc, &p.uvc);
        reader.flag(kRpcKeyUac, &p.uac);
        reader.flag(kRpcKeySpeaker, &p.speaker);
    });
}

int buildNotifyChannelResetNotification(const NotifyChannelResetParams* params, char* buffer, int capacity) {
    return buildParamsNotification(eRpcMethodNotifyChannelReset, params, buffer, capacity,
                                   [](RpcWriter& writer, const NotifyChannelResetParams& p) {
                                       writer.u32(kRpcKeyStreamId, p.streamId);
                                       writer.i32(kRpcKeyReason, p.reason);
                                       writer.i32(kRpcKeyChannelType, p.channelType);
                                   });
}

int parseNotifyChannelResetNotification(const JsonMessage* message, NotifyChannelResetParams* params) {
    return readParams(message, params, [](RpcReader& reader, NotifyChannelResetParams& p) {
        reader.u32(kRpcKeyStreamId, &p.streamId);
        reader.i32(kRpcKeyReason, &p.reason);
        reader.i32(kRpcKeyChannelType, &p.channelType);
    });
}

} // namespace PLX

#include "source/transport/StreamMessages.h"

#include "source/Utils/ErrorCode.h"
#include "source/transport/RpcCodec.h"
#include "source/transport/RpcReader.h"
#include "source/transport/RpcRecordShapes.h"
#include "source/transport/RpcWriter.h"

#include <cstring>
#include <optional>

namespace PLX {

namespace {

constexpr size_t kMaxErrorMessageLength = 255;

int buildStreamRequest(int method, int id, uint32_t streamId, std::optional<int32_t> position, char* buffer,
                       int capacity) {
    RpcWriter writer(buffer, capacity);
    writer.request(method, id);
    writer.beginObject(kJsonKeyParams);
    writer.u32(kRpcKeyStreamId, streamId);
    if (position) {
        writer.i32(kRpcKeyPosition, *position);
    }
    writer.endObject();
    return writer.finish();
}

// PARAMS of STREAM_ID and one more signed value (StreamError, CloseStream).
int buildStreamValueNotification(int method, uint32_t streamId, const char* key, int32_t value, char* buffer,
                                 int capacity) {
    RpcWriter writer(buffer, capacity);
    writer.notification(method);
    writer.beginObject(kJsonKeyParams);
    writer.u32(kRpcKeyStreamId, streamId);
    writer.i32(key, value);
    writer.endObject();
    return writer.finish();
}

int parseStreamValue(const JsonMessage* message, uint32_t* streamId, const char* key, int32_t* value) {
    if (message == nullptr) {
        return eErrorCodeInvalid;
    }
    RpcReader reader(message->getParams());
    reader.u32(kRpcKeyStreamId, streamId);
    reader.i32(key, value);
    return reader.result();
}

// StartStream, ResumeStream and UnmuteStream answer alike.
template <typename Params> int buildStreamResult(const Params* params, int id, char* buffer, int capacity) {
    if (params == nullptr) {
        return refuseMessage(buffer, capacity);
    }
    RpcWriter writer(buffer, capacity);
    writer.response(id);
    writer.beginObject(kJsonKeyResult);
    writer.u32(kRpcKeyStreamId, params->streamId);
    if (params->errorCode < 0) {
        writer.i32(kRpcKeyErrorCode, params->errorCode);
    }
    writer.endObject();
    return writer.finish();
}

template <typename Params> int parseStreamResult(const JsonMessage* message, Params* params) {
    if (message == nullptr || params == nullptr) {
        return eErrorCodeInvalid;
    }
    if (message->getType() == JsonMessage::eTypeError) {
        params->errorCode = message->getErrorCode();
        return eErrorCodeSuccess;
    }
    RpcReader reader(message->getResult());
    reader.u32(kRpcKeyStreamId, &params->streamId);
    if (!reader.i32(kRpcKeyErrorCode, &params->errorCode, RpcReader::kOptional)) {
        params->errorCode = 0;
    }
    return reader.result();
}

} // namespace

void initOpenStreamParams(OpenStreamParams* params) {
    *params = {};
}

void initOpenStreamResultParams(OpenStreamResultParams* params) {
    *params = {};
}

void initSetStreamNameParams(SetStreamNameParams* params) {
    *params = {};
}

void initStreamReadyParams(StreamReadyParams* params) {
    *params = {};
}

void initStreamErrorParams(StreamErrorParams* params) {
    *params = {};
}

void initCloseStreamParams(CloseStreamParams* params) {
    *params = {};
}

void initStopStreamParams(StopStreamParams* params) {
    *params = {};
}

void initPauseStreamParams(PauseStreamParams* params) {
    *params = {};
}

void initMuteStreamParams(MuteStreamParams* params) {
    *params = {};
}

void initFullScreenParams(FullScreenParams* params) {
    *params = {};
}

void initAutoLayoutParams(AutoLayoutParams* params) {
    *params = {};
}

void initSetStreamLayoutPositionParams(SetStreamLayoutPositionParams* params) {
    *params = {};
}

void initStartStreamParams(StartStreamParams* params) {
    *params = {};
}

void initResumeStreamParams(ResumeStreamParams* params) {
    *params = {};
}

void initUnmuteStreamParams(UnmuteStreamParams* params) {
    *params = {};
}

void initStartStreamResultParams(StartStreamResultParams* params) {
    *params = {};
}

void initResumeStreamResultParams(ResumeStreamResultParams* params) {
    *params = {};
}

void initUnmuteStreamResultParams(UnmuteStreamResultParams* params) {
    *params = {};
}

void initStreamLayoutChangedParams(StreamLayoutChangedParams* params) {
    *params = {};
}

void initReqKeyFrameParams(ReqKeyFrameParams* params) {
    *params = {};
}

void initServerReqKeyFrameParams(ServerReqKeyFrameParams* params) {
    *params = {};
}

int buildOpenStreamRequest(const OpenStreamParams* params, int id, char* buffer, int capacity) {
    if (params == nullptr) {
        return refuseMessage(buffer, capacity);
    }
    RpcWriter writer(buffer, capacity);
    writer.request(eRpcMethodOpenStream, id);
    writer.beginObject(kJsonKeyParams);
    writer.i32(kRpcKeyType, params->type);
    writer.base64Text(kRpcKeyName, params->name);
    writer.i32(kRpcKeyEncryptionType, params->encryptionType);
    writer.i32(kRpcKeyVideoCodec, params->videoCodec);
    writer.i32(kRpcKeyWidth, params->width);
    writer.i32(kRpcKeyHeight, params->height);
    writer.i32(kRpcKeyAudioCodec, params->audioCodec);
    writer.i32(kRpcKeySampleRate, params->sampleRate);
    writer.i32(kRpcKeyNumOfChannels, params->numOfChannels);
    writer.i32(kRpcKeyBitsPerChannel, params->bitsPerChannel);
    writer.i32(kRpcKeyFramesPerChunk, params->framesPerChunk);
    writer.i32(kRpcKeyPosition, params->position);
    writer.u64(kRpcKeyVideoNonce, params->videoNonce);
    writer.u64(kRpcKeyAudioNonce, params->audioNonce);
    writer.endObject();
    return writer.finish();
}

int parseOpenStreamRequest(const JsonMessage* message, OpenStreamParams* params) {
    if (message == nullptr || params == nullptr) {
        return eErrorCodeInvalid;
    }
    RpcReader reader(message->getParams());
    reader.i32(kRpcKeyType, &params->type, 0, kStreamTypeMaximum);
    reader.base64Text(kRpcKeyName, params->name, RpcReader::kOptional, false);
    reader.i32(kRpcKeyEncryptionType, &params->encryptionType, 0, kEncryptionTypeMaximum);
    reader.i32(kRpcKeyVideoCodec, &params->videoCodec, 0, kVideoCodecMaximum);
    reader.i32(kRpcKeyWidth, &params->width);
    reader.i32(kRpcKeyHeight, &params->height);
    reader.i32(kRpcKeyAudioCodec, &params->audioCodec, 0, kAudioCodecMaximum);
    reader.i32(kRpcKeySampleRate, &params->sampleRate);
    reader.i32(kRpcKeyNumOfChannels, &params->numOfChannels);
    reader.i32(kRpcKeyBitsPerChannel, &params->bitsPerChannel);
    reader.i32(kRpcKeyFramesPerChunk, &params->framesPerChunk);
    reader.i32(kRpcKeyPosition, &params->position, kRpcPositionMinimum, kRpcPositionMaximum);
    reader.u64(kRpcKeyVideoNonce, &params->videoNonce);
    reader.u64(kRpcKeyAudioNonce, &params->audioNonce);
    return reader.result();
}

int buildOpenStreamResult(const OpenStreamResultParams* params, int id, char* buffer, int capacity) {
    if (params == nullptr) {
        return refuseMessage(buffer, capacity);
    }
    RpcWriter writer(buffer, capacity);
    writer.response(id);
    if (params->result < 0) {
        writer.i32(kJsonKeyError, params->result);
        return writer.finish();
    }
    writer.beginObject(kJsonKeyResult);
    writer.u32(kRpcKeyStreamId, params->streamId);
    writer.u64(kRpcKeyVideoNonce, params->videoNonce);
    writer.u64(kRpcKeyAudioNonce, params->audioNonce);
    writer.endObject();
    return writer.finish();
}

int buildOpenStreamError(int id, int32_t code, const char* message, char* buffer, int capacity) {
    RpcWriter writer(buffer, capacity);
    writer.response(id);
    const size_t length = message == nullptr ? 0 : strnlen(message, kMaxErrorMessageLength + 1);
    if (length == 0 || length > kMaxErrorMessageLength) {
        writer.i32(kJsonKeyError, code);
        return writer.finish();
    }
    writer.beginObject(kJsonKeyError);
    writer.i32(kJsonKeyCode, code);
    writer.base64(kJsonKeyMessage, reinterpret_cast<const uint8_t*>(message), static_cast<int>(length));
    writer.endObject();
    return writer.finish();
}

int parseOpenStreamResult(const JsonMessage* message, OpenStreamResultParams* params) {
    if (message == nullptr || params == nullptr) {
        return eErrorCodeInvalid;
    }
    if (message->getType() == JsonMessage::eTypeError) {
        params->result = message->getErrorCode();
        return eErrorCodeSuccess;
    }
    params->result = eErrorCodeSuccess;
    RpcReader reader(message->getResult());
    reader.u32(kRpcKeyStreamId, &params->streamId);
    reader.u64(kRpcKeyVideoNonce, &params->videoNonce);
    reader.u64(kRpcKeyAudioNonce, &params->audioNonce);
    return reader.result();
}

int buildSetStreamNameNotification(const SetStreamNameParams* params, char* buffer, int capacity) {
    if (params == nullptr) {
        return refuseMessage(buffer, capacity);
    }
    RpcWriter writer(buffer, capacity);
    writer.notification(eRpcMethodSetStreamName);
    writer.beginObject(kJsonKeyParams);
    writer.u32(kRpcKeyStreamId, params->streamId);
    writer.base64Text(kRpcKeyName, params->name);
    writer.endObject();
    return writer.finish();
}

int parseSetStreamNameNotification(const JsonMessage* message, SetStreamNameParams* params) {
    if (message == nullptr || params == nullptr) {
        return eErrorCodeInvalid;
    }
    RpcReader reader(message->getParams());
    reader.u32(kRpcKeyStreamId, &params->streamId);
    reader.base64Text(kRpcKeyName, params->name, RpcReader::kOptional, false);
    return reader.result();
}

int buildStreamReadyNotification(const StreamReadyParams* params, char* buffer, int capacity) {
    return buildStreamIdRecord(eRpcMethodStreamReady, params, buffer, capacity);
}

int parseStreamReadyNotification(const JsonMessage* message, StreamReadyParams* params) {
    return parseStreamIdRecord(message, params);
}

int buildStreamErrorNotification(const StreamErrorParams* params, char* buffer, int capacity) {
    if (params == nullptr) {
        return refuseMessage(buffer, capacity);
    }
    return buildStreamValueNotification(eRpcMethodStreamError, params->streamId, kRpcKeyErrorCode, params->errorCode,
                                        buffer, capacity);
}

int parseStreamErrorNotification(const JsonMessage* message, StreamErrorParams* params) {
    if (params == nullptr) {
        return eErrorCodeInvalid;
    }
    return parseStreamValue(message, &params->streamId, kRpcKeyErrorCode, &params->errorCode);
}

int buildCloseStreamNotification(const CloseStreamParams* params, char* buffer, int capacity) {
    if (params == nullptr) {
        return refuseMessage(buffer, capacity);
    }
    return buildStreamValueNotification(eRpcMethodCloseStream, params->streamId, kRpcKeyReason, params->reason, buffer,
                                        capacity);
}

int parseCloseStreamNotification(const JsonMessage* message, CloseStreamParams* params) {
    if (params == nullptr) {
        return eErrorCodeInvalid;
    }
    return parseStreamValue(message, &params->streamId, kRpcKeyReason, &params->reason);
}

int buildStopStreamNotification(const StopStreamParams* params, char* buffer, int capacity) {
    return buildStreamIdRecord(eRpcMethodStopStream, params, buffer, capacity);
}

int parseStopStreamNotification(const JsonMessage* message, StopStreamParams* params) {
    return parseStreamIdRecord(message, params);
}

int buildPauseStreamNotification(const PauseStreamParams* params, char* buffer, int capacity) {
    return buildStreamIdRecord(eRpcMethodPauseStream, params, buffer, capacity);
}

int parsePauseStreamNotification(const JsonMessage* message, PauseStreamParams* params) {
    return parseStreamIdRecord(message, params);
}

int buildMuteStreamNotification(const MuteStreamParams* params, char* buffer, int capacity) {
    return buildStreamIdRecord(eRpcMethodMuteStream, params, buffer, capacity);
}

int parseMuteStreamNotification(const JsonMessage* message, MuteStreamParams* params) {
    return parseStreamIdRecord(message, params);
}

int buildFullScreenNotification(const FullScreenParams* params, char* buffer, int capacity) {
    return buildStreamIdRecord(eRpcMethodFullScreen, params, buffer, capacity);
}

int parseFullScreenNotification(const JsonMessage* message, FullScreenParams* params) {
    return parseStreamIdRecord(message, params);
}

int buildAutoLayoutNotification(const AutoLayoutParams* params, char* buffer, int capacity) {
    return buildStreamIdRecord(eRpcMethodAutoLayout, params, buffer, capacity);
}

int parseAutoLayoutNotification(const JsonMessage* message, AutoLayoutParams* params) {
    return parseStreamIdRecord(message, params);
}

int buildSetStreamLayoutPositionNotification(const SetStreamLayoutPositionParams* params, char* buffer, int capacity) {
    return buildStreamPositionRecord(eRpcMethodSetStreamLayoutPosition, params, buffer, capacity);
}

int parseSetStreamLayoutPositionNotification(const JsonMessage* message, SetStreamLayoutPositionParams* params) {
    return parseStreamPositionRecord(message, params);
}

int buildStartStreamRequest(const StartStreamParams* params, int id, char* buffer, int capacity) {
    if (params == nullptr) {
        return refuseMessage(buffer, capacity);
    }
    return buildStreamRequest(eRpcMethodStartStream, id, params->streamId, params->position, buffer, capacity);
}

int parseStartStreamRequest(const JsonMessage* message, StartStreamParams* params) {
    return parseStreamPositionRecord(message, params);
}

int buildResumeStreamRequest(const ResumeStreamParams* params, int id, char* buffer, int capacity) {
    if (params == nullptr) {
        return refuseMessage(buffer, capacity);
    }
    return buildStreamRequest(eRpcMethodResumeStream, id, params->streamId, params->position, buffer, capacity);
}

int parseResumeStreamRequest(const JsonMessage* message, ResumeStreamParams* params) {
    if (message == nullptr || params == nullptr) {
        return eErrorCodeInvalid;
    }
    RpcReader reader(message->getParams());
    reader.u32(kRpcKeyStreamId, &params->streamId);
    if (!reader.i32(kRpcKeyPosition, &params->position, kRpcPositionMinimum, kRpcPositionMaximum,
                    RpcReader::kOptional)) {
        params->position = kDefaultResumePosition;
    }
    return reader.result();
}

int buildUnmuteStreamRequest(const UnmuteStreamParams* params, int id, char* buffer, int capacity) {
    if (params == nullptr) {
        return refuseMessage(buffer, capacity);
    }
    return buildStreamRequest(eRpcMethodUnmuteStream, id, params->streamId, std::nullopt, buffer, capacity);
}

int parseUnmuteStreamRequest(const JsonMessage* message, UnmuteStreamParams* params) {
    return parseStreamIdRecord(message, params);
}

int buildStartStreamResult(const StartStreamResultParams* params, int id, char* buffer, int capacity) {
    return buildStreamResult(params, id, buffer, capacity);
}

int parseStartStreamResult(const JsonMessage* message, StartStreamResultParams* params) {
    return parseStreamResult(message, params);
}

int buildResumeStreamResult(const ResumeStreamResultParams* params, int id, char* buffer, int capacity) {
    return buildStreamResult(params, id, buffer, capacity);
}

int parseResumeStreamResult(const JsonMessage* message, ResumeStreamResultParams* params) {
    return parseStreamResult(message, params);
}

int buildUnmuteStreamResult(const UnmuteStreamResultParams* params, int id, char* buffer, int capacity) {
    return buildStreamResult(params, id, buffer, capacity);
}

int parseUnmuteStreamResult(const JsonMessage* message, UnmuteStreamResultParams* params) {
    return parseStreamResult(message, params);
}

int buildStreamLayoutChangedNotification(const StreamLayoutChangedParams* params, char* buffer, int capacity) {
    if (params == nullptr) {
        return refuseMessage(buffer, capacity);
    }
    RpcWriter writer(buffer, capacity);
    writer.notification(eRpcMethodStreamLayoutChanged);
    writer.beginObject(kJsonKeyParams);
    writer.u32(kRpcKeyStreamId, params->streamId);
    writer.i32(kRpcKeyPosition, params->position);
    writer.i32(kRpcKeyX, params->x);
    writer.i32(kRpcKeyY, params->y);
    writer.i32(kRpcKeyWidth, params->width);
    writer.i32(kRpcKeyHeight, params->height);
    writer.i32(kRpcKeyNumOfProjectings, params->numOfProjectings);
    writer.i32(kRpcKeyFpsMaximum, params->fpsMaximum);
    writer.endObject();
    return writer.finish();
}

int parseStreamLayoutChangedNotification(const JsonMessage* message, StreamLayoutChangedParams* params) {
    if (message == nullptr || params == nullptr) {
        return eErrorCodeInvalid;
    }
    RpcReader reader(message->getParams());
    reader.u32(kRpcKeyStreamId, &params->streamId);
    reader.i32(kRpcKeyPosition, &params->position, kRpcPositionMinimum, kRpcPositionMaximum);
    reader.i32(kRpcKeyX, &params->x);
    reader.i32(kRpcKeyY, &params->y);
    reader.i32(kRpcKeyWidth, &params->width);
    reader.i32(kRpcKeyHeight, &params->height);
    reader.i32(kRpcKeyNumOfProjectings, &params->numOfProjectings);
    reader.i32(kRpcKeyFpsMaximum, &params->fpsMaximum, RpcReader::kOptional);
    return reader.result();
}

int buildReqKeyFrameNotification(const ReqKeyFrameParams* params, char* buffer, int capacity) {
    return buildStreamIdRecord(eRpcMethodReqKeyFrame, params, buffer, capacity);
}

int parseReqKeyFrameNotification(const JsonMessage* message, ReqKeyFrameParams* params) {
    return parseStreamIdRecord(message, params);
}

int buildServerReqKeyFrameNotification(const ServerReqKeyFrameParams* params, char* buffer, int capacity) {
    return buildStreamIdRecord(eRpcMethodReqKeyFrame, params, buffer, capacity);
}

int parseServerReqKeyFrameNotification(const JsonMessage* message, ServerReqKeyFrameParams* params) {
    return parseStreamIdRecord(message, params);
}

} // namespace PLX

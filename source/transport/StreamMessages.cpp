#include "source/transport/StreamMessages.h"

#include "source/Utils/ErrorCode.h"
#include "source/transport/RpcCodec.h"
#include "source/transport/RpcReader.h"
#include "source/transport/RpcRecordShapes.h"
#include "source/transport/RpcWriter.h"

#include <cstring>

namespace PLX {

namespace {

constexpr size_t kMaxErrorMessageLength = 255;

// StreamError and CloseStream: STREAM_ID and one more signed value.
template <typename Params>
int buildStreamValueNotification(int method, const Params* params, const char* key, int32_t Params::*value,
                                 char* buffer, int capacity) {
    return buildParamsNotification(method, params, buffer, capacity, [&](RpcWriter& writer, const Params& p) {
        writer.u32(kRpcKeyStreamId, p.streamId);
        writer.i32(key, p.*value);
    });
}

template <typename Params>
int parseStreamValue(const JsonMessage* message, Params* params, const char* key, int32_t Params::*value) {
    return readParams(message, params, [&](RpcReader& reader, Params& p) {
        reader.u32(kRpcKeyStreamId, &p.streamId);
        reader.i32(key, &(p.*value));
    });
}

template <typename Params> void writeStreamPosition(RpcWriter& writer, const Params& params) {
    writer.u32(kRpcKeyStreamId, params.streamId);
    writer.i32(kRpcKeyPosition, params.position);
}

// A stream request's error answer stands for its failure: the code goes into the record, which is then complete.
template <typename Params> bool takeErrorAnswer(const JsonMessage* message, Params* params, int32_t Params::*code) {
    if (message == nullptr || params == nullptr || message->getType() != JsonMessage::eTypeError) {
        return false;
    }
    params->*code = message->getErrorCode();
    return true;
}

// StartStream, ResumeStream and UnmuteStream answer alike.
template <typename Params> int buildStreamResult(const Params* params, int id, char* buffer, int capacity) {
    return buildResultObject(id, params, buffer, capacity, [](RpcWriter& writer, const Params& p) {
        writer.u32(kRpcKeyStreamId, p.streamId);
        if (p.errorCode < 0) {
            writer.i32(kRpcKeyErrorCode, p.errorCode);
        }
    });
}

template <typename Params> int parseStreamResult(const JsonMessage* message, Params* params) {
    if (takeErrorAnswer(message, params, &Params::errorCode)) {
        return eErrorCodeSuccess;
    }
    return readResult(message, params, [](RpcReader& reader, Params& p) {
        reader.u32(kRpcKeyStreamId, &p.streamId);
        if (!reader.i32(kRpcKeyErrorCode, &p.errorCode, RpcReader::kOptional)) {
            p.errorCode = 0;
        }
    });
}

} // namespace

int buildOpenStreamRequest(const OpenStreamParams* params, int id, char* buffer, int capacity) {
    return buildParamsRequest(eRpcMethodOpenStream, id, params, buffer, capacity,
                              [](RpcWriter& writer, const OpenStreamParams& p) {
                                  writer.i32(kRpcKeyType, p.type);
                                  writer.base64Text(kRpcKeyName, p.name);
                                  writer.i32(kRpcKeyEncryptionType, p.encryptionType);
                                  writer.i32(kRpcKeyVideoCodec, p.videoCodec);
                                  writer.i32(kRpcKeyWidth, p.width);
                                  writer.i32(kRpcKeyHeight, p.height);
                                  writer.i32(kRpcKeyAudioCodec, p.audioCodec);
                                  writer.i32(kRpcKeySampleRate, p.sampleRate);
                                  writer.i32(kRpcKeyNumOfChannels, p.numOfChannels);
                                  writer.i32(kRpcKeyBitsPerChannel, p.bitsPerChannel);
                                  writer.i32(kRpcKeyFramesPerChunk, p.framesPerChunk);
                                  writer.i32(kRpcKeyPosition, p.position);
                                  writer.u64(kRpcKeyVideoNonce, p.videoNonce);
                                  writer.u64(kRpcKeyAudioNonce, p.audioNonce);
                              });
}

int parseOpenStreamRequest(const JsonMessage* message, OpenStreamParams* params) {
    return readParams(message, params, [](RpcReader& reader, OpenStreamParams& p) {
        reader.i32(kRpcKeyType, &p.type, 0, kStreamTypeMaximum);
        reader.base64Text(kRpcKeyName, p.name, RpcReader::kOptional, false);
        reader.i32(kRpcKeyEncryptionType, &p.encryptionType, 0, kEncryptionTypeMaximum);
        reader.i32(kRpcKeyVideoCodec, &p.videoCodec, 0, kVideoCodecMaximum);
        reader.i32(kRpcKeyWidth, &p.width);
        reader.i32(kRpcKeyHeight, &p.height);
        reader.i32(kRpcKeyAudioCodec, &p.audioCodec, 0, kAudioCodecMaximum);
        reader.i32(kRpcKeySampleRate, &p.sampleRate);
        reader.i32(kRpcKeyNumOfChannels, &p.numOfChannels);
        reader.i32(kRpcKeyBitsPerChannel, &p.bitsPerChannel);
        reader.i32(kRpcKeyFramesPerChunk, &p.framesPerChunk);
        reader.i32(kRpcKeyPosition, &p.position, kRpcPositionMinimum, kRpcPositionMaximum);
        reader.u64(kRpcKeyVideoNonce, &p.videoNonce);
        reader.u64(kRpcKeyAudioNonce, &p.audioNonce);
    });
}

int buildOpenStreamResult(const OpenStreamResultParams* params, int id, char* buffer, int capacity) {
    if (params != nullptr && params->result < 0) {
        return buildOpenStreamError(id, params->result, nullptr, buffer, capacity);
    }
    return buildResultObject(id, params, buffer, capacity, [](RpcWriter& writer, const OpenStreamResultParams& p) {
        writer.u32(kRpcKeyStreamId, p.streamId);
        writer.u64(kRpcKeyVideoNonce, p.videoNonce);
        writer.u64(kRpcKeyAudioNonce, p.audioNonce);
    });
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
    if (takeErrorAnswer(message, params, &OpenStreamResultParams::result)) {
        return eErrorCodeSuccess;
    }
    return readResult(message, params, [](RpcReader& reader, OpenStreamResultParams& p) {
        p.result = eErrorCodeSuccess;
        reader.u32(kRpcKeyStreamId, &p.streamId);
        reader.u64(kRpcKeyVideoNonce, &p.videoNonce);
        reader.u64(kRpcKeyAudioNonce, &p.audioNonce);
    });
}

int buildSetStreamNameNotification(const SetStreamNameParams* params, char* buffer, int capacity) {
    return buildParamsNotification(eRpcMethodSetStreamName, params, buffer, capacity,
                                   [](RpcWriter& writer, const SetStreamNameParams& p) {
                                       writer.u32(kRpcKeyStreamId, p.streamId);
                                       writer.base64Text(kRpcKeyName, p.name);
                                   });
}

int parseSetStreamNameNotification(const JsonMessage* message, SetStreamNameParams* params) {
    return readParams(message, params, [](RpcReader& reader, SetStreamNameParams& p) {
        reader.u32(kRpcKeyStreamId, &p.streamId);
        reader.base64Text(kRpcKeyName, p.name, RpcReader::kOptional, false);
    });
}

int buildStreamReadyNotification(const StreamReadyParams* params, char* buffer, int capacity) {
    return buildStreamIdRecord(eRpcMethodStreamReady, params, buffer, capacity);
}

int parseStreamReadyNotification(const JsonMessage* message, StreamReadyParams* params) {
    return parseStreamIdRecord(message, params);
}

int buildStreamErrorNotification(const StreamErrorParams* params, char* buffer, int capacity) {
    return buildStreamValueNotification(eRpcMethodStreamError, params, kRpcKeyErrorCode, &StreamErrorParams::errorCode,
                                        buffer, capacity);
}

int parseStreamErrorNotification(const JsonMessage* message, StreamErrorParams* params) {
    return parseStreamValue(message, params, kRpcKeyErrorCode, &StreamErrorParams::errorCode);
}

int buildCloseStreamNotification(const CloseStreamParams* params, char* buffer, int capacity) {
    return buildStreamValueNotification(eRpcMethodCloseStream, params, kRpcKeyReason, &CloseStreamParams::reason,
                                        buffer, capacity);
}

int parseCloseStreamNotification(const JsonMessage* message, CloseStreamParams* params) {
    return parseStreamValue(message, params, kRpcKeyReason, &CloseStreamParams::reason);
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
    return buildParamsRequest(eRpcMethodStartStream, id, params, buffer, capacity,
                              writeStreamPosition<StartStreamParams>);
}

int parseStartStreamRequest(const JsonMessage* message, StartStreamParams* params) {
    return parseStreamPositionRecord(message, params);
}

int buildResumeStreamRequest(const ResumeStreamParams* params, int id, char* buffer, int capacity) {
    return buildParamsRequest(eRpcMethodResumeStream, id, params, buffer, capacity,
                              writeStreamPosition<ResumeStreamParams>);
}

int parseResumeStreamRequest(const JsonMessage* message, ResumeStreamParams* params) {
    return readParams(message, params, [](RpcReader& reader, ResumeStreamParams& p) {
        reader.u32(kRpcKeyStreamId, &p.streamId);
        if (!reader.i32(kRpcKeyPosition, &p.position, kRpcPositionMinimum, kRpcPositionMaximum, RpcReader::kOptional)) {
            p.position = kDefaultResumePosition;
        }
    });
}

int buildUnmuteStreamRequest(const UnmuteStreamParams* params, int id, char* buffer, int capacity) {
    return buildParamsRequest(
        eRpcMethodUnmuteStream, id, params, buffer, capacity,
        [](RpcWriter& writer, const UnmuteStreamParams& p) { writer.u32(kRpcKeyStreamId, p.streamId); });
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
    return buildParamsNotification(eRpcMethodStreamLayoutChanged, params, buffer, capacity,
                                   [](RpcWriter& writer, const StreamLayoutChangedParams& p) {
                                       writer.u32(kRpcKeyStreamId, p.streamId);
                                       writer.i32(kRpcKeyPosition, p.position);
                                       writer.i32(kRpcKeyX, p.x);
                                       writer.i32(kRpcKeyY, p.y);
                                       writer.i32(kRpcKeyWidth, p.width);
                                       writer.i32(kRpcKeyHeight, p.height);
                                       writer.i32(kRpcKeyNumOfProjectings, p.numOfProjectings);
                                       writer.i32(kRpcKeyFpsMaximum, p.fpsMaximum);
                                   });
}

int parseStreamLayoutChangedNotification(const JsonMessage* message, StreamLayoutChangedParams* params) {
    return readParams(message, params, [](RpcReader& reader, StreamLayoutChangedParams& p) {
        reader.u32(kRpcKeyStreamId, &p.streamId);
        reader.i32(kRpcKeyPosition, &p.position, kRpcPositionMinimum, kRpcPositionMaximum);
        reader.i32(kRpcKeyX, &p.x);
        reader.i32(kRpcKeyY, &p.y);
        reader.i32(kRpcKeyWidth, &p.width);
        reader.i32(kRpcKeyHeight, &p.height);
        reader.i32(kRpcKeyNumOfProjectings, &p.numOfProjectings);
        reader.i32(kRpcKeyFpsMaximum, &p.fpsMaximum, RpcReader::kOptional);
    });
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

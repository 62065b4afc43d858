#pragma once

#include "source/Utils/JsonMessage.h"
#include "source/transport/SessionMessages.h"
#include "source/transport/StreamType.h"

#include <cstdint>

namespace PLX {

// The stream messages: open, name, start, stop, pause, resume, mute, unmute, close and place a stream, the
// receiver's stream reports, and the key-frame request. Builders and readers follow the rules in RpcCodec.h;
// STREAM_ID is always u32 and, after OpenStream, the receiver's number for the stream.

constexpr int32_t kEncryptionTypeMaximum = 2; // 0 none, 1 ChaCha20, 2 Salsa20
constexpr int32_t kVideoCodecMaximum = 2;
constexpr int32_t kAudioCodecMaximum = 1;
// ResumeStream without a valid POSITION resumes at this one.
constexpr int32_t kDefaultResumePosition = 1;

struct OpenStreamParams {
    int32_t type;              // 0 to 4
    char name[kRpcNameLength]; // sent as Base64
    int32_t encryptionType;    // 0 to 2
    int32_t videoCodec;        // 0 to 2
    int32_t width;
    int32_t height;
    int32_t audioCodec; // 0 to 1
    int32_t sampleRate;
    int32_t numOfChannels;
    int32_t bitsPerChannel;
    int32_t framesPerChunk;
    int32_t position; // 0 to 12
    uint64_t videoNonce;
    uint64_t audioNonce;
};

// result: 0, or the receiver's negative code (from an error response, or to be sent as one).
struct OpenStreamResultParams {
    int32_t result;
    uint32_t streamId;
    uint64_t videoNonce;
    uint64_t audioNonce;
};

struct SetStreamNameParams {
    uint32_t streamId;
    char name[kRpcNameLength]; // sent as Base64
};

struct StreamReadyParams {
    uint32_t streamId;
};

struct StreamErrorParams {
    uint32_t streamId;
    int32_t errorCode;
};

struct CloseStreamParams {
    uint32_t streamId;
    int32_t reason;
};

struct StopStreamParams {
    uint32_t streamId;
};

struct PauseStreamParams {
    uint32_t streamId;
};

struct MuteStreamParams {
    uint32_t streamId;
};

struct FullScreenParams {
    uint32_t streamId;
};

struct AutoLayoutParams {
    uint32_t streamId;
};

// Sent as "SetStreamLayoutPostition".
struct SetStreamLayoutPositionParams {
    uint32_t streamId;
    int32_t position; // 0 to 12
};

struct StartStreamParams {
    uint32_t streamId;
    int32_t position; // 0 to 12
};

struct ResumeStreamParams {
    uint32_t streamId;
    int32_t position; // 0 to 12; read as 1 when missing or out of range
};

struct UnmuteStreamParams {
    uint32_t streamId;
};

// The answers to StartStream, ResumeStream and UnmuteStream: a refusal travels as a negative errorCode inside an
// ordinary response; an error response's code is read into errorCode as well.
struct StartStreamResultParams {
    int32_t errorCode;
    uint32_t streamId;
};

struct ResumeStreamResultParams {
    int32_t errorCode;
    uint32_t streamId;
};

struct UnmuteStreamResultParams {
    int32_t errorCode;
    uint32_t streamId;
};

// The place of a stream on the receiver's screen.
struct StreamLayoutChangedParams {
    uint32_t streamId;
    int32_t position; // 0 to 12
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
    int32_t numOfProjectings;
    int32_t fpsMaximum; // optional for the reader
};

// Client to receiver: a key frame of a stream the client receives.
struct ReqKeyFrameParams {
    uint32_t streamId;
};

// Receiver to client: the same text, for the client's own stream.
struct ServerReqKeyFrameParams {
    uint32_t streamId;
};

inline constexpr void (*initOpenStreamParams)(OpenStreamParams*) = zeroRecord<OpenStreamParams>;
inline constexpr void (*initOpenStreamResultParams)(OpenStreamResultParams*) = zeroRecord<OpenStreamResultParams>;
inline constexpr void (*initSetStreamNameParams)(SetStreamNameParams*) = zeroRecord<SetStreamNameParams>;
inline constexpr void (*initStreamReadyParams)(StreamReadyParams*) = zeroRecord<StreamReadyParams>;
inline constexpr void (*initStreamErrorParams)(StreamErrorParams*) = zeroRecord<StreamErrorParams>;
inline constexpr void (*initCloseStreamParams)(CloseStreamParams*) = zeroRecord<CloseStreamParams>;
inline constexpr void (*initStopStreamParams)(StopStreamParams*) = zeroRecord<StopStreamParams>;
inline constexpr void (*initPauseStreamParams)(PauseStreamParams*) = zeroRecord<PauseStreamParams>;
inline constexpr void (*initMuteStreamParams)(MuteStreamParams*) = zeroRecord<MuteStreamParams>;
inline constexpr void (*initFullScreenParams)(FullScreenParams*) = zeroRecord<FullScreenParams>;
inline constexpr void (*initAutoLayoutParams)(AutoLayoutParams*) = zeroRecord<AutoLayoutParams>;
inline constexpr void (*initSetStreamLayoutPositionParams)(SetStreamLayoutPositionParams*) =
    zeroRecord<SetStreamLayoutPositionParams>;
inline constexpr void (*initStartStreamParams)(StartStreamParams*) = zeroRecord<StartStreamParams>;
inline constexpr void (*initResumeStreamParams)(ResumeStreamParams*) = zeroRecord<ResumeStreamParams>;
inline constexpr void (*initUnmuteStreamParams)(UnmuteStreamParams*) = zeroRecord<UnmuteStreamParams>;
inline constexpr void (*initStartStreamResultParams)(StartStreamResultParams*) = zeroRecord<StartStreamResultParams>;
inline constexpr void (*initResumeStreamResultParams)(ResumeStreamResultParams*) = zeroRecord<ResumeStreamResultParams>;
inline constexpr void (*initUnmuteStreamResultParams)(UnmuteStreamResultParams*) = zeroRecord<UnmuteStreamResultParams>;
inline constexpr void (*initStreamLayoutChangedParams)(StreamLayoutChangedParams*) =
    zeroRecord<StreamLayoutChangedParams>;
inline constexpr void (*initReqKeyFrameParams)(ReqKeyFrameParams*) = zeroRecord<ReqKeyFrameParams>;
inline constexpr void (*initServerReqKeyFrameParams)(ServerReqKeyFrameParams*) = zeroRecord<ServerReqKeyFrameParams>;

// NAME optional (empty when absent); every other key required.
int buildOpenStreamRequest(const OpenStreamParams* params, int id, char* buffer, int capacity);
int parseOpenStreamRequest(const JsonMessage* message, OpenStreamParams* params);

// A negative result is sent as an error response {"ID","ERROR":result}; otherwise RESULT holds STREAM_ID,
// VIDEO_NONCE, AUDIO_NONCE.
int buildOpenStreamResult(const OpenStreamResultParams* params, int id, char* buffer, int capacity);
// ERROR is {"CODE","MESSAGE": Base64} when message has 1 to 255 characters, else the bare code.
int buildOpenStreamError(int id, int32_t code, const char* message, char* buffer, int capacity);
// An error response gives its code in result and returns 0; otherwise result is set to 0 and RESULT is read.
int parseOpenStreamResult(const JsonMessage* message, OpenStreamResultParams* params);

int buildSetStreamNameNotification(const SetStreamNameParams* params, char* buffer, int capacity);
int parseSetStreamNameNotification(const JsonMessage* message, SetStreamNameParams* params); // NAME optional

int buildStreamReadyNotification(const StreamReadyParams* params, char* buffer, int capacity);
int parseStreamReadyNotification(const JsonMessage* message, StreamReadyParams* params);
int buildStreamErrorNotification(const StreamErrorParams* params, char* buffer, int capacity);
int parseStreamErrorNotification(const JsonMessage* message, StreamErrorParams* params);
int buildCloseStreamNotification(const CloseStreamParams* params, char* buffer, int capacity);
int parseCloseStreamNotification(const JsonMessage* message, CloseStreamParams* params);
int buildStopStreamNotification(const StopStreamParams* params, char* buffer, int capacity);
int parseStopStreamNotification(const JsonMessage* message, StopStreamParams* params);
int buildPauseStreamNotification(const PauseStreamParams* params, char* buffer, int capacity);
int parsePauseStreamNotification(const JsonMessage* message, PauseStreamParams* params);
int buildMuteStreamNotification(const MuteStreamParams* params, char* buffer, int capacity);
int parseMuteStreamNotification(const JsonMessage* message, MuteStreamParams* params);
int buildFullScreenNotification(const FullScreenParams* params, char* buffer, int capacity);
int parseFullScreenNotification(const JsonMessage* message, FullScreenParams* params);
int buildAutoLayoutNotification(const AutoLayoutParams* params, char* buffer, int capacity);
int parseAutoLayoutNotification(const JsonMessage* message, AutoLayoutParams* params);
int buildSetStreamLayoutPositionNotification(const SetStreamLayoutPositionParams* params, char* buffer, int capacity);
int parseSetStreamLayoutPositionNotification(const JsonMessage* message, SetStreamLayoutPositionParams* params);

int buildStartStreamRequest(const StartStreamParams* params, int id, char* buffer, int capacity);
int parseStartStreamRequest(const JsonMessage* message, StartStreamParams* params);
int buildResumeStreamRequest(const ResumeStreamParams* params, int id, char* buffer, int capacity);
int parseResumeStreamRequest(const JsonMessage* message, ResumeStreamParams* params);
int buildUnmuteStreamRequest(const UnmuteStreamParams* params, int id, char* buffer, int capacity);
int parseUnmuteStreamRequest(const JsonMessage* message, UnmuteStreamParams* params);

// RESULT holds STREAM_ID, and ERROR_CODE only when errorCode is negative. The readers give an error response's
// code in errorCode and return 0; otherwise STREAM_ID is required and a missing ERROR_CODE reads as 0.
int buildStartStreamResult(const StartStreamResultParams* params, int id, char* buffer, int capacity);
int parseStartStreamResult(const JsonMessage* message, StartStreamResultParams* params);
int buildResumeStreamResult(const ResumeStreamResultParams* params, int id, char* buffer, int capacity);
int parseResumeStreamResult(const JsonMessage* message, ResumeStreamResultParams* params);
int buildUnmuteStreamResult(const UnmuteStreamResultParams* params, int id, char* buffer, int capacity);
int parseUnmuteStreamResult(const JsonMessage* message, UnmuteStreamResultParams* params);

// FPS_MAXIMUM optional for the reader.
int buildStreamLayoutChangedNotification(const StreamLayoutChangedParams* params, char* buffer, int capacity);
int parseStreamLayoutChangedNotification(const JsonMessage* message, StreamLayoutChangedParams* params);

int buildReqKeyFrameNotification(const ReqKeyFrameParams* params, char* buffer, int capacity);
int parseReqKeyFrameNotification(const JsonMessage* message, ReqKeyFrameParams* params);
int buildServerReqKeyFrameNotification(const ServerReqKeyFrameParams* params, char* buffer, int capacity);
int parseServerReqKeyFrameNotification(const JsonMessage* message, ServerReqKeyFrameParams* params);

} // namespace PLX

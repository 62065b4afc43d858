#pragma once

#include "source/Utils/JsonMessage.h"
#include "source/transport/RpcCodec.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace PLX {

// The receiver's control messages to a client, the moderator's requests and the receiver's moderator reports,
// the pass-through messages, and the notices about conferencing devices and channel resets. Builders and readers
// follow the rules in RpcCodec.h. Lock, Unlock, SetRemoteViewEnable, KickOut, NotifyRemoteViewCount,
// VCUnavailable, RefreshModeratorInformations, ReqSetRemoteView, the Req2 requests without a record and the
// moderator reports travel with the generic builders and readers of RpcCodec.h.

// The pass-through object as the readers give it: 1 to kForwardMessageCapacity - 1 characters and a NUL.
constexpr int kForwardMessageCapacity = 1024;
// The receiver builds ForwardServerMessage in a buffer of this size.
constexpr int kForwardServerMessageCapacity = 2048;
// KickOut reasons the receiver side sends: replaced as moderator, and no room for another client.
constexpr int32_t kKickOutReasonReplaced = 1;
constexpr int32_t kKickOutReasonFull = 2;

// Requests from the receiver about the client's own stream. The library itself sends and reads them with the
// generic stream notifications; these records write and read the same texts.
struct ReqMuteStreamParams {
    uint32_t streamId;
};

struct ReqUnmuteStreamParams {
    uint32_t streamId;
};

struct ReqStartStreamParams {
    uint32_t streamId;
    int32_t position; // 0 to 12
};

struct ReqStopStreamParams {
    uint32_t streamId;
};

struct ReqPauseStreamParams {
    uint32_t streamId;
};

struct ReqResumeStreamParams {
    uint32_t streamId;
};

struct ReqSetStreamLayoutPositionParams {
    uint32_t streamId;
    int32_t position; // 0 to 12
};

// Sent as FROM_CLIENT_ID, FROM_STREAM_ID, TO_CLIENT_ID, TO_STREAM_ID.
struct ReqSwapStreamLayoutPositionParams {
    uint32_t fromClientId;
    uint32_t fromStreamId;
    uint32_t toClientId;
    uint32_t toStreamId;
};

struct Req2KickOutParams {
    uint32_t clientId;
    int32_t reason;
};

// Which conferencing devices the receiver has; each flag 0 or 1 (a non-zero flag is sent as true).
struct VCAvailableParams {
    uint8_t uvc;     // a camera
    uint8_t uac;     // a microphone
    uint8_t speaker; // a speaker
};

// One of the client's channels must be set up again. channelType: 2 video, 3 audio, 4 HID, 6 media.
struct NotifyChannelResetParams {
    uint32_t streamId;
    int32_t reason;
    int32_t channelType;
};

// What the receiver reports about one stream and its client, under the keys cid, sid, name, st, as, ps, at, ot,
// av and ts.
struct ModeratorStream {
    uint32_t clientId = 0;
    uint32_t streamId = 0;
    std::string name;
    int32_t state = 0;
    int32_t audioState = 0;
    int32_t position = 0;
    int32_t appType = 0;
    int32_t osType = 0;
    std::string appVersion;
    uint64_t timestamp = 0;
};

// The receiver's report on every stream: rv's st and ct, and the stream records by (client ID, stream ID).
struct ModeratorInformations {
    int32_t remoteViewState = 0;
    int32_t remoteViewCount = 0;
    std::map<std::pair<uint32_t, uint32_t>, ModeratorStream> streams;
};

inline constexpr void (*initReqMuteStreamParams)(ReqMuteStreamParams*) = zeroRecord<ReqMuteStreamParams>;
inline constexpr void (*initReqUnmuteStreamParams)(ReqUnmuteStreamParams*) = zeroRecord<ReqUnmuteStreamParams>;
inline constexpr void (*initReqStartStreamParams)(ReqStartStreamParams*) = zeroRecord<ReqStartStreamParams>;
inline constexpr void (*initReqStopStreamParams)(ReqStopStreamParams*) = zeroRecord<ReqStopStreamParams>;
inline constexpr void (*initReqPauseStreamParams)(ReqPauseStreamParams*) = zeroRecord<ReqPauseStreamParams>;
inline constexpr void (*initReqResumeStreamParams)(ReqResumeStreamParams*) = zeroRecord<ReqResumeStreamParams>;
inline constexpr void (*initReqSetStreamLayoutPositionParams)(ReqSetStreamLayoutPositionParams*) =
    zeroRecord<ReqSetStreamLayoutPositionParams>;

int buildReqMuteStreamNotification(const ReqMuteStreamParams* params, char* buffer, int capacity);
int parseReqMuteStreamNotification(const JsonMessage* message, ReqMuteStreamParams* params);
int buildReqUnmuteStreamNotification(const ReqUnmuteStreamParams* params, char* buffer, int capacity);
int parseReqUnmuteStreamNotification(const JsonMessage* message, ReqUnmuteStreamParams* params);
int buildReqStartStreamNotification(const ReqStartStreamParams* params, char* buffer, int capacity);
int parseReqStartStreamNotification(const JsonMessage* message, ReqStartStreamParams* params);
int buildReqStopStreamNotification(const ReqStopStreamParams* params, char* buffer, int capacity);
int parseReqStopStreamNotification(const JsonMessage* message, ReqStopStreamParams* params);
int buildReqPauseStreamNotification(const ReqPauseStreamParams* params, char* buffer, int capacity);
int parseReqPauseStreamNotification(const JsonMessage* message, ReqPauseStreamParams* params);
int buildReqResumeStreamNotification(const ReqResumeStreamParams* params, char* buffer, int capacity);
int parseReqResumeStreamNotification(const JsonMessage* message, ReqResumeStreamParams* params);
int buildReqSetStreamLayoutPositionNotification(const ReqSetStreamLayoutPositionParams* params, char* buffer,
                                                int capacity);
int parseReqSetStreamLayoutPositionNotification(const JsonMessage* message, ReqSetStreamLayoutPositionParams* params);

int buildReqSwapStreamLayoutPositionNotification(const ReqSwapStreamLayoutPositionParams* params, char* buffer,
                                                 int capacity);
int parseReqSwapStreamLayoutPositionNotification(const JsonMessage* message, ReqSwapStreamLayoutPositionParams* params);
int buildReq2KickOutNotification(const Req2KickOutParams* params, char* buffer, int capacity);
int parseReq2KickOutNotification(const JsonMessage* message, Req2KickOutParams* params);

// PARAMS {"FORWARD_MESSAGE": object}: json must be the text of one JSON object, which is parsed and written
// again (eErrorCodeInvalid otherwise).
int buildForwardMessageNotification(const char* json, char* buffer, int capacity);
int buildForwardServerMessageNotification(const char* json, char* buffer, int capacity);
// Either message's FORWARD_MESSAGE object as compact JSON text with its NUL in output. eErrorCodeInvalid, with an
// empty output, when FORWARD_MESSAGE is missing or not an object, or its text is empty or would take capacity
// characters or more.
int parseForwardMessageNotification(const JsonMessage* message, char* output, int capacity);

// The {"stream": record} of NotifyClientLogIn, NotifyClientLogOut and NotifyStream...: each present, well-typed
// member is stored (cid and sid as u32); without an object "stream" nothing changes. Always 0 (eErrorCodeInvalid
// only for a missing argument).
int parseModeratorStream(const JsonMessage* message, ModeratorStream* stream);
// The {"streams": [records], "rv": {"st", "ct"}} of NotifyModeratorInformations: each object element is read into
// a new record (cid and sid as i32) and added unless its (cid, sid) is already there; other elements are skipped;
// rv's members are stored when they are integers. Always 0 (eErrorCodeInvalid only for a missing argument).
int parseModeratorInformations(const JsonMessage* message, ModeratorInformations* informations);

int buildVCAvailableNotification(const VCAvailableParams* params, char* buffer, int capacity);
// Each flag must be JSON true or false.
int parseVCAvailableNotification(const JsonMessage* message, VCAvailableParams* params);

int buildNotifyChannelResetNotification(const NotifyChannelResetParams* params, char* buffer, int capacity);
int parseNotifyChannelResetNotification(const JsonMessage* message, NotifyChannelResetParams* params);

} // namespace PLX

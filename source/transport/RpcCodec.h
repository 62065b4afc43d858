#pragma once

#include "source/Utils/JsonMessage.h"
#include "source/transport/RpcKeys.h"
#include "source/transport/RpcMethod.h"

#include <cstdint>

namespace PLX {

// The command messages' text buffers: every message, and the receiver's moderator reports.
constexpr int kRpcMessageCapacity = 1024;
constexpr int kRpcLargeMessageCapacity = 16384;
// Layout positions on the receiver's screen.
constexpr int32_t kRpcPositionMinimum = 0;
constexpr int32_t kRpcPositionMaximum = 12;

// How the codec's builders and readers behave (SessionMessages.h, StreamMessages.h, ControlMessages.h follow the
// same rules):
// - A builder writes one compact JSON text, members in the protocol's order, into buffer and returns its length.
//   The text takes at most capacity - 2 characters and is followed by a NUL. Texts are escaped; free texts (names,
//   messages) travel as Base64; a caller's JSON text is parsed and written again. A message that does not fit
//   fails with eErrorCodeNoBuffers; a missing buffer or record, a method outside the table, a request numbered -1,
//   a text that is not UTF-8 or a JSON text that is not an object fails with eErrorCodeInvalid. A failed builder leaves
//   an empty text, never a cut one.
// - A reader takes an already classified message and reads its PARAMS (RESULT for a response) into the record:
//   every present, well-typed, in-range value is stored, the rest of the record is left as it was. It returns 0
//   when every required key was stored, else eErrorCodeInvalid (also for a missing message or record).
// The codec keeps no state; any thread may call it on its own buffers, records and messages.

// Zeroes a parameter record; each record has an initialiser of its own name built from this one
// (initOpenStreamParams and so on).
template <typename Record> void zeroRecord(Record* record) {
    if (record != nullptr) {
        *record = Record{};
    }
}

// Generic notifications and a response, for the method number given.
int buildJsonParamsNotification(int method, const char* json, char* buffer, int capacity); // PARAMS: a JSON object
int buildClientStreamNotification(int method, uint32_t clientId, uint32_t streamId, char* buffer, int capacity);
int buildClientNotification(int method, uint32_t clientId, char* buffer, int capacity);
int buildStreamNotification(int method, uint32_t streamId, char* buffer, int capacity);
int buildClientStreamPositionNotification(int method, uint32_t clientId, uint32_t streamId, int32_t position,
                                          char* buffer, int capacity);
int buildStreamPositionNotification(int method, uint32_t streamId, int32_t position, char* buffer, int capacity);
int buildBareNotification(int method, char* buffer, int capacity); // METHOD alone
int buildIntNotification(int method, int32_t value, char* buffer, int capacity);
int buildBoolNotification(int method, bool value, char* buffer, int capacity);
int buildIntResult(int id, int32_t value, char* buffer, int capacity);

// Generic readers of PARAMS; every key required; positions 0 to 12.
int parseClientStreamParams(const JsonMessage* message, uint32_t* clientId, uint32_t* streamId);
int parseClientParams(const JsonMessage* message, uint32_t* clientId);
int parseStreamParams(const JsonMessage* message, uint32_t* streamId);
int parseClientStreamPositionParams(const JsonMessage* message, uint32_t* clientId, uint32_t* streamId,
                                    int32_t* position);
int parseStreamPositionParams(const JsonMessage* message, uint32_t* streamId, int32_t* position);

// PARAMS as a plain value: the integer when PARAMS is one (int32), else fallback (ByeBye, KickOut,
// NotifyRemoteViewCount, ReqSetRemoteView, Req2KickOutAll); and whether PARAMS is JSON true (SetRemoteViewEnable).
int32_t getIntParams(const JsonMessage* message, int32_t fallback);
bool getBoolParams(const JsonMessage* message);

} // namespace PLX

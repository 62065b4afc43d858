#pragma once

#include "source/Utils/JsonMessage.h"
#include "source/transport/AppType.h"
#include "source/transport/RpcCodec.h"

#include <cstdint>

namespace PLX {

// The session's messages: capabilities, identities, the login-code challenge, log-in with its proof and result,
// log-out and keep-alive; and the derivation of the login proof and the session key. Builders and readers follow
// the rules in RpcCodec.h. Records are plain and zeroed by their init function before they are filled or read;
// text fields always end in a NUL inside their width.

constexpr int kRpcNameLength = 256;      // names, Base64-carried texts, MODEL, VENDOR
constexpr int kRpcVersionLength = 64;    // APP_VERSION
constexpr int kRpcMacLength = 24;        // MAC
constexpr int kRpcAddressLength = 64;    // a peer's or the local address text
constexpr int kPinCodeDigestLength = 32; // the login proof
constexpr int kPinCodeMaxLength = 32;    // the longest login code the proof's block holds
constexpr int kSessionKeyLength = 32;
// A login-code type of 1 means no code is needed; 1 to 4 are valid.
constexpr int32_t kPinCodeTypeNone = 1;
constexpr int32_t kPinCodeTypeMaximum = 4;
constexpr int32_t kOsTypeMaximum = 7;

// SetCapabilities as the client sends it; the client keeps it for the session, since it enters the login proof.
struct SetCapabilitiesParams {
    uint64_t features;
    uint32_t flags;
    int32_t osType; // 0 to 7
    uint32_t version;
    uint64_t nonce;
    uint64_t timestamp;
};

// SetCapabilities as the receiver sends it; OPT travels beside the record as a JSON text.
struct ServerSetCapabilitiesParams {
    uint64_t features; // bit kServerFeatureMediaChannel: the receiver offers the media channel
    uint32_t flags;
    uint32_t version;
    uint32_t width;
    uint32_t height;
    uint64_t nonce;
    uint64_t timestamp;
};
constexpr uint64_t kServerFeatureMediaChannel = 0x2;

struct UpdateClientInformationsParams {
    char appName[kRpcNameLength]; // sent as Base64
    char appVersion[kRpcVersionLength];
    char model[kRpcNameLength];
    char vendor[kRpcNameLength];
    int32_t osType; // 0 to 7
    uint32_t version;
    int32_t appType; // 0 to 8
    // Not sent: the receiver side fills these from the connection.
    char peerAddress[kRpcAddressLength];
    uint16_t peerPort;
};

struct UpdateServerInformationsParams {
    char hostname[kRpcNameLength]; // sent as Base64
    char mac[kRpcMacLength];
    char model[kRpcNameLength];
    char vendor[kRpcNameLength];
    // Not sent: the receiver side fills these from the connection.
    char localAddress[kRpcAddressLength];
    uint16_t localPort;
};

// The login-code configuration and the receiver's challenge.
struct SetPinCodeConfigParams {
    int32_t pinCodeType; // 1 to 4
    int32_t pinCodeLen;
    uint64_t nonce;
    uint64_t timestamp;
};

struct LogInParams {
    char username[kRpcNameLength];         // sent as Base64
    uint8_t pinCode[kPinCodeDigestLength]; // the proof, sent as Base64; never the code itself
    int32_t pinCodeLength;                 // as sent: 32; as read: the decoder's result
    uint64_t nonce;
    uint64_t timestamp;
    uint64_t hidNonce;
    uint64_t mediaNonce;
};

// The LogIn response: the success form (result >= 0) carries clientId, nonce, timestamp and the nonces; the failure
// form carries the reason in result and a fresh challenge.
struct LogInResultParams {
    int32_t result;
    uint32_t clientId;
    uint64_t nonce;
    uint64_t timestamp;
    uint64_t hidNonce;
    SetPinCodeConfigParams challenge;
    uint64_t mediaNonce;
};

struct LogOutParams {
    uint64_t timestamp;
};

// SYNC: the sender's wall-clock milliseconds; ACK: the SYNC last received from the peer (0 before the first).
struct KeepAliveParams {
    uint64_t sync;
    uint64_t ack;
};

struct ServerKeepAliveParams {
    uint64_t sync;
    uint64_t ack;
};

inline constexpr void (*initSetCapabilitiesParams)(SetCapabilitiesParams*) = zeroRecord<SetCapabilitiesParams>;
inline constexpr void (*initServerSetCapabilitiesParams)(ServerSetCapabilitiesParams*) =
    zeroRecord<ServerSetCapabilitiesParams>;
inline constexpr void (*initUpdateClientInformationsParams)(UpdateClientInformationsParams*) =
    zeroRecord<UpdateClientInformationsParams>;
inline constexpr void (*initUpdateServerInformationsParams)(UpdateServerInformationsParams*) =
    zeroRecord<UpdateServerInformationsParams>;
inline constexpr void (*initSetPinCodeConfigParams)(SetPinCodeConfigParams*) = zeroRecord<SetPinCodeConfigParams>;
inline constexpr void (*initLogInParams)(LogInParams*) = zeroRecord<LogInParams>;
inline constexpr void (*initLogInResultParams)(LogInResultParams*) = zeroRecord<LogInResultParams>;
inline constexpr void (*initLogOutParams)(LogOutParams*) = zeroRecord<LogOutParams>;
inline constexpr void (*initKeepAliveParams)(KeepAliveParams*) = zeroRecord<KeepAliveParams>;
inline constexpr void (*initServerKeepAliveParams)(ServerKeepAliveParams*) = zeroRecord<ServerKeepAliveParams>;

int buildSetCapabilitiesNotification(const SetCapabilitiesParams* params, char* buffer, int capacity);
int parseSetCapabilitiesNotification(const JsonMessage* message, SetCapabilitiesParams* params);

// opt: the receiver's optional capabilities as a JSON object text; missing or shorter than 2 characters sends {}.
int buildServerSetCapabilitiesNotification(const ServerSetCapabilitiesParams* params, const char* opt, char* buffer,
                                           int capacity);
// OPT, when it is an object, is written back as compact JSON into opt (with its NUL, within optCapacity bytes);
// when it is absent, not an object, or does not fit, opt receives an empty text. Without opt, or with an
// optCapacity of 0 or less, OPT is not looked at. OPT never changes the result.
int parseServerSetCapabilitiesNotification(const JsonMessage* message, ServerSetCapabilitiesParams* params, char* opt,
                                           int optCapacity);

int buildUpdateClientInformationsNotification(const UpdateClientInformationsParams* params, char* buffer, int capacity);
// VERSION optional (0 when absent); appType is set to 2 before it is read.
int parseUpdateClientInformationsNotification(const JsonMessage* message, UpdateClientInformationsParams* params);

int buildUpdateServerInformationsNotification(const UpdateServerInformationsParams* params, char* buffer, int capacity);
int parseUpdateServerInformationsNotification(const JsonMessage* message, UpdateServerInformationsParams* params);

int buildSetPinCodeConfigNotification(const SetPinCodeConfigParams* params, char* buffer, int capacity);
int parseSetPinCodeConfigNotification(const JsonMessage* message, SetPinCodeConfigParams* params);

// PIN_CODE is empty when pinCodeLength is 0 or less.
int buildLogInRequest(const LogInParams* params, int id, char* buffer, int capacity);
// USERNAME and MEDIA_NONCE optional; PIN_CODE required as any text, its decoder result kept in pinCodeLength.
int parseLogInRequest(const JsonMessage* message, LogInParams* params);

int buildLogInResult(const LogInResultParams* params, int id, char* buffer, int capacity);
// Reads RESULT first and then the form its sign selects; a missing RESULT keeps the record's (and so, after the
// init, the success form) and fails the read, so the caller must treat eErrorCodeInvalid as a failed log-in.
int parseLogInResult(const JsonMessage* message, LogInResultParams* params);

int buildLogOutNotification(const LogOutParams* params, char* buffer, int capacity);
int parseLogOutNotification(const JsonMessage* message, LogOutParams* params);

int buildKeepAliveNotification(const KeepAliveParams* params, char* buffer, int capacity);
int parseKeepAliveNotification(const JsonMessage* message, KeepAliveParams* params);
int buildServerKeepAliveNotification(const ServerKeepAliveParams* params, char* buffer, int capacity);
int parseServerKeepAliveNotification(const JsonMessage* message, ServerKeepAliveParams* params);

// The login proof: HMAC-SHA256 over a 387-byte block of the client's capabilities (as it sent them), the
// receiver's capabilities (as received), the challenge in force, the user name and the login code, under the key
// challenge nonce, challenge timestamp, nonce, timestamp (those of the LogIn request that carries the proof), all
// little-endian. userName: NUL-terminated, at most 255 bytes; code: at most kPinCodeMaxLength bytes, nothing when
// codeLength is 0 or less. 0, or eErrorCodeInvalid (digest untouched) when a record, the user name, the code (with
// a positive length) or the output is missing, or the name or the code is too long. Neither the code nor the
// proof is logged anywhere.
int computePinCodeDigest(const SetCapabilitiesParams* client, const ServerSetCapabilitiesParams* server,
                         const SetPinCodeConfigParams* challenge, const char* userName, const uint8_t* code,
                         int codeLength, uint64_t nonce, uint64_t timestamp, uint8_t* digest);

// The session key both ends derive after a successful log-in: HMAC-SHA256 keyed by the receiver's nonce and
// timestamp and the client's nonce and timestamp, over the same four values in reverse order (little-endian).
// Does nothing without an output.
void deriveSessionKey(uint64_t serverNonce, uint64_t serverTimestamp, uint64_t clientNonce, uint64_t clientTimestamp,
                      uint8_t* key);

} // namespace PLX

#include "source/transport/SessionMessages.h"

#include "source/Utils/ByteOrder.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Hmac.h"
#include "source/transport/RpcCodec.h"
#include "source/transport/RpcReader.h"
#include "source/transport/RpcRecordShapes.h"
#include "source/transport/RpcWriter.h"

#include <cstring>

namespace PLX {

namespace {

// The proof's block: 36 bytes of client capabilities, 40 of receiver capabilities, 24 of challenge, then the user
// name (at most 255 bytes) and the code (at most 32), zero-filled to the end.
constexpr int kDigestNameOffset = 100;
constexpr int kDigestMaxNameLength = 255;
constexpr int kDigestBlockLength = kDigestNameOffset + kDigestMaxNameLength + kPinCodeMaxLength;
static_assert(kDigestBlockLength == 387);

// The application type a client is taken for until its UpdateClientInformations says otherwise.
constexpr int32_t kDefaultAppType = 2;

class LittleEndianBlock {
public:
    explicit LittleEndianBlock(uint8_t* bytes) : mCursor(bytes) {}

    template <ByteOrderValue... T> void put(T... values) { (putOne(values), ...); }
    void put(const void* bytes, size_t length) {
        if (length > 0) {
            std::memcpy(mCursor, bytes, length);
            mCursor += length;
        }
    }

private:
    template <ByteOrderValue T> void putOne(T value) {
        const T ordered = hostToLittleEndian(value);
        std::memcpy(mCursor, &ordered, sizeof(ordered));
        mCursor += sizeof(ordered);
    }

    uint8_t* mCursor;
};

// The login-code configuration, alone or as the renewed challenge of a refused log-in.
void writeChallenge(RpcWriter& writer, const SetPinCodeConfigParams& challenge) {
    writer.i32(kRpcKeyPinCodeType, challenge.pinCodeType);
    writer.i32(kRpcKeyPinCodeLen, challenge.pinCodeLen);
    writer.u64(kRpcKeyNonce, challenge.nonce);
    writer.u64(kRpcKeyTimestamp, challenge.timestamp);
}

void readChallenge(RpcReader& reader, SetPinCodeConfigParams& challenge) {
    reader.i32(kRpcKeyPinCodeType, &challenge.pinCodeType, kPinCodeTypeNone, kPinCodeTypeMaximum);
    reader.i32(kRpcKeyPinCodeLen, &challenge.pinCodeLen);
    reader.u64(kRpcKeyNonce, &challenge.nonce);
    reader.u64(kRpcKeyTimestamp, &challenge.timestamp);
}

// Both ends' KeepAlive carry the same two values.
template <typename Params> void writeSyncAck(RpcWriter& writer, const Params& params) {
    writer.u64(kRpcKeySync, params.sync);
    writer.u64(kRpcKeyAck, params.ack);
}

template <typename Params> void readSyncAck(RpcReader& reader, Params& params) {
    reader.u64(kRpcKeySync, &params.sync);
    reader.u64(kRpcKeyAck, &params.ack);
}

// The log-in request and its answer carry the same four values.
template <typename Params> void writeLogInNonces(RpcWriter& writer, const Params& params) {
    writer.u64(kRpcKeyNonce, params.nonce);
    writer.u64(kRpcKeyTimestamp, params.timestamp);
    writer.u64(kRpcKeyHidNonce, params.hidNonce);
    writer.u64(kRpcKeyMediaNonce, params.mediaNonce);
}

template <typename Params> void readLogInNonces(RpcReader& reader, Params& params) {
    reader.u64(kRpcKeyNonce, &params.nonce);
    reader.u64(kRpcKeyTimestamp, &params.timestamp);
    reader.u64(kRpcKeyHidNonce, &params.hidNonce);
    reader.u64(kRpcKeyMediaNonce, &params.mediaNonce, RpcReader::kOptional);
}

void hmacSha256(const uint8_t* key, const uint8_t* data, int length, uint8_t* output) {
    Hmac hmac;
    hmac.setKey(key);
    hmac.digest(data, length, output);
}

} // namespace

int buildSetCapabilitiesNotification(const SetCapabilitiesParams* params, char* buffer, int capacity) {
    return buildParamsNotification(eRpcMethodSetCapabilities, params, buffer, capacity,
                                   [](RpcWriter& writer, const SetCapabilitiesParams& p) {
                                       writer.u64(kRpcKeyFeatures, p.features);
                                       writer.u32(kRpcKeyFlags, p.flags);
                                       writer.i32(kRpcKeyOsType, p.osType);
                                       writer.u32(kRpcKeyVersion, p.version);
                                       writer.u64(kRpcKeyNonce, p.nonce);
                                       writer.u64(kRpcKeyTimestamp, p.timestamp);
                                   });
}

int parseSetCapabilitiesNotification(const JsonMessage* message, SetCapabilitiesParams* params) {
    return readParams(message, params, [](RpcReader& reader, SetCapabilitiesParams& p) {
        reader.u64(kRpcKeyFeatures, &p.features);
        reader.u32(kRpcKeyFlags, &p.flags);
        reader.i32(kRpcKeyOsType, &p.osType, 0, kOsTypeMaximum);
        reader.u32(kRpcKeyVersion, &p.version);
        reader.u64(kRpcKeyNonce, &p.nonce);
        reader.u64(kRpcKeyTimestamp, &p.timestamp);
    });
}

int buildServerSetCapabilitiesNotification(const ServerSetCapabilitiesParams* params, const char* opt, char* buffer,
                                           int capacity) {
    const bool noOptions = opt == nullptr || opt[0] == '\0' || opt[1] == '\0';
    return buildParamsNotification(eRpcMethodSetCapabilities, params, buffer, capacity,
                                   [&](RpcWriter& writer, const ServerSetCapabilitiesParams& p) {
                                       writer.u64(kRpcKeyFeatures, p.features);
                                       writer.u32(kRpcKeyFlags, p.flags);
                                       writer.u32(kRpcKeyVersion, p.version);
                                       writer.u32(kRpcKeyWidth, p.width);
                                       writer.u32(kRpcKeyHeight, p.height);
                                       writer.u64(kRpcKeyNonce, p.nonce);
                                       writer.u64(kRpcKeyTimestamp, p.timestamp);
                                       writer.jsonObject(kRpcKeyOpt, noOptions ? "{}" : opt);
                                   });
}

int parseServerSetCapabilitiesNotification(const JsonMessage* message, ServerSetCapabilitiesParams* params, char* opt,
                                           int optCapacity) {
    return readParams(message, params, [&](RpcReader& reader, ServerSetCapabilitiesParams& p) {
        reader.u64(kRpcKeyFeatures, &p.features);
        reader.u32(kRpcKeyFlags, &p.flags);
        reader.u32(kRpcKeyVersion, &p.version);
        reader.u32(kRpcKeyWidth, &p.width);
        reader.u32(kRpcKeyHeight, &p.height);
        reader.u64(kRpcKeyNonce, &p.nonce);
        reader.u64(kRpcKeyTimestamp, &p.timestamp);
        if (opt == nullptr || optCapacity <= 0) {
            return;
        }
        // An object that does not fit leaves the text empty rather than cut into broken JSON.
        const Json::Value* options = reader.member(kRpcKeyOpt);
        opt[0] = '\0';
        if (options != nullptr && options->IsObject()) {
            writeJsonText(*options, opt, optCapacity);
        }
    });
}

int buildUpdateClientInformationsNotification(const UpdateClientInformationsParams* params, char* buffer,
                                              int capacity) {
    return buildParamsNotification(eRpcMethodUpdateClientInformations, params, buffer, capacity,
                                   [](RpcWriter& writer, const UpdateClientInformationsParams& p) {
                                       writer.base64Text(kRpcKeyAppName, p.appName);
                                       writer.text(kRpcKeyAppVersion, p.appVersion);
                                       writer.text(kRpcKeyModel, p.model);
                                       writer.text(kRpcKeyVendor, p.vendor);
                                       writer.i32(kRpcKeyOsType, p.osType);
                                       writer.u32(kRpcKeyVersion, p.version);
                                       writer.i32(kRpcKeyAppType, p.appType);
                                   });
}

int parseUpdateClientInformationsNotification(const JsonMessage* message, UpdateClientInformationsParams* params) {
    return readParams(message, params, [](RpcReader& reader, UpdateClientInformationsParams& p) {
        p.appType = kDefaultAppType;
        reader.base64Text(kRpcKeyAppName, p.appName, RpcReader::kRequired, true);
        reader.text(kRpcKeyAppVersion, p.appVersion, RpcReader::kRequired, true);
        reader.text(kRpcKeyModel, p.model, RpcReader::kRequired, true);
        reader.text(kRpcKeyVendor, p.vendor, RpcReader::kRequired, true);
        reader.i32(kRpcKeyOsType, &p.osType, 0, kOsTypeMaximum);
        if (!reader.u32(kRpcKeyVersion, &p.version, RpcReader::kOptional)) {
            p.version = 0;
        }
        reader.i32(kRpcKeyAppType, &p.appType, 0, kAppTypeMaximum);
    });
}

int buildUpdateServerInformationsNotification(const UpdateServerInformationsParams* params, char* buffer,
                                              int capacity) {
    return buildParamsNotification(eRpcMethodUpdateServerInformations, params, buffer, capacity,
                                   [](RpcWriter& writer, const UpdateServerInformationsParams& p) {
                                       writer.base64Text(kRpcKeyHostname, p.hostname);
                                       writer.text(kRpcKeyMac, p.mac);
                                       writer.text(kRpcKeyModel, p.model);
                                       writer.text(kRpcKeyVendor, p.vendor);
                                   });
}

int parseUpdateServerInformationsNotification(const JsonMessage* message, UpdateServerInformationsParams* params) {
    return readParams(message, params, [](RpcReader& reader, UpdateServerInformationsParams& p) {
        reader.base64Text(kRpcKeyHostname, p.hostname, RpcReader::kRequired, true);
        reader.text(kRpcKeyMac, p.mac, RpcReader::kRequired, true);
        reader.text(kRpcKeyModel, p.model, RpcReader::kRequired, true);
        reader.text(kRpcKeyVendor, p.vendor, RpcReader::kRequired, true);
    });
}

int buildSetPinCodeConfigNotification(const SetPinCodeConfigParams* params, char* buffer, int capacity) {
    return buildParamsNotification(eRpcMethodSetPinCodeConfig, params, buffer, capacity, writeChallenge);
}

int parseSetPinCodeConfigNotification(const JsonMessage* message, SetPinCodeConfigParams* params) {
    return readParams(message, params, readChallenge);
}

int buildLogInRequest(const LogInParams* params, int id, char* buffer, int capacity) {
    return buildParamsRequest(
        eRpcMethodLogIn, id, params, buffer, capacity, [](RpcWriter& writer, const LogInParams& p) {
            writer.base64Text(kRpcKeyUsername, p.username);
            writer.base64(kRpcKeyPinCode, p.pinCode,
                          p.pinCodeLength < kPinCodeDigestLength ? p.pinCodeLength : kPinCodeDigestLength);
            writeLogInNonces(writer, p);
        });
}

int parseLogInRequest(const JsonMessage* message, LogInParams* params) {
    return readParams(message, params, [](RpcReader& reader, LogInParams& p) {
        reader.base64Text(kRpcKeyUsername, p.username, RpcReader::kOptional, false);
        reader.base64Bytes(kRpcKeyPinCode, p.pinCode, kPinCodeDigestLength, &p.pinCodeLength);
        readLogInNonces(reader, p);
    });
}

int buildLogInResult(const LogInResultParams* params, int id, char* buffer, int capacity) {
    return buildResultObject(id, params, buffer, capacity, [](RpcWriter& writer, const LogInResultParams& p) {
        writer.i32(kRpcKeyResult, p.result);
        if (p.result < 0) {
            writeChallenge(writer, p.challenge);
            return;
        }
        writer.u32(kRpcKeyClientId, p.clientId);
        writeLogInNonces(writer, p);
    });
}

int parseLogInResult(const JsonMessage* message, LogInResultParams* params) {
    return readResult(message, params, [](RpcReader& reader, LogInResultParams& p) {
        reader.i32(kRpcKeyResult, &p.result);
        if (p.result < 0) {
            readChallenge(reader, p.challenge);
            return;
        }
        reader.u32(kRpcKeyClientId, &p.clientId);
        readLogInNonces(reader, p);
    });
}

int buildLogOutNotification(const LogOutParams* params, char* buffer, int capacity) {
    return buildParamsNotification(
        eRpcMethodLogOut, params, buffer, capacity,
        [](RpcWriter& writer, const LogOutParams& p) { writer.u64(kRpcKeyTimestamp, p.timestamp); });
}

int parseLogOutNotification(const JsonMessage* message, LogOutParams* params) {
    return readParams(message, params,
                      [](RpcReader& reader, LogOutParams& p) { reader.u64(kRpcKeyTimestamp, &p.timestamp); });
}

int buildKeepAliveNotification(const KeepAliveParams* params, char* buffer, int capacity) {
    return buildParamsNotification(eRpcMethodKeepAlive, params, buffer, capacity, writeSyncAck<KeepAliveParams>);
}

int parseKeepAliveNotification(const JsonMessage* message, KeepAliveParams* params) {
    return readParams(message, params, readSyncAck<KeepAliveParams>);
}

int buildServerKeepAliveNotification(const ServerKeepAliveParams* params, char* buffer, int capacity) {
    return buildParamsNotification(eRpcMethodKeepAlive, params, buffer, capacity, writeSyncAck<ServerKeepAliveParams>);
}

int parseServerKeepAliveNotification(const JsonMessage* message, ServerKeepAliveParams* params) {
    return readParams(message, params, readSyncAck<ServerKeepAliveParams>);
}

int computePinCodeDigest(const SetCapabilitiesParams* client, const ServerSetCapabilitiesParams* server,
                         const SetPinCodeConfigParams* challenge, const char* userName, const uint8_t* code,
                         int codeLength, uint64_t nonce, uint64_t timestamp, uint8_t* digest) {
    if (client == nullptr || server == nullptr || challenge == nullptr || userName == nullptr || digest == nullptr) {
        return eErrorCodeInvalid;
    }
    // A longer name or code would not fit the block: refusing it keeps both ends from hashing different cuts.
    const size_t nameLength = strnlen(userName, kDigestMaxNameLength + 1);
    if (nameLength > kDigestMaxNameLength || codeLength > kPinCodeMaxLength || (codeLength > 0 && code == nullptr)) {
        return eErrorCodeInvalid;
    }
    uint8_t block[kDigestBlockLength] = {};
    LittleEndianBlock data(block);
    data.put(client->features, client->flags, client->osType, client->version, client->nonce, client->timestamp);
    data.put(server->features, server->flags, server->version, server->width, server->height, server->nonce,
             server->timestamp);
    data.put(challenge->pinCodeType, challenge->pinCodeLen, challenge->nonce, challenge->timestamp);
    data.put(userName, nameLength);
    data.put(code, codeLength > 0 ? static_cast<size_t>(codeLength) : 0);

    uint8_t key[Hmac::kKeyLength];
    LittleEndianBlock(key).put(challenge->nonce, challenge->timestamp, nonce, timestamp);
    hmacSha256(key, block, kDigestBlockLength, digest);
    explicit_bzero(block, sizeof(block)); // it held the login code
    return eErrorCodeSuccess;
}

void deriveSessionKey(uint64_t serverNonce, uint64_t serverTimestamp, uint64_t clientNonce, uint64_t clientTimestamp,
                      uint8_t* key) {
    if (key == nullptr) {
        return;
    }
    uint8_t hmacKey[Hmac::kKeyLength];
    LittleEndianBlock(hmacKey).put(serverNonce, serverTimestamp, clientNonce, clientTimestamp);
    uint8_t message[Hmac::kKeyLength];
    LittleEndianBlock(message).put(clientTimestamp, clientNonce, serverTimestamp, serverNonce);
    hmacSha256(hmacKey, message, sizeof(message), key);
}

} // namespace PLX

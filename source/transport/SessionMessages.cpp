#include "source/transport/SessionMessages.h"

#include "source/Utils/ByteOrder.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Hmac.h"
#include "source/transport/RpcCodec.h"
#include "source/transport/RpcReader.h"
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

    template <ByteOrderValue T> void put(T value) {
        const T ordered = hostToLittleEndian(value);
        std::memcpy(mCursor, &ordered, sizeof(ordered));
        mCursor += sizeof(ordered);
    }
    void put(const void* bytes, size_t length) {
        if (length > 0) {
            std::memcpy(mCursor, bytes, length);
            mCursor += length;
        }
    }

private:
    uint8_t* mCursor;
};

void hmacSha256(const uint8_t* key, const uint8_t* data, int length, uint8_t* output) {
    Hmac hmac;
    hmac.setKey(key);
    hmac.digest(data, length, output);
}

} // namespace

void initSetCapabilitiesParams(SetCapabilitiesParams* params) {
    *params = {};
}

void initServerSetCapabilitiesParams(ServerSetCapabilitiesParams* params) {
    *params = {};
}

void initUpdateClientInformationsParams(UpdateClientInformationsParams* params) {
    *params = {};
}

void initUpdateServerInformationsParams(UpdateServerInformationsParams* params) {
    *params = {};
}

void initSetPinCodeConfigParams(SetPinCodeConfigParams* params) {
    *params = {};
}

void initLogInParams(LogInParams* params) {
    *params = {};
}

void initLogInResultParams(LogInResultParams* params) {
    *params = {};
}

void initLogOutParams(LogOutParams* params) {
    *params = {};
}

void initKeepAliveParams(KeepAliveParams* params) {
    *params = {};
}

void initServerKeepAliveParams(ServerKeepAliveParams* params) {
    *params = {};
}

int buildSetCapabilitiesNotification(const SetCapabilitiesParams* params, char* buffer, int capacity) {
    if (params == nullptr) {
        return refuseMessage(buffer, capacity);
    }
    RpcWriter writer(buffer, capacity);
    writer.notification(eRpcMethodSetCapabilities);
    writer.beginObject(kJsonKeyParams);
    writer.u64(kRpcKeyFeatures, params->features);
    writer.u32(kRpcKeyFlags, params->flags);
    writer.i32(kRpcKeyOsType, params->osType);
    writer.u32(kRpcKeyVersion, params->version);
    writer.u64(kRpcKeyNonce, params->nonce);
    writer.u64(kRpcKeyTimestamp, params->timestamp);
    writer.endObject();
    return writer.finish();
}

int parseSetCapabilitiesNotification(const JsonMessage* message, SetCapabilitiesParams* params) {
    if (message == nullptr || params == nullptr) {
        return eErrorCodeInvalid;
    }
    RpcReader reader(message->getParams());
    reader.u64(kRpcKeyFeatures, &params->features);
    reader.u32(kRpcKeyFlags, &params->flags);
    reader.i32(kRpcKeyOsType, &params->osType, 0, kOsTypeMaximum);
    reader.u32(kRpcKeyVersion, &params->version);
    reader.u64(kRpcKeyNonce, &params->nonce);
    reader.u64(kRpcKeyTimestamp, &params->timestamp);
    return reader.result();
}

int buildServerSetCapabilitiesNotification(const ServerSetCapabilitiesParams* params, const char* opt, char* buffer,
                                           int capacity) {
    if (params == nullptr) {
        return refuseMessage(buffer, capacity);
    }
    RpcWriter writer(buffer, capacity);
    writer.notification(eRpcMethodSetCapabilities);
    writer.beginObject(kJsonKeyParams);
    writer.u64(kRpcKeyFeatures, params->features);
    writer.u32(kRpcKeyFlags, params->flags);
    writer.u32(kRpcKeyVersion, params->version);
    writer.u32(kRpcKeyWidth, params->width);
    writer.u32(kRpcKeyHeight, params->height);
    writer.u64(kRpcKeyNonce, params->nonce);
    writer.u64(kRpcKeyTimestamp, params->timestamp);
    const bool noOptions = opt == nullptr || opt[0] == '\0' || opt[1] == '\0';
    writer.jsonObject(kRpcKeyOpt, noOptions ? "{}" : opt);
    writer.endObject();
    return writer.finish();
}

int parseServerSetCapabilitiesNotification(const JsonMessage* message, ServerSetCapabilitiesParams* params, char* opt,
                                           int optCapacity) {
    if (message == nullptr || params == nullptr) {
        return eErrorCodeInvalid;
    }
    RpcReader reader(message->getParams());
    reader.u64(kRpcKeyFeatures, &params->features);
    reader.u32(kRpcKeyFlags, &params->flags);
    reader.u32(kRpcKeyVersion, &params->version);
    reader.u32(kRpcKeyWidth, &params->width);
    reader.u32(kRpcKeyHeight, &params->height);
    reader.u64(kRpcKeyNonce, &params->nonce);
    reader.u64(kRpcKeyTimestamp, &params->timestamp);
    if (opt != nullptr && optCapacity > 0) {
        const Json::Value* options = reader.member(kRpcKeyOpt);
        opt[0] = '\0';
        if (options != nullptr && options->IsObject()) {
            writeJsonText(*options, opt, optCapacity);
        }
    }
    return reader.result();
}

int buildUpdateClientInformationsNotification(const UpdateClientInformationsParams* params, char* buffer,
                                              int capacity) {
    if (params == nullptr) {
        return refuseMessage(buffer, capacity);
    }
    RpcWriter writer(buffer, capacity);
    writer.notification(eRpcMethodUpdateClientInformations);
    writer.beginObject(kJsonKeyParams);
    writer.base64Text(kRpcKeyAppName, params->appName);
    writer.text(kRpcKeyAppVersion, params->appVersion);
    writer.text(kRpcKeyModel, params->model);
    writer.text(kRpcKeyVendor, params->vendor);
    writer.i32(kRpcKeyOsType, params->osType);
    writer.u32(kRpcKeyVersion, params->version);
    writer.i32(kRpcKeyAppType, params->appType);
    writer.endObject();
    return writer.finish();
}

int parseUpdateClientInformationsNotification(const JsonMessage* message, UpdateClientInformationsParams* params) {
    if (message == nullptr || params == nullptr) {
        return eErrorCodeInvalid;
    }
    RpcReader reader(message->getParams());
    params->appType = kDefaultAppType;
    reader.base64Text(kRpcKeyAppName, params->appName, RpcReader::kRequired, true);
    reader.text(kRpcKeyAppVersion, params->appVersion, RpcReader::kRequired, true);
    reader.text(kRpcKeyModel, params->model, RpcReader::kRequired, true);
    reader.text(kRpcKeyVendor, params->vendor, RpcReader::kRequired, true);
    reader.i32(kRpcKeyOsType, &params->osType, 0, kOsTypeMaximum);
    if (!reader.u32(kRpcKeyVersion, &params->version, RpcReader::kOptional)) {
        params->version = 0;
    }
    reader.i32(kRpcKeyAppType, &params->appType, 0, kAppTypeMaximum);
    return reader.result();
}

int buildUpdateServerInformationsNotification(const UpdateServerInformationsParams* params, char* buffer,
                                              int capacity) {
    if (params == nullptr) {
        return refuseMessage(buffer, capacity);
    }
    RpcWriter writer(buffer, capacity);
    writer.notification(eRpcMethodUpdateServerInformations);
    writer.beginObject(kJsonKeyParams);
    writer.base64Text(kRpcKeyHostname, params->hostname);
    writer.text(kRpcKeyMac, params->mac);
    writer.text(kRpcKeyModel, params->model);
    writer.text(kRpcKeyVendor, params->vendor);
    writer.endObject();
    return writer.finish();
}

int parseUpdateServerInformationsNotification(const JsonMessage* message, UpdateServerInformationsParams* params) {
    if (message == nullptr || params == nullptr) {
        return eErrorCodeInvalid;
    }
    RpcReader reader(message->getParams());
    reader.base64Text(kRpcKeyHostname, params->hostname, RpcReader::kRequired, true);
    reader.text(kRpcKeyMac, params->mac, RpcReader::kRequired, true);
    reader.text(kRpcKeyModel, params->model, RpcReader::kRequired, true);
    reader.text(kRpcKeyVendor, params->vendor, RpcReader::kRequired, true);
    return reader.result();
}

int buildSetPinCodeConfigNotification(const SetPinCodeConfigParams* params, char* buffer, int capacity) {
    if (params == nullptr) {
        return refuseMessage(buffer, capacity);
    }
    RpcWriter writer(buffer, capacity);
    writer.notification(eRpcMethodSetPinCodeConfig);
    writer.beginObject(kJsonKeyParams);
    writer.i32(kRpcKeyPinCodeType, params->pinCodeType);
    writer.i32(kRpcKeyPinCodeLen, params->pinCodeLen);
    writer.u64(kRpcKeyNonce, params->nonce);
    writer.u64(kRpcKeyTimestamp, params->timestamp);
    writer.endObject();
    return writer.finish();
}

int parseSetPinCodeConfigNotification(const JsonMessage* message, SetPinCodeConfigParams* params) {
    if (message == nullptr || params == nullptr) {
        return eErrorCodeInvalid;
    }
    RpcReader reader(message->getParams());
    reader.i32(kRpcKeyPinCodeType, &params->pinCodeType, kPinCodeTypeNone, kPinCodeTypeMaximum);
    reader.i32(kRpcKeyPinCodeLen, &params->pinCodeLen);
    reader.u64(kRpcKeyNonce, &params->nonce);
    reader.u64(kRpcKeyTimestamp, &params->timestamp);
    return reader.result();
}

int buildLogInRequest(const LogInParams* params, int id, char* buffer, int capacity) {
    if (params == nullptr) {
        return refuseMessage(buffer, capacity);
    }
    RpcWriter writer(buffer, capacity);
    writer.request(eRpcMethodLogIn, id);
    writer.beginObject(kJsonKeyParams);
    writer.base64Text(kRpcKeyUsername, params->username);
    const int proofLength = params->pinCodeLength < kPinCodeDigestLength ? params->pinCodeLength : kPinCodeDigestLength;
    writer.base64(kRpcKeyPinCode, params->pinCode, proofLength);
    writer.u64(kRpcKeyNonce, params->nonce);
    writer.u64(kRpcKeyTimestamp, params->timestamp);
    writer.u64(kRpcKeyHidNonce, params->hidNonce);
    writer.u64(kRpcKeyMediaNonce, params->mediaNonce);
    writer.endObject();
    return writer.finish();
}

int parseLogInRequest(const JsonMessage* message, LogInParams* params) {
    if (message == nullptr || params == nullptr) {
        return eErrorCodeInvalid;
    }
    RpcReader reader(message->getParams());
    reader.base64Text(kRpcKeyUsername, params->username, RpcReader::kOptional, false);
    reader.base64Bytes(kRpcKeyPinCode, params->pinCode, kPinCodeDigestLength, &params->pinCodeLength);
    reader.u64(kRpcKeyNonce, &params->nonce);
    reader.u64(kRpcKeyTimestamp, &params->timestamp);
    reader.u64(kRpcKeyHidNonce, &params->hidNonce);
    reader.u64(kRpcKeyMediaNonce, &params->mediaNonce, RpcReader::kOptional);
    return reader.result();
}

int buildLogInResult(const LogInResultParams* params, int id, char* buffer, int capacity) {
    if (params == nullptr) {
        return refuseMessage(buffer, capacity);
    }
    RpcWriter writer(buffer, capacity);
    writer.response(id);
    writer.beginObject(kJsonKeyResult);
    writer.i32(kRpcKeyResult, params->result);
    if (params->result >= 0) {
        writer.u32(kRpcKeyClientId, params->clientId);
        writer.u64(kRpcKeyNonce, params->nonce);
        writer.u64(kRpcKeyTimestamp, params->timestamp);
        writer.u64(kRpcKeyHidNonce, params->hidNonce);
        writer.u64(kRpcKeyMediaNonce, params->mediaNonce);
    } else {
        writer.i32(kRpcKeyPinCodeType, params->challenge.pinCodeType);
        writer.i32(kRpcKeyPinCodeLen, params->challenge.pinCodeLen);
        writer.u64(kRpcKeyNonce, params->challenge.nonce);
        writer.u64(kRpcKeyTimestamp, params->challenge.timestamp);
    }
    writer.endObject();
    return writer.finish();
}

int parseLogInResult(const JsonMessage* message, LogInResultParams* params) {
    if (message == nullptr || params == nullptr) {
        return eErrorCodeInvalid;
    }
    RpcReader reader(message->getResult());
    reader.i32(kRpcKeyResult, &params->result);
    if (params->result >= 0) {
        reader.u32(kRpcKeyClientId, &params->clientId);
        reader.u64(kRpcKeyNonce, &params->nonce);
        reader.u64(kRpcKeyTimestamp, &params->timestamp);
        reader.u64(kRpcKeyHidNonce, &params->hidNonce);
        reader.u64(kRpcKeyMediaNonce, &params->mediaNonce, RpcReader::kOptional);
    } else {
        reader.i32(kRpcKeyPinCodeType, &params->challenge.pinCodeType, kPinCodeTypeNone, kPinCodeTypeMaximum);
        reader.i32(kRpcKeyPinCodeLen, &params->challenge.pinCodeLen);
        reader.u64(kRpcKeyNonce, &params->challenge.nonce);
        reader.u64(kRpcKeyTimestamp, &params->challenge.timestamp);
    }
    return reader.result();
}

int buildLogOutNotification(const LogOutParams* params, char* buffer, int capacity) {
    if (params == nullptr) {
        return refuseMessage(buffer, capacity);
    }
    RpcWriter writer(buffer, capacity);
    writer.notification(eRpcMethodLogOut);
    writer.beginObject(kJsonKeyParams);
    writer.u64(kRpcKeyTimestamp, params->timestamp);
    writer.endObject();
    return writer.finish();
}

int parseLogOutNotification(const JsonMessage* message, LogOutParams* params) {
    if (message == nullptr || params == nullptr) {
        return eErrorCodeInvalid;
    }
    RpcReader reader(message->getParams());
    reader.u64(kRpcKeyTimestamp, &params->timestamp);
    return reader.result();
}

namespace {

int buildSyncAck(uint64_t sync, uint64_t ack, char* buffer, int capacity) {
    RpcWriter writer(buffer, capacity);
    writer.notification(eRpcMethodKeepAlive);
    writer.beginObject(kJsonKeyParams);
    writer.u64(kRpcKeySync, sync);
    writer.u64(kRpcKeyAck, ack);
    writer.endObject();
    return writer.finish();
}

int parseSyncAck(const JsonMessage* message, uint64_t* sync, uint64_t* ack) {
    RpcReader reader(message->getParams());
    reader.u64(kRpcKeySync, sync);
    reader.u64(kRpcKeyAck, ack);
    return reader.result();
}

} // namespace

int buildKeepAliveNotification(const KeepAliveParams* params, char* buffer, int capacity) {
    if (params == nullptr) {
        return refuseMessage(buffer, capacity);
    }
    return buildSyncAck(params->sync, params->ack, buffer, capacity);
}

int parseKeepAliveNotification(const JsonMessage* message, KeepAliveParams* params) {
    if (message == nullptr || params == nullptr) {
        return eErrorCodeInvalid;
    }
    return parseSyncAck(message, &params->sync, &params->ack);
}

int buildServerKeepAliveNotification(const ServerKeepAliveParams* params, char* buffer, int capacity) {
    if (params == nullptr) {
        return refuseMessage(buffer, capacity);
    }
    return buildSyncAck(params->sync, params->ack, buffer, capacity);
}

int parseServerKeepAliveNotification(const JsonMessage* message, ServerKeepAliveParams* params) {
    if (message == nullptr || params == nullptr) {
        return eErrorCodeInvalid;
    }
    return parseSyncAck(message, &params->sync, &params->ack);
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
    data.put(client->features);
    data.put(client->flags);
    data.put(client->osType);
    data.put(client->version);
    data.put(client->nonce);
    data.put(client->timestamp);
    data.put(server->features);
    data.put(server->flags);
    data.put(server->version);
    data.put(server->width);
    data.put(server->height);
    data.put(server->nonce);
    data.put(server->timestamp);
    data.put(challenge->pinCodeType);
    data.put(challenge->pinCodeLen);
    data.put(challenge->nonce);
    data.put(challenge->timestamp);
    data.put(userName, nameLength);
    data.put(code, codeLength > 0 ? static_cast<size_t>(codeLength) : 0);

    uint8_t key[Hmac::kKeyLength];
    LittleEndianBlock keyData(key);
    keyData.put(challenge->nonce);
    keyData.put(challenge->timestamp);
    keyData.put(nonce);
    keyData.put(timestamp);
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
    LittleEndianBlock keyData(hmacKey);
    keyData.put(serverNonce);
    keyData.put(serverTimestamp);
    keyData.put(clientNonce);
    keyData.put(clientTimestamp);
    uint8_t message[Hmac::kKeyLength];
    LittleEndianBlock messageData(message);
    messageData.put(clientTimestamp);
    messageData.put(clientNonce);
    messageData.put(serverTimestamp);
    messageData.put(serverNonce);
    hmacSha256(hmacKey, message, sizeof(message), key);
}

} // namespace PLX

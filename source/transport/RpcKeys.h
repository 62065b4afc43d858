#pragma once

namespace PLX {

// Member names inside PARAMS and RESULT of the command messages. The envelope's own names (METHOD, ID, PARAMS,
// RESULT, ERROR, CODE, MESSAGE) are in source/Utils/JsonMessage.h.
constexpr const char* kRpcKeyAppName = "APP_NAME";
constexpr const char* kRpcKeyAppVersion = "APP_VERSION";
constexpr const char* kRpcKeyFeatures = "FEATURES";
constexpr const char* kRpcKeyFlags = "FLAGS";
constexpr const char* kRpcKeyOsType = "OS_TYPE";
constexpr const char* kRpcKeyAppType = "APP_TYPE";
constexpr const char* kRpcKeyVersion = "VERSION";
constexpr const char* kRpcKeyNonce = "NONCE";
constexpr const char* kRpcKeyTimestamp = "TIMESTAMP";
constexpr const char* kRpcKeyPinCodeType = "PIN_CODE_TYPE";
constexpr const char* kRpcKeyPinCodeLen = "PIN_CODE_LEN";
constexpr const char* kRpcKeyPinCode = "PIN_CODE";
constexpr const char* kRpcKeyUsername = "USERNAME";
constexpr const char* kRpcKeySync = "SYNC";
constexpr const char* kRpcKeyAck = "ACK";
constexpr const char* kRpcKeyClientId = "CLIENT_ID";
constexpr const char* kRpcKeyStreamId = "STREAM_ID";
constexpr const char* kRpcKeyResult = "RESULT";
constexpr const char* kRpcKeyType = "TYPE";
constexpr const char* kRpcKeyEncryptionType = "ENCRYPTION_TYPE";
constexpr const char* kRpcKeyVideoCodec = "VIDEO_CODEC";
constexpr const char* kRpcKeyX = "X";
constexpr const char* kRpcKeyY = "Y";
constexpr const char* kRpcKeyWidth = "WIDTH";
constexpr const char* kRpcKeyHeight = "HEIGHT";
constexpr const char* kRpcKeyAudioCodec = "AUDIO_CODEC";
constexpr const char* kRpcKeySampleRate = "SAMPLE_RATE";
constexpr const char* kRpcKeyNumOfChannels = "NUM_OF_CHANNELS";
constexpr const char* kRpcKeyBitsPerChannel = "BITS_PER_CHANNEL";
constexpr const char* kRpcKeyFramesPerChunk = "FRAMES_PER_CHUNK";
constexpr const char* kRpcKeyHidChannelOn = "HID_CHANNEL_ON";
constexpr const char* kRpcKeyPosition = "POSITION";
constexpr const char* kRpcKeyVideoNonce = "VIDEO_NONCE";
constexpr const char* kRpcKeyAudioNonce = "AUDIO_NONCE";
constexpr const char* kRpcKeyHidNonce = "HID_NONCE";
constexpr const char* kRpcKeyMediaNonce = "MEDIA_NONCE";
constexpr const char* kRpcKeyErrorCode = "ERROR_CODE";
constexpr const char* kRpcKeyReason = "REASON";
constexpr const char* kRpcKeyName = "NAME";
constexpr const char* kRpcKeyNumOfProjectings = "NUM_OF_PROJECTINGS";
constexpr const char* kRpcKeyHostname = "HOSTNAME";
constexpr const char* kRpcKeyMac = "MAC";
constexpr const char* kRpcKeyModel = "MODEL";
constexpr const char* kRpcKeyVendor = "VENDOR";
constexpr const char* kRpcKeyFpsMaximum = "FPS_MAXIMUM";
constexpr const char* kRpcKeyOpt = "OPT";
constexpr const char* kRpcKeyForwardMessage = "FORWARD_MESSAGE";
constexpr const char* kRpcKeyUvc = "UVC";
constexpr const char* kRpcKeyUac = "UAC";
constexpr const char* kRpcKeySpeaker = "SPEAKER";
constexpr const char* kRpcKeyChannelType = "CHANNEL_TYPE";

// The key table in its numbered order.
constexpr int kRpcKeyCount = 51;
constexpr const char* kRpcKeys[kRpcKeyCount] = {
    kRpcKeyAppName,
    kRpcKeyAppVersion,
    kRpcKeyFeatures,
    kRpcKeyFlags,
    kRpcKeyOsType,
    kRpcKeyAppType,
    kRpcKeyVersion,
    kRpcKeyNonce,
    kRpcKeyTimestamp,
    kRpcKeyPinCodeType,
    kRpcKeyPinCodeLen,
    kRpcKeyPinCode,
    kRpcKeyUsername,
    kRpcKeySync,
    kRpcKeyAck,
    kRpcKeyClientId,
    kRpcKeyStreamId,
    kRpcKeyResult,
    kRpcKeyType,
    kRpcKeyEncryptionType,
    kRpcKeyVideoCodec,
    kRpcKeyX,
    kRpcKeyY,
    kRpcKeyWidth,
    kRpcKeyHeight,
    kRpcKeyAudioCodec,
    kRpcKeySampleRate,
    kRpcKeyNumOfChannels,
    kRpcKeyBitsPerChannel,
    kRpcKeyFramesPerChunk,
    kRpcKeyHidChannelOn,
    kRpcKeyPosition,
    kRpcKeyVideoNonce,
    kRpcKeyAudioNonce,
    kRpcKeyHidNonce,
    kRpcKeyMediaNonce,
    kRpcKeyErrorCode,
    kRpcKeyReason,
    kRpcKeyName,
    kRpcKeyNumOfProjectings,
    kRpcKeyHostname,
    kRpcKeyMac,
    kRpcKeyModel,
    kRpcKeyVendor,
    kRpcKeyFpsMaximum,
    kRpcKeyOpt,
    kRpcKeyForwardMessage,
    kRpcKeyUvc,
    kRpcKeyUac,
    kRpcKeySpeaker,
    kRpcKeyChannelType,
};

// The stream-swap request names both ends of the swap by these keys.
constexpr const char* kRpcKeyFromClientId = "FROM_CLIENT_ID";
constexpr const char* kRpcKeyFromStreamId = "FROM_STREAM_ID";
constexpr const char* kRpcKeyToClientId = "TO_CLIENT_ID";
constexpr const char* kRpcKeyToStreamId = "TO_STREAM_ID";

// The moderator reports: {"stream": record}, {"streams": [records], "rv": {"st", "ct"}}, and the record's keys.
constexpr const char* kModeratorKeyStream = "stream";
constexpr const char* kModeratorKeyStreams = "streams";
constexpr const char* kModeratorKeyRemoteView = "rv";
constexpr const char* kModeratorKeyClientId = "cid";
constexpr const char* kModeratorKeyStreamId = "sid";
constexpr const char* kModeratorKeyName = "name";
constexpr const char* kModeratorKeyState = "st";
constexpr const char* kModeratorKeyAudioState = "as";
constexpr const char* kModeratorKeyPosition = "ps";
constexpr const char* kModeratorKeyAppType = "at";
constexpr const char* kModeratorKeyOsType = "ot";
constexpr const char* kModeratorKeyAppVersion = "av";
constexpr const char* kModeratorKeyTimestamp = "ts";
constexpr const char* kModeratorKeyCount = "ct";

} // namespace PLX

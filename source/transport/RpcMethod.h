#pragma once

namespace PLX {

// The methods of the command protocol. A method's number is its index in the name table; both ends send the
// name, so the names (the misspelt one of eRpcMethodSetStreamLayoutPosition included) are wire texts.
enum RpcMethod : int {
    eRpcMethodNop = 0,
    eRpcMethodSetCapabilities = 1,
    eRpcMethodUpdateClientInformations = 2,
    eRpcMethodUpdateServerInformations = 3,
    eRpcMethodSetPinCodeConfig = 4,
    eRpcMethodLogIn = 5,
    eRpcMethodLogOut = 6,
    eRpcMethodByeBye = 7,
    eRpcMethodKeepAlive = 8,
    eRpcMethodOpenStream = 9,
    eRpcMethodSetStreamName = 10,
    eRpcMethodStreamReady = 11,
    eRpcMethodStreamError = 12,
    eRpcMethodCloseStream = 13,
    eRpcMethodStartStream = 14,
    eRpcMethodStopStream = 15,
    eRpcMethodPauseStream = 16,
    eRpcMethodResumeStream = 17,
    eRpcMethodMuteStream = 18,
    eRpcMethodUnmuteStream = 19,
    eRpcMethodFullScreen = 20,
    eRpcMethodAutoLayout = 21,
    eRpcMethodSetStreamLayoutPosition = 22, // sent as "SetStreamLayoutPostition"
    eRpcMethodStreamLayoutChanged = 23,
    eRpcMethodLock = 24,
    eRpcMethodUnlock = 25,
    eRpcMethodSetRemoteViewEnable = 26,
    eRpcMethodKickOut = 27,
    eRpcMethodReqMuteStream = 28,
    eRpcMethodReqUnmuteStream = 29,
    eRpcMethodReqStartStream = 30,
    eRpcMethodReqStopStream = 31,
    eRpcMethodReqPauseStream = 32,
    eRpcMethodReqResumeStream = 33,
    eRpcMethodReqKeyFrame = 34,
    eRpcMethodReqSetStreamLayoutPosition = 35,
    eRpcMethodForwardMessage = 36,
    eRpcMethodNotifyRemoteViewCount = 37,
    eRpcMethodRefreshModeratorInformations = 38,
    eRpcMethodNotifyModeratorInformations = 39,
    eRpcMethodNotifyClientLogIn = 40,
    eRpcMethodNotifyClientLogOut = 41,
    eRpcMethodNotifyStreamOpened = 42,
    eRpcMethodNotifyStreamClosed = 43,
    eRpcMethodNotifyStreamStarted = 44,
    eRpcMethodNotifyStreamStopped = 45,
    eRpcMethodNotifyStreamPaused = 46,
    eRpcMethodNotifyStreamResumed = 47,
    eRpcMethodNotifyStreamMuted = 48,
    eRpcMethodNotifyStreamUnmuted = 49,
    eRpcMethodNotifyStreamLayoutChanged = 50,
    eRpcMethodReqSetRemoteView = 51,
    eRpcMethodReqSwapStreamLayoutPosition = 52,
    eRpcMethodReq2KickOut = 53,
    eRpcMethodReq2StartStream = 54,
    eRpcMethodReq2StopStream = 55,
    eRpcMethodReq2PauseStream = 56,
    eRpcMethodReq2ResumeStream = 57,
    eRpcMethodReq2MuteStream = 58,
    eRpcMethodReq2UnmuteStream = 59,
    eRpcMethodReq2SetStreamLayoutPosition = 60,
    eRpcMethodReq2KickOutAll = 61,
    eRpcMethodReq2StopAll = 62,
    eRpcMethodReq2MuteAll = 63,
    eRpcMethodReq2UnmuteAll = 64,
    eRpcMethodForwardServerMessage = 65,
    eRpcMethodVCAvailable = 66,
    eRpcMethodVCUnavailable = 67,
    eRpcMethodNotifyChannelReset = 68,
};

constexpr int kRpcMethodCount = 69;

// The wire name of a method number, or nullptr outside 0 to kRpcMethodCount - 1. The pointers stay valid for the
// life of the process, so callers may keep them (for example as the method of an outstanding request).
const char* rpcMethodName(int method);

// The number of a wire name (compared exactly, case included), or eErrorCodeNotExist for any other text and for
// nullptr.
int rpcMethodFromName(const char* name);

} // namespace PLX

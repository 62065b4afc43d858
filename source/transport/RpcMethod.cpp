#include "source/transport/RpcMethod.h"

#include "source/Utils/ErrorCode.h"

#include <cstring>

namespace PLX {

namespace {

constexpr const char* kNames[kRpcMethodCount] = {
    "Nop",
    "SetCapabilities",
    "UpdateClientInformations",
    "UpdateServerInformations",
    "SetPinCodeConfig",
    "LogIn",
    "LogOut",
    "ByeBye",
    "KeepAlive",
    "OpenStream",
    "SetStreamName",
    "StreamReady",
    "StreamError",
    "CloseStream",
    "StartStream",
    "StopStream",
    "PauseStream",
    "ResumeStream",
    "MuteStream",
    "UnmuteStream",
    "FullScreen",
    "AutoLayout",
    "SetStreamLayoutPostition",
    "StreamLayoutChanged",
    "Lock",
    "Unlock",
    "SetRemoteViewEnable",
    "KickOut",
    "ReqMuteStream",
    "ReqUnmuteStream",
    "ReqStartStream",
    "ReqStopStream",
    "ReqPauseStream",
    "ReqResumeStream",
    "ReqKeyFrame",
    "ReqSetStreamLayoutPosition",
    "ForwardMessage",
    "NotifyRemoteViewCount",
    "RefreshModeratorInformations",
    "NotifyModeratorInformations",
    "NotifyClientLogIn",
    "NotifyClientLogOut",
    "NotifyStreamOpened",
    "NotifyStreamClosed",
    "NotifyStreamStarted",
    "NotifyStreamStopped",
    "NotifyStreamPaused",
    "NotifyStreamResumed",
    "NotifyStreamMuted",
    "NotifyStreamUnmuted",
    "NotifyStreamLayoutChanged",
    "ReqSetRemoteView",
    "ReqSwapStreamLayoutPosition",
    "Req2KickOut",
    "Req2StartStream",
    "Req2StopStream",
    "Req2PauseStream",
    "Req2ResumeStream",
    "Req2MuteStream",
    "Req2UnmuteStream",
    "Req2SetStreamLayoutPosition",
    "Req2KickOutAll",
    "Req2StopAll",
    "Req2MuteAll",
    "Req2UnmuteAll",
    "ForwardServerMessage",
    "VCAvailable",
    "VCUnavailable",
    "NotifyChannelReset",
};

} // namespace

const char* rpcMethodName(int method) {
    return method >= 0 && method < kRpcMethodCount ? kNames[method] : nullptr;
}

int rpcMethodFromName(const char* name) {
    if (name == nullptr) {
        return eErrorCodeNotExist;
    }
    for (int method = 0; method < kRpcMethodCount; ++method) {
        if (std::strcmp(kNames[method], name) == 0) {
            return method;
        }
    }
    return eErrorCodeNotExist;
}

} // namespace PLX

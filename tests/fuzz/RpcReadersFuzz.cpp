// fuzz-libs: plx_transport
// Received command texts through every reader of the codec: readers must stay inside their records' fields and
// leave every text NUL-terminated within its width, and whatever a reader stored must build again into a valid
// message or be refused with a code, never cut.
#include "source/Utils/ErrorCode.h"
#include "source/Utils/FaultLog.h"
#include "source/Utils/Json.h"
#include "source/Utils/JsonMessage.h"
#include "source/transport/ControlMessages.h"
#include "source/transport/RpcCodec.h"
#include "source/transport/SessionMessages.h"
#include "source/transport/StreamMessages.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using namespace PLX;

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

template <size_t N> void requireTerminated(const char (&field)[N]) {
    require(std::memchr(field, '\0', N) != nullptr);
}

// A builder's result: a text of that length within the capacity it was given (less the framing's terminator) that
// classifies again, or a refusal with an empty buffer.
void requireBuilt(int result, const char* buffer, int capacity = kRpcMessageCapacity) {
    if (result < 0) {
        require(result == eErrorCodeInvalid || result == eErrorCodeNoBuffers);
        require(buffer[0] == '\0');
        return;
    }
    require(static_cast<size_t>(result) == std::strlen(buffer));
    require(result <= capacity - 2);
    JsonMessage again;
    require(again.parse(buffer) == eErrorCodeSuccess);
}

// Reads the message into a zeroed record, checks the result, then builds the record's own message again.
template <typename Record, typename Parse, typename Build>
void readAndRebuild(const JsonMessage& message, Parse parse, Build build) {
    Record record;
    std::memset(static_cast<void*>(&record), 0, sizeof(record));
    const int result = parse(&message, &record);
    require(result == eErrorCodeSuccess || result == eErrorCodeInvalid);
    char buffer[kRpcMessageCapacity];
    requireBuilt(build(&record, buffer, static_cast<int>(sizeof(buffer))), buffer);
}

template <typename Record, typename Parse, typename Build>
void readAndRebuildWithId(const JsonMessage& message, Parse parse, Build build) {
    readAndRebuild<Record>(message, parse, [&](const Record* record, char* buffer, int capacity) {
        return build(record, 1, buffer, capacity);
    });
}

void readSession(const JsonMessage& message) {
    readAndRebuild<SetCapabilitiesParams>(message, parseSetCapabilitiesNotification, buildSetCapabilitiesNotification);
    ServerSetCapabilitiesParams server;
    initServerSetCapabilitiesParams(&server);
    char opt[4096];
    parseServerSetCapabilitiesNotification(&message, &server, opt, sizeof(opt));
    Json options;
    require(opt[0] == '\0' || options.parse(opt) == eErrorCodeSuccess);
    char buffer[kRpcMessageCapacity];
    requireBuilt(buildServerSetCapabilitiesNotification(&server, opt, buffer, sizeof(buffer)), buffer);

    UpdateClientInformationsParams client;
    initUpdateClientInformationsParams(&client);
    parseUpdateClientInformationsNotification(&message, &client);
    requireTerminated(client.appName);
    requireTerminated(client.appVersion);
    requireTerminated(client.model);
    requireTerminated(client.vendor);
    requireBuilt(buildUpdateClientInformationsNotification(&client, buffer, sizeof(buffer)), buffer);

    UpdateServerInformationsParams serverInfo;
    initUpdateServerInformationsParams(&serverInfo);
    parseUpdateServerInformationsNotification(&message, &serverInfo);
    requireTerminated(serverInfo.hostname);
    requireTerminated(serverInfo.mac);
    requireTerminated(serverInfo.model);
    requireTerminated(serverInfo.vendor);
    requireBuilt(buildUpdateServerInformationsNotification(&serverInfo, buffer, sizeof(buffer)), buffer);

    LogInParams logIn;
    initLogInParams(&logIn);
    parseLogInRequest(&message, &logIn);
    requireTerminated(logIn.username);
    require(logIn.pinCodeLength <= kPinCodeDigestLength);
    requireBuilt(buildLogInRequest(&logIn, 1, buffer, sizeof(buffer)), buffer);

    readAndRebuild<SetPinCodeConfigParams>(message, parseSetPinCodeConfigNotification,
                                           buildSetPinCodeConfigNotification);
    readAndRebuildWithId<LogInResultParams>(message, parseLogInResult, buildLogInResult);
    readAndRebuild<LogOutParams>(message, parseLogOutNotification, buildLogOutNotification);
    readAndRebuild<KeepAliveParams>(message, parseKeepAliveNotification, buildKeepAliveNotification);
    readAndRebuild<ServerKeepAliveParams>(message, parseServerKeepAliveNotification, buildServerKeepAliveNotification);
}

void readStreams(const JsonMessage& message) {
    OpenStreamParams open;
    initOpenStreamParams(&open);
    parseOpenStreamRequest(&message, &open);
    requireTerminated(open.name);
    char buffer[kRpcMessageCapacity];
    requireBuilt(buildOpenStreamRequest(&open, 1, buffer, sizeof(buffer)), buffer);
    SetStreamNameParams name;
    initSetStreamNameParams(&name);
    parseSetStreamNameNotification(&message, &name);
    requireTerminated(name.name);
    requireBuilt(buildSetStreamNameNotification(&name, buffer, sizeof(buffer)), buffer);

    readAndRebuildWithId<OpenStreamResultParams>(message, parseOpenStreamResult, buildOpenStreamResult);
    readAndRebuild<StreamReadyParams>(message, parseStreamReadyNotification, buildStreamReadyNotification);
    readAndRebuild<StreamErrorParams>(message, parseStreamErrorNotification, buildStreamErrorNotification);
    readAndRebuild<CloseStreamParams>(message, parseCloseStreamNotification, buildCloseStreamNotification);
    readAndRebuild<StopStreamParams>(message, parseStopStreamNotification, buildStopStreamNotification);
    readAndRebuild<PauseStreamParams>(message, parsePauseStreamNotification, buildPauseStreamNotification);
    readAndRebuild<MuteStreamParams>(message, parseMuteStreamNotification, buildMuteStreamNotification);
    readAndRebuild<FullScreenParams>(message, parseFullScreenNotification, buildFullScreenNotification);
    readAndRebuild<AutoLayoutParams>(message, parseAutoLayoutNotification, buildAutoLayoutNotification);
    readAndRebuild<SetStreamLayoutPositionParams>(message, parseSetStreamLayoutPositionNotification,
                                                  buildSetStreamLayoutPositionNotification);
    readAndRebuildWithId<StartStreamParams>(message, parseStartStreamRequest, buildStartStreamRequest);
    readAndRebuildWithId<ResumeStreamParams>(message, parseResumeStreamRequest, buildResumeStreamRequest);
    readAndRebuildWithId<UnmuteStreamParams>(message, parseUnmuteStreamRequest, buildUnmuteStreamRequest);
    readAndRebuildWithId<StartStreamResultParams>(message, parseStartStreamResult, buildStartStreamResult);
    readAndRebuildWithId<ResumeStreamResultParams>(message, parseResumeStreamResult, buildResumeStreamResult);
    readAndRebuildWithId<UnmuteStreamResultParams>(message, parseUnmuteStreamResult, buildUnmuteStreamResult);
    readAndRebuild<StreamLayoutChangedParams>(message, parseStreamLayoutChangedNotification,
                                              buildStreamLayoutChangedNotification);
    readAndRebuild<ReqKeyFrameParams>(message, parseReqKeyFrameNotification, buildReqKeyFrameNotification);
}

void readControl(const JsonMessage& message) {
    readAndRebuild<ReqStartStreamParams>(message, parseReqStartStreamNotification, buildReqStartStreamNotification);
    readAndRebuild<ReqSetStreamLayoutPositionParams>(message, parseReqSetStreamLayoutPositionNotification,
                                                     buildReqSetStreamLayoutPositionNotification);
    readAndRebuild<ReqSwapStreamLayoutPositionParams>(message, parseReqSwapStreamLayoutPositionNotification,
                                                      buildReqSwapStreamLayoutPositionNotification);
    readAndRebuild<Req2KickOutParams>(message, parseReq2KickOutNotification, buildReq2KickOutNotification);
    readAndRebuild<VCAvailableParams>(message, parseVCAvailableNotification, buildVCAvailableNotification);
    readAndRebuild<NotifyChannelResetParams>(message, parseNotifyChannelResetNotification,
                                             buildNotifyChannelResetNotification);

    char forwarded[kForwardMessageCapacity];
    if (parseForwardMessageNotification(&message, forwarded, sizeof(forwarded)) == eErrorCodeSuccess) {
        const size_t length = std::strlen(forwarded);
        require(length >= 2 && length < sizeof(forwarded));
        char buffer[kForwardServerMessageCapacity];
        requireBuilt(buildForwardServerMessageNotification(forwarded, buffer, sizeof(buffer)), buffer,
                     kForwardServerMessageCapacity);
    } else {
        require(forwarded[0] == '\0');
    }

    ModeratorStream stream;
    require(parseModeratorStream(&message, &stream) == eErrorCodeSuccess);
    ModeratorInformations informations;
    require(parseModeratorInformations(&message, &informations) == eErrorCodeSuccess);

    uint32_t clientId = 0, streamId = 0;
    int32_t position = 0;
    parseClientStreamPositionParams(&message, &clientId, &streamId, &position);
    require(position >= kRpcPositionMinimum && position <= kRpcPositionMaximum);
    parseClientStreamParams(&message, &clientId, &streamId);
    parseClientParams(&message, &clientId);
    getIntParams(&message, 0);
    getBoolParams(&message);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        PLX::setFaultSink([](int, const std::string&) {});
        return true;
    }();
    (void)quiet;
    const std::string text(reinterpret_cast<const char*>(data), size);
    JsonMessage message;
    if (message.parse(text.c_str()) != eErrorCodeSuccess) {
        return 0;
    }
    readSession(message);
    readStreams(message);
    readControl(message);
    return 0;
}

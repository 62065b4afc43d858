#include "source/transport/CommandMessageReader.h"

#include "source/Utils/ErrorCode.h"
#include "source/Utils/LogRateLimit.h"
#include "source/Utils/Logger.h"
#include "source/transport/RpcMethod.h"

namespace PLX {

void CommandMessageReader::onPacketHandlerProcessJsonData(CommandPacketHandler*, const char* json, int length) {
    if (json == nullptr || length <= 0) {
        return;
    }
    const int parsed = mMessage.parse(json);
    if (parsed != eErrorCodeSuccess) {
        failReading(parsed);
        return;
    }
    switch (mMessage.getType()) {
    case JsonMessage::eTypeRequest:
        handleRequest(&mMessage);
        break;
    case JsonMessage::eTypeResponse:
        handleResponse(&mMessage);
        break;
    case JsonMessage::eTypeError:
        handleError(&mMessage);
        break;
    case JsonMessage::eTypeNotification:
        handleNotification(&mMessage);
        break;
    default:
        failReading(eErrorCodeSuccess);
        break;
    }
}

void CommandMessageReader::onPacketHandlerAcquireBinaryDataBuffer(CommandPacketHandler*, int length, uint8_t**) {
    logger().logCallback("PacketHandler::Listener::onPacketHandlerAcquireBinaryDataBuffer() %p %d", owner(), length);
}

void CommandMessageReader::onPacketHandlerProcessBinaryData(CommandPacketHandler*, const uint8_t*, int length) {
    logger().logCallback("PacketHandler::Listener::onPacketHandlerProcessBinaryData() %p %d", owner(), length);
}

void CommandMessageReader::handleRequest(JsonMessage* message) {
    logger().log(Logger::kLevelInfo, "%s %p: handleRequest() %s %d", readerName(), owner(), message->getMethod(),
                 message->getId());
    dispatch(message, true);
}

void CommandMessageReader::handleNotification(JsonMessage* message) {
    logger().log(Logger::kLevelVerbose, "%s %p: handleNotification() %s", readerName(), owner(), message->getMethod());
    dispatch(message, false);
}

void CommandMessageReader::dispatch(JsonMessage* message, bool request) {
    const int method = rpcMethodFromName(message->getMethod());
    if (method >= 0 && runMethodHandler(message, method)) {
        return;
    }
    // Nothing goes back: the peer learns nothing from an unknown method. The peer sends as many as it likes: the
    // lines go through limits, so that they never wipe the log.
    if (request) {
        static LogRateLimit limit;
        logger().logLimited(limit, Logger::kLevelError, "%s %p: NOT SUPPORT THIS METHOD - METHOD=%s, ID=%d",
                            readerName(), owner(), message->getMethod(), message->getId());
    } else {
        static LogRateLimit limit;
        logger().logLimited(limit, Logger::kLevelError, "%s %p: NOT SUPPORT THIS NOTIFICATION - METHOD=%s",
                            readerName(), owner(), message->getMethod());
    }
}

void CommandMessageReader::handleResponse(JsonMessage* message) {
    const int id = message->getId();
    logger().log(Logger::kLevelInfo, "%s %p: handleResponse() %d", readerName(), owner(), id);
    const char* method = removeRequest(id);
    if (method == nullptr) {
        static LogRateLimit limit;
        logger().logLimited(limit, Logger::kLevelWarning, "%s %p: UNKNOWN RESPONSE: %d", readerName(), owner(), id);
        return;
    }
    logger().log(Logger::kLevelInfo, "%s %p: HANDLE RESPONSE: %d %s", readerName(), owner(), id, method);
    handleAnswer(message, id, method);
}

void CommandMessageReader::handleError(JsonMessage* message) {
    const int id = message->getId();
    logger().log(Logger::kLevelInfo, "%s %p: handleError() %d %d", readerName(), owner(), id, message->getErrorCode());
    const char* method = removeRequest(id);
    // An error answer to Nop needs nobody's attention.
    if (method != nullptr && rpcMethodFromName(method) != eRpcMethodNop) {
        handleErrorAnswer(message, id, method);
    }
}

} // namespace PLX

#pragma once

#include "source/Utils/JsonMessage.h"
#include "source/transport/CommandPacketHandler.h"

#include <cstdint>

namespace PLX {

// The reading half both ends of a command channel share: every JSON text the packet handler delivers is parsed and
// handed on by its kind. Requests and notifications go to the handler registered for their method (an unknown
// method is only logged: nothing is answered); responses and error responses are matched with the request they
// answer, which leaves the owner's request table; a text that is no command message ends reading. Binary parts are
// not taken on a command channel: they are only logged. Log lines begin with the owner's class name and address.
//
// Threads: the connection's read thread; the message being handled belongs to it.
class CommandMessageReader : public CommandPacketHandler::Listener {
public:
    // The outstanding request's method (from the method table), now forgotten; null when none has this id.
    virtual const char* removeRequest(int id) = 0;

protected:
    // The class name log lines begin with ("CommandChannel", "CommandChannelService").
    virtual const char* readerName() const = 0;
    // Runs the handler registered for the method number; false when there is none.
    virtual bool runMethodHandler(JsonMessage* message, int method) = 0;
    // An answer to one of the owner's requests: its id and its method.
    virtual void handleAnswer(JsonMessage* message, int id, const char* method) = 0;
    virtual void handleErrorAnswer(JsonMessage* message, int id, const char* method) = 0;
    // Reading must end: the parse code of a broken text, or 0 for a message of no known kind.
    virtual void failReading(int error) = 0;

    virtual void handleRequest(JsonMessage* message);
    virtual void handleResponse(JsonMessage* message);
    virtual void handleNotification(JsonMessage* message);
    virtual void handleError(JsonMessage* message);

    void onPacketHandlerProcessJsonData(CommandPacketHandler* handler, const char* json, int length) override;
    void onPacketHandlerAcquireBinaryDataBuffer(CommandPacketHandler* handler, int length, uint8_t** buffer) override;
    void onPacketHandlerProcessBinaryData(CommandPacketHandler* handler, const uint8_t* data, int length) override;

private:
    void dispatch(JsonMessage* message, bool request);
    // The whole owner object, as its own log lines name it.
    const void* owner() const { return dynamic_cast<const void*>(this); }

    JsonMessage mMessage;
};

} // namespace PLX

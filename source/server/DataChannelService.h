#pragma once

#include "source/Utils/ErrorCode.h"
#include "source/server/ChannelService.h"
#include "source/server/TCPClientService.h"
#include "source/transport/DataChannelCore.h"
#include "source/transport/DataChannelParams.h"
#include "source/transport/DataPacketHandler.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace PLX {

class TCPServer;

// The receiver's end of a sender's data connection ("DATA", "VIEO", "AUIO", "HID ", "MEIA"): plain TCP, every
// packet framed and enciphered as at the sending end (DataChannelCore) with the cipher pair the parameters of start
// choose. It
// answers clock-sync requests itself and hands every other packet to its listener; the video, audio, HID and media
// kinds derive from it and are their own listeners. A plain service of type 1 serves "DATA" connections.
//
// Threads: the TCP server's event thread opens it; the owner starts, sends, stops and closes it; the connection's
// read loop delivers packets and errors and may send (clock-sync answers, video acknowledgements). Writes are
// serialised by the packet handler and, inside it, by the write mutex around the connection. stop and close join
// the read loop, so they are never called from inside a listener call of the same service.
// Lock order: the framing's send mutex, then the write mutex.
class DataChannelService : public ChannelService,
                           public DataChannelCore,
                           private DataPacketHandler::Delegate,
                           private DataPacketHandler::Listener,
                           private TCPClientService::Listener {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        // One received packet other than clock sync; data and length as DataPacketHandler gives them.
        virtual void onDataChannelServiceDataReady(DataChannelService* service, uint8_t content, uint8_t flags,
                                                   uint64_t timestamp, const uint8_t* data, int length) = 0;
        virtual void onDataChannelServiceReadTimeout(DataChannelService* service) = 0;
        // Reading has ended because of this error.
        virtual void onDataChannelServiceError(DataChannelService* service, int error) = 0;
    };

    static constexpr int kSendTimeoutMs = 8000;

    DataChannelService();
    ~DataChannelService() override;

    // Takes the connection in the clear (a kind then resets its own state). 0; eErrorCodeInvalid without a connection
    // or server; eErrorCodeBusy when one is held; the connection's code (the connection is then forgotten and the
    // server recycles it).
    virtual int open(uint32_t clientId, uint32_t streamId, TCPClientService* service, TCPServer* server);
    // Sets up the ciphers and the framing and starts reading into a buffer of the maximum packet size (the kinds
    // start with listeners of their own, so this one is not virtual). 0;
    // eErrorCodeInvalid for a missing listener or parameters; eErrorCodeBusy when a listener is set; the framing's
    // or the connection's code.
    int start(Listener* listener, const DataChannelParams* params);
    // Whether the connection still reads; true without a connection.
    virtual bool isRunning() const;
    void preStop() override;
    // Ends reading, releases the framing and the ciphers and forgets the listener.
    void stop() override;
    // Stops and hands the connection back to the server.
    void close() override;

    // A failed send also ends the connection's reading.
    int sendPacket(uint8_t content, uint8_t flags, uint64_t timestamp, const uint8_t* data, int length,
                   uint32_t serial) override;
    void dataReady(uint8_t content, uint8_t flags, uint64_t timestamp, const uint8_t* data, int length) override;

    // The sender's handshake request flags (bit 15 asks a video channel for acknowledgements); 0 when closed.
    uint16_t getHandshakeFlags() const;
    // The sender's address and port; eErrorCodeFault without a connection.
    virtual int getPeerAddress(char* text, int size, uint16_t* port);
    // The connection, for log lines only; null when closed.
    const void* getConnection() const { return mConnection; }

protected:
    // How a kind's log lines name it: "<name> <address>: OPENED. (<connection>, <id>)", "... OPEN FAILED. (<code>)"
    // and so on, in lower-case words for the media channel; its first-packet line names it packetName.
    struct KindLines {
        const char* name;
        const char* packetName;
        bool lowerCase;
    };
    enum KindLine {
        eLineOpened,
        eLineOpenFailed,
        eLineStarted,
        eLineStartFailed,
        eLinePreStopped,
        eLineStopped,
        eLineClosed,
        eLineReleased,
        eLineError,
        eLineDataReady,
        eLineCount
    };

    // A kind: type and log lines (static, never null).
    DataChannelService(int type, const KindLines* kind);

    // What a kind does on top of the base: after a successful open, first in close, and in stop once the base has
    // let go of its listener.
    virtual void resetKind() {}
    virtual void closeKind() {}
    virtual void forgetKindListener() {}

    // The kinds' start: keeps the kind's listener in slot and starts the base with the kind itself as data
    // listener. 0; eErrorCodeInvalid for a missing listener or parameters; eErrorCodeBusy when slot is taken; the
    // base's code (the listener stays, so a second start answers eErrorCodeBusy).
    template <typename KindListener>
    int startKind(KindListener*& slot, KindListener* listener, const DataChannelParams* params, Listener* self) {
        if (listener == nullptr || params == nullptr) {
            return eErrorCodeInvalid;
        }
        if (slot != nullptr) {
            return eErrorCodeBusy;
        }
        slot = listener;
        return start(self, params);
    }
    // The kinds' destructors: close (with the kind's steps, which the base destructor can no longer reach) and
    // the released line.
    void releaseKind();
    // The kind's error line.
    void reportError(int error) const;
    // The kind's first-packet line.
    void reportFirstPacket(uint8_t content, uint8_t flags, uint64_t timestamp, int length) const;

private:
    int onDataPacketHandlerSendData(DataPacketHandler* handler, const uint8_t* data, int length) override;
    void onDataPacketHandlerDataReady(DataPacketHandler* handler, const DataPacketHeader* header,
                                      const uint8_t* payload, int length) override;
    void onDataPacketHandlerError(DataPacketHandler* handler, int error) override;
    void onTCPClientServiceDataReceived(TCPClientService* service, uint8_t* data, int length, int* consumed) override;
    void onTCPClientServiceReadTimeout(TCPClientService* service) override;
    void onTCPClientServiceError(TCPClientService* service, int error) override;

    void logKind(KindLine line) const;
    void logKindResult(KindLine line, int result) const;

    // Each line in upper-case and in lower-case words, beginning with the kind's name and the address.
    static const char* const kKindFormats[2][eLineCount];

    const KindLines* mKind;
    // Set by start, read by the read loop (started after it is set) and cleared by stop after the loop ended.
    Listener* mListener = nullptr;
    TCPClientService* mConnection = nullptr;
    TCPServer* mServer = nullptr;
    // Held around every write to the connection and by close while it hands the connection back, so that no write
    // is under way when the connection goes to the recycler.
    std::mutex mWriteMutex;
};

} // namespace PLX

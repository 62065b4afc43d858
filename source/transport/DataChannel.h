#pragma once

#include "source/transport/Channel.h"
#include "source/transport/DataChannelCore.h"
#include "source/transport/DataChannelParams.h"
#include "source/transport/DataPacketHandler.h"
#include "source/transport/TCPClient.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace PLX {

// The common base of the video, audio, HID and media channels: one plain TCP connection opened with the channel
// handshake of its kind (no TLS), and the ciphers and framing both ends share (DataChannelCore). It sends packets for
// its subclass and hands received packets to its listener, which is the subclass itself. It never reconnects: failures
// go to the listener and the owner closes the channel.
//
// Threads: the owner opens, sends and closes from its thread; the connection's read thread delivers packets,
// time-outs and errors through the listener and may send itself (a video channel's acknowledgements). Close holds
// the channel mutex only to take the connection away, never while it waits for the read thread or a sender, so it
// cannot deadlock with them: it shuts the connection down first (a write under way fails at once, also one the read
// thread makes to a peer that stopped reading), and a send that finds the connection gone fails without waiting.
// Close joins the read thread, so it must never be called from inside a listener call of the same channel.
// Lock order: the framing's send mutex, then the channel mutex (a packet's write takes the connection under it).
class DataChannel : public Channel,
                    public DataChannelCore,
                    private DataPacketHandler::Delegate,
                    private DataPacketHandler::Listener,
                    private TCPClient::Listener {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void onDataChannelHandshakeFailed(DataChannel* channel, int error) = 0;
        virtual void onDataChannelHandshakeDone(DataChannel* channel) = 0;
        virtual void onDataChannelConnectionFailed(DataChannel* channel, int error) = 0;
        virtual void onDataChannelConnected(DataChannel* channel) = 0;
        virtual void onDataChannelDisconnected(DataChannel* channel) = 0;
        // One received packet other than clock sync; data and length as DataPacketHandler gives them.
        virtual void onDataChannelDataReady(DataChannel* channel, uint8_t content, uint8_t flags, uint64_t timestamp,
                                            const uint8_t* data, int length) = 0;
        virtual void onDataChannelReadTimeout(DataChannel* channel) = 0;
        virtual void onDataChannelError(DataChannel* channel, int error) = 0;
    };

    static constexpr int kSendTimeoutMs = 8000;

    explicit DataChannel(int type);
    ~DataChannel() override;

    // Closes the connection (telling the listener Disconnected when there was one), releases the framing and the
    // ciphers and forgets the listener. Harmless on a closed channel.
    void close() override;

    // Sets up the ciphers and the framing, connects with the handshake code of the channel's type and starts
    // reading into a buffer of the maximum packet size. Reports HandshakeFailed or HandshakeDone, then
    // ConnectionFailed or Connected. 0; eErrorCodeInvalid (missing listener, host or params, empty host, port 0)
    // and eErrorCodeBusy (already open) without a listener call; eErrorCodeNotSupported for type 5 or above 6;
    // otherwise the failure's code, after which the channel is closed.
    virtual int open(Listener* listener, const char* host, uint16_t port, uint32_t id1, uint32_t id2,
                     const DataChannelParams* params);

    int sendClockSync(uint64_t first, uint64_t second) override;
    // eErrorCodeNotInitialized, without building the packet, until the connection is open: a packet built while the
    // channel opens would use send counter values the peer never sees.
    int sendPacket(uint8_t content, uint8_t flags, uint64_t timestamp, const uint8_t* data, int length,
                   uint32_t serial) override;
    void dataReady(uint8_t content, uint8_t flags, uint64_t timestamp, const uint8_t* data, int length) override;

    const DataChannelParams& getParams() const { return mParams; }
    // The reply flags of the handshake (bit 15 makes a video channel acknowledged); 0 when closed.
    uint16_t getHandshakeFlags();
    // The connection, for log lines only; null when closed.
    const void* getConnection();

protected:
    // What every open needs: a listener, a host that is not empty and a port.
    static bool hasOpenArguments(const void* listener, const char* host, uint16_t port) {
        return listener != nullptr && host != nullptr && host[0] != '\0' && port != 0;
    }

private:
    int onDataPacketHandlerSendData(DataPacketHandler* handler, const uint8_t* data, int length) override;
    void onDataPacketHandlerDataReady(DataPacketHandler* handler, const DataPacketHeader* header,
                                      const uint8_t* payload, int length) override;
    void onDataPacketHandlerError(DataPacketHandler* handler, int error) override;
    void onTCPClientDataReceived(TCPClient* client, uint8_t* data, int length, int* consumed) override;
    void onTCPClientReadTimeout(TCPClient* client) override;
    void onTCPClientError(TCPClient* client, int error) override;

    int connect(Listener* listener, const char* host, uint16_t port, uint32_t id1, uint32_t id2);

    // Set by open, read by the read thread (started after it is set) and cleared by close after the thread ended.
    Listener* mListener = nullptr;
    DataChannelParams mParams;
    // The channel mutex guards the connection pointer and the listener's presence. Senders take a reference under
    // it and write outside it, so close never waits for a write while it holds the mutex.
    std::mutex mChannelMutex;
    std::shared_ptr<TCPClient> mConnection;
    // Set while close ends the connection, so that the errors this causes on the read thread are not reported.
    std::atomic<bool> mClosing{false};
    uint64_t mClockSync[2] = {};
};

} // namespace PLX

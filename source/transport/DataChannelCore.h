#pragma once

#include "source/transport/DataChannelParams.h"
#include "source/transport/DataPacketHandler.h"

#include <cstdint>
#include <memory>

namespace PLX {

class DataEncryptor;
class DataDecryptor;

// What both ends of a data channel share, as the base of the sender's DataChannel and the receiver's
// DataChannelService: the pair of data ciphers the channel's parameters choose, the packet framing over them, and
// the clock-sync packet. Each end brings the connection (the framing's delegate), the packet listener and what it
// does with a received packet.
//
// Threads: the channel's owner sets the ciphers and the framing up before the read loop starts and releases them
// after it ended; packets are sent from any thread (the framing serialises whole packets) and parsed on the read
// loop's thread.
class DataChannelCore {
public:
    static constexpr int kClockSyncSize = 16;

    DataChannelCore();
    virtual ~DataChannelCore();
    DataChannelCore(const DataChannelCore&) = delete;
    DataChannelCore& operator=(const DataChannelCore&) = delete;

    // Two values as a clock-sync packet (content 4, 16 bytes, both little-endian), sent through sendPacket.
    virtual int sendClockSync(uint64_t first, uint64_t second);
    // One packet through the framing: 0 or its code.
    virtual int sendPacket(uint8_t content, uint8_t flags, uint64_t timestamp, const uint8_t* data, int length,
                           uint32_t serial);
    // The encryptor of the encryption type keyed with the key and the send counter, the decryptor with the receive
    // counter (type 1 ChaCha20, 2 Salsa20, anything else pass-through). 0.
    virtual int setupCipher(const DataChannelParams* params);
    virtual void releaseCipher();
    // Passes a received packet other than clock sync on to the channel's listener.
    virtual void dataReady(uint8_t content, uint8_t flags, uint64_t timestamp, const uint8_t* data, int length) = 0;

    int getEncryptionType() const { return mEncryptionType; }

protected:
    // Clock sync (every content with bit 0x04 but the end packet, 255) stays inside the channel; the end packet goes
    // on, so that the channels can report the end of the peer's data.
    static bool isClockSync(uint8_t content);
    // The first of the two values of a clock-sync payload (at least kClockSyncSize bytes).
    static uint64_t clockSyncFirst(const uint8_t* payload);

    // Frames with the ciphers set up: DataPacketHandler::init's results.
    int startFraming(DataPacketHandler::Listener* listener, DataPacketHandler::Delegate* delegate,
                     int maximumPacketSize);
    // Waits for a packet another sender has under way; after this, sends find no delegate.
    void stopFraming() { mPacketHandler.release(); }
    int parse(uint8_t* data, int length) { return mPacketHandler.parse(data, length); }

private:
    int mEncryptionType = 0;
    std::unique_ptr<DataEncryptor> mEncryptor;
    std::unique_ptr<DataDecryptor> mDecryptor;
    DataPacketHandler mPacketHandler;
};

} // namespace PLX

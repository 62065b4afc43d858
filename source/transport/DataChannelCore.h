#pragma once

#include "source/transport/DataChannelParams.h"
#include "source/transport/DataPacketHandler.h"

#include <cstdint>
#include <memory>

namespace PLX {

class DataEncryptor;
class DataDecryptor;

// What both ends of a data channel share: the pair of data ciphers its parameters choose, the packet framing over
// them, and the clock-sync packet. The sender's DataChannel and the receiver's DataChannelService each own one and
// bring the connection (the framing's delegate) and the packet listener.
//
// Threads: the channel's owner sets the ciphers and the framing up before the read loop starts and releases them
// after it ended; send from any thread (the framing serialises whole packets); parse on the read loop's thread.
class DataChannelCore {
public:
    static constexpr int kClockSyncSize = 16;

    // Clock sync (every content with bit 0x04 but the end packet, 255) stays inside the channel; the end packet goes
    // on, so that the channels can report the end of the peer's data.
    static bool isClockSync(uint8_t content);
    // A clock-sync packet's payload (content kDataPacketContentClockSync): two values, both little-endian.
    static void packClockSync(uint64_t first, uint64_t second, uint8_t (&payload)[kClockSyncSize]);
    // The first of the two values of a clock-sync payload (at least kClockSyncSize bytes).
    static uint64_t clockSyncFirst(const uint8_t* payload);

    DataChannelCore();
    ~DataChannelCore();
    DataChannelCore(const DataChannelCore&) = delete;
    DataChannelCore& operator=(const DataChannelCore&) = delete;

    // The encryptor of the encryption type keyed with the key and the send counter, the decryptor with the receive
    // counter (type 1 ChaCha20, 2 Salsa20, anything else pass-through). 0.
    int setupCipher(const DataChannelParams* params);
    void releaseCipher();
    int getEncryptionType() const { return mEncryptionType; }

    // Frames with the ciphers set up: DataPacketHandler::init's results.
    int startFraming(DataPacketHandler::Listener* listener, DataPacketHandler::Delegate* delegate,
                     int maximumPacketSize);
    // Waits for a packet another sender has under way; after this, sends find no delegate.
    void stopFraming() { mPacketHandler.release(); }
    int parse(const uint8_t* data, int length) { return mPacketHandler.parse(data, length); }
    int send(uint8_t content, uint8_t flags, uint64_t timestamp, const uint8_t* data, int length, uint32_t serial) {
        return mPacketHandler.send(content, flags, timestamp, data, length, serial);
    }

private:
    int mEncryptionType = 0;
    std::unique_ptr<DataEncryptor> mEncryptor;
    std::unique_ptr<DataDecryptor> mDecryptor;
    DataPacketHandler mPacketHandler;
};

} // namespace PLX

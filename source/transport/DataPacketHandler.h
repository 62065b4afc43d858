#pragma once

#include "source/transport/DataPacketHeader.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace PLX {

class DataEncryptor;
class DataDecryptor;

// Frames the packets of one data channel in both directions: builds and enciphers the header and the payload
// straight into one send buffer, writes the packet through its delegate (a large payload after an idle spell in
// two parts, so the peer deciphers the first while the second is enciphered), and splits a received byte
// stream back into packets for its listener, deciphering each payload in place in the caller's buffer as it
// arrives. The receiver-side channel services use it too, so both ends share one wire format
// (DataPacketHeader.h).
//
// Sizes: a packet (header, serial block, payload) never exceeds the maximum packet size given to init. A received
// header whose length would not fit is refused before anything of the payload is deciphered.
//
// A send that fails once its packet was built leaves the two ends' counters (and maybe the byte stream) out of
// step; the handler then refuses every further send with eErrorCodeIO until init.
//
// Threads: send may be called from any thread; whole packets are serialised by the send mutex, so enciphered bytes
// reach the wire in counter order. parse belongs to the connection's read thread and takes no lock. release takes
// the send mutex and must run only after the read thread has stopped.
class DataPacketHandler {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        // One received packet. payload points at the serial block when the packet has one (length then counts its
        // 16 bytes: the serial number, then 12 zero bytes), otherwise at the payload. Both pointers are valid only
        // during the call.
        virtual void onDataPacketHandlerDataReady(DataPacketHandler* handler, const DataPacketHeader* header,
                                                  const uint8_t* payload, int length) = 0;
        // Part of the interface for the owner's use; the handler itself never calls it.
        virtual void onDataPacketHandlerError(DataPacketHandler* handler, int error) = 0;
    };

    class Delegate {
    public:
        virtual ~Delegate() = default;
        // Writes bytes to the connection: the count written (at least 1), 0 when nothing could be written, or a
        // negative result code.
        virtual int onDataPacketHandlerSendData(DataPacketHandler* handler, const uint8_t* data, int length) = 0;
    };

    // A payload of at least this size, sent when the last send ended at least kSplitAfterIdleNs earlier, is
    // enciphered and written in two parts (see encipherAndWrite).
    static constexpr int kSplitPayloadSize = 32 * 1024;
    static constexpr int64_t kSplitAfterIdleNs = 10 * 1000;

    // A header and at least one payload byte.
    static constexpr int kMinimumPacketSize = kDataPacketHeaderSize + 1;

    DataPacketHandler() = default;
    virtual ~DataPacketHandler();
    DataPacketHandler(const DataPacketHandler&) = delete;
    DataPacketHandler& operator=(const DataPacketHandler&) = delete;

    // Keeps the (borrowed) listener, delegate and ciphers and allocates the send buffer. A missing encryptor or
    // decryptor passes bytes through unchanged. 0; eErrorCodeInvalid for a missing listener or delegate or a size
    // below kMinimumPacketSize; eErrorCodeBusy when initialised; eErrorCodeNoMem.
    virtual int init(Listener* listener, Delegate* delegate, DataEncryptor* encryptor, DataDecryptor* decryptor,
                     int maximumPacketSize);
    // Frees the send buffer, clears the reading state and forgets listener, delegate and ciphers.
    virtual void release();

    // Consumes the whole packets at the front of the received bytes, deciphers each payload in place and calls the
    // listener for it; the caller presents the unconsumed rest (at most one partial packet) again, followed by
    // newer bytes, so its buffer must hold a packet of the maximum size. A packet's header is checked once, when it
    // is first complete; the part of its payload that has arrived is deciphered in place at once, so the caller
    // must present the rest as this call left it (moved, not copied afresh from the wire). The count consumed;
    // eErrorCodeInvalid for a checksum error or a length that does not fit (the cipher is then out of step and the
    // connection must end); eErrorCodeNotInitialized before init.
    virtual int parse(uint8_t* data, int length);

    // Builds, enciphers and writes one packet. serial is used only when the flags carry kDataPacketFlagSerial, which
    // only content 0 may. 0; eErrorCodeInvalid for missing data, a length below 1, a packet larger than the maximum
    // or a serial flag on another content; eErrorCodeNotInitialized before init; eErrorCodeIO after a send that
    // left the stream out of step; otherwise write's code, or eErrorCodeFault for a short write.
    virtual int send(uint8_t content, uint8_t flags, uint64_t timestamp, const uint8_t* data, int length,
                     uint32_t serial);

    // Hands the bytes to the delegate until all are written: length (0 for a length of 0 or less);
    // eErrorCodeTryAgain when the delegate wrote nothing; the delegate's error otherwise.
    virtual int write(const uint8_t* data, int length);

    int getMaximumPacketSize() const { return mMaximumPacketSize; }

private:
    void resetReader();
    // A deciphered header: checks it and keeps it until its packet is whole.
    int headerArrived(const uint8_t* bytes);
    void decipher(const uint8_t* input, int length, uint8_t* output);
    // Deciphers in place the payload bytes from mDeciphered up to available.
    void decipherPayload(uint8_t* payload, int available);
    // Enciphers the payload into the packet after its first offset bytes (header and serial block, enciphered
    // already) and writes the whole packet, counting in written what the delegate took: total, or writeAll's code.
    int encipherAndWrite(const uint8_t* data, int length, uint8_t* packet, int offset, int* written);
    // write, counting in done what the delegate took.
    int writeAll(const uint8_t* data, int length, int* done);

    Listener* mListener = nullptr;
    Delegate* mDelegate = nullptr;
    DataEncryptor* mEncryptor = nullptr;
    DataDecryptor* mDecryptor = nullptr;
    int mMaximumPacketSize = 0;
    std::unique_ptr<uint8_t[]> mSendBuffer;
    bool mSendBroken = false;   // guarded by mSendMutex
    int64_t mLastSendEndNs = 0; // guarded by mSendMutex; uptime
    // The header of the packet at the front of the parsed bytes, once it has been checked.
    bool mHeaderRead = false;
    DataPacketHeader mHeader;
    bool mHasSerial = false;
    // How many of that packet's payload bytes are deciphered in place already.
    int mDeciphered = 0;
    std::mutex mSendMutex;
};

} // namespace PLX

#pragma once

#include "source/transport/DataPacketHeader.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace PLX {

class DataEncryptor;
class DataDecryptor;

// Frames the packets of one data channel in both directions: builds and enciphers the header and the payload,
// writes the packet through its delegate, and splits a received byte stream back into deciphered packets for its
// listener. The receiver-side channel services use it too, so both ends share one wire format
// (DataPacketHeader.h).
//
// Sizes: a packet (header, serial block, payload) never exceeds the maximum packet size given to init. A received
// header whose length would not fit is refused before anything of the payload is deciphered or copied.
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
        // 16 bytes), otherwise at the payload. Both pointers are valid only during the call.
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

    // A header and at least one payload byte.
    static constexpr int kMinimumPacketSize = kDataPacketHeaderSize + 1;

    DataPacketHandler() = default;
    virtual ~DataPacketHandler();
    DataPacketHandler(const DataPacketHandler&) = delete;
    DataPacketHandler& operator=(const DataPacketHandler&) = delete;

    // Keeps the (borrowed) listener, delegate and ciphers and allocates both buffers. A missing encryptor or
    // decryptor passes bytes through unchanged. 0; eErrorCodeInvalid for a missing listener or delegate or a size
    // below kMinimumPacketSize; eErrorCodeBusy when initialised; eErrorCodeNoMem.
    virtual int init(Listener* listener, Delegate* delegate, DataEncryptor* encryptor, DataDecryptor* decryptor,
                     int maximumPacketSize);
    // Frees both buffers, clears the reading state and forgets listener, delegate and ciphers.
    virtual void release();

    // Consumes what it can of the received bytes and calls the listener for each complete packet; the caller
    // presents the unconsumed rest again, followed by newer bytes. A payload is taken only when all of it is
    // present, so the caller's buffer must hold a whole packet. The count consumed; eErrorCodeInvalid for a
    // checksum error or a length that does not fit (the cipher is then out of step and the connection must end);
    // eErrorCodeNotInitialized before init.
    virtual int parse(const uint8_t* data, int length);

    // Builds, enciphers and writes one packet. serial is used only when the flags carry kDataPacketFlagSerial, which
    // only content 0 may. 0; eErrorCodeInvalid for missing data, a length below 1, a packet larger than the maximum
    // or a serial flag on another content; eErrorCodeNotInitialized before init; otherwise write's code, or
    // eErrorCodeFault for a short write.
    virtual int send(uint8_t content, uint8_t flags, uint64_t timestamp, const uint8_t* data, int length,
                     uint32_t serial);

    // Hands the bytes to the delegate until all are written: length (0 for a length of 0 or less);
    // eErrorCodeTryAgain when the delegate wrote nothing; the delegate's error otherwise.
    virtual int write(const uint8_t* data, int length);

    int getMaximumPacketSize() const { return mMaximumPacketSize; }

private:
    enum ReadStage {
        eReadHeader,
        eReadSerialBlock,
        eReadPayload,
    };

    void resetReader();
    // The header at the start of the receive buffer has been deciphered: checks it and chooses the next stage.
    int headerArrived();

    Listener* mListener = nullptr;
    Delegate* mDelegate = nullptr;
    DataEncryptor* mEncryptor = nullptr;
    DataDecryptor* mDecryptor = nullptr;
    int mMaximumPacketSize = 0;
    std::unique_ptr<uint8_t[]> mSendBuffer;
    std::unique_ptr<uint8_t[]> mReceiveBuffer;
    ReadStage mStage = eReadHeader;
    DataPacketHeader mHeader;
    bool mHasSerial = false;
    uint32_t mSerial = 0;
    std::mutex mSendMutex;
};

} // namespace PLX

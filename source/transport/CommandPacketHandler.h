#pragma once

#include <array>
#include <cstdint>
#include <mutex>

namespace PLX {

// Frames the JSON texts of the command channel into command packets and parses a received byte stream back into
// them. A packet is a 4-byte header and a JSON text, or an 8-byte header, a JSON text and a binary part; header
// fields are big-endian:
//
//   4-byte form: [0] type 0 in bits 7-6, JSON length bits 13-8  [1] JSON length bits 7-0  [2-3] checksum
//   8-byte form: [0] bit 6 set, JSON length bits 13-8  [1] JSON length bits 7-0  [2] sub-type
//                [3-5] binary length (at most kMaxBinaryLength)  [6-7] checksum
//
// The checksum is the Internet checksum over the header bytes before it followed by the JSON text; the binary part
// is not covered. Example: "{}" travels as 00 02 84 80 7B 7D.
//
// The handler owns no connection: it writes through its listener and is fed received bytes by its owner. Sends
// from several threads are serialised (one packet at a time); parse belongs to the owner's read thread.
class CommandPacketHandler {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        // One complete JSON text, NUL-terminated in the handler's buffer; valid during the call.
        virtual void onPacketHandlerProcessJsonData(CommandPacketHandler* handler, const char* json, int length) = 0;
        // Asks for a destination of length bytes for the binary part that follows; leaving it null makes the
        // handler deliver the part in pieces of at most its buffer size.
        virtual void onPacketHandlerAcquireBinaryDataBuffer(CommandPacketHandler* handler, int length,
                                                            uint8_t** buffer) = 0;
        virtual void onPacketHandlerProcessBinaryData(CommandPacketHandler* handler, const uint8_t* data,
                                                      int length) = 0;
        // Part of the interface for the listener's own use; the handler never calls it.
        virtual void onPacketHandlerError(CommandPacketHandler* handler, int error) = 0;
        // Writes bytes to the connection and sets written to the count written or a negative result code.
        virtual void onPacketHandlerSendData(const uint8_t* data, int length, int* written) = 0;
    };

    enum PacketType : uint8_t {
        ePacketTypeJson = 0,
        ePacketTypeJsonBinary = 1,
    };

    static constexpr int kShortHeaderLength = 4;
    static constexpr int kLongHeaderLength = 8;
    static constexpr int kMaxJsonLength = 0x3FFF;
    static constexpr int kMaxBinaryLength = 0x100000;
    static constexpr int kMinBufferSize = 1024;
    // The command channel's buffer; a received JSON text of this channel holds at most 16379 bytes.
    static constexpr int kCommandBufferSize = 16384;

    CommandPacketHandler() = default;
    virtual ~CommandPacketHandler();
    CommandPacketHandler(const CommandPacketHandler&) = delete;
    CommandPacketHandler& operator=(const CommandPacketHandler&) = delete;

    // Takes the caller's buffer (kept, not freed) or allocates one of bufferSize bytes. 0; eErrorCodeInvalid for a
    // null listener or a size below kMinBufferSize; eErrorCodeBusy when initialised.
    virtual int init(Listener* listener, int bufferSize, char* buffer);
    // Resets the reader, frees an allocated buffer and forgets the listener.
    virtual void release();

    // The type and sub-type of the packet being read.
    virtual uint8_t getPacketType() const { return mPacketType; }
    virtual uint8_t getPacketSubType() const { return mPacketSubType; }

    // Consumes all of the input and calls the listener for each complete JSON text and binary part; a packet may
    // arrive in any number of pieces. The input length, or eErrorCodeInvalid for a packet that does not fit the
    // buffer, a binary length above the limit or a checksum error (the owner then ends the connection; the
    // reader is not reset). eErrorCodeNotInitialized before init.
    virtual int parse(const uint8_t* data, int length);

    // Writes one packet: the 4-byte form without a binary part, the 8-byte form with one. 0;
    // eErrorCodeInvalid for a JSON text above kMaxJsonLength or a binary part above kMaxBinaryLength (nothing is
    // sent: a cut text would not be JSON); eErrorCodeNotInitialized without a listener; a short write of header or
    // text gives the listener's code, or eErrorCodeFault for a short positive count.
    virtual int send(const char* json, int jsonLength, const uint8_t* binary, int binaryLength);

    // The checksum of the header read so far and the JSON text in the buffer.
    virtual uint16_t computeChecksum() const;

private:
    enum ReadState {
        eReadHeader = 0,
        eReadLongHeader = 1,
        eReadJson = 2,
        eReadBinaryPieces = 3,
        eReadBinaryInto = 4,
    };

    int writePart(const uint8_t* data, int length);
    int writeBinary(const uint8_t* binary, int length);
    void resetReader();
    // Copies what the input holds of the part being read; true when the part is complete.
    bool collect(uint8_t* part, int partLength, const uint8_t* data, int length, int* used);
    int headerComplete();
    int longHeaderComplete();
    // What follows a complete header: its text, or the checksum check and any binary part.
    int headerEnds();
    int jsonComplete();
    bool verifyChecksum();
    void binaryBegins();

    Listener* mListener = nullptr;
    uint8_t mHeader[kLongHeaderLength] = {};
    char* mBuffer = nullptr;
    int mBufferSize = 0;
    bool mExternalBuffer = false;
    uint8_t* mBinaryDestination = nullptr;
    int mBinaryReceived = 0;
    int mPosition = 0;
    int mState = eReadHeader;
    int mTotalLength = 0;
    int mHeaderLength = kShortHeaderLength;
    uint8_t mPacketType = 0;
    uint8_t mPacketSubType = 0;
    int mJsonLength = 0;
    int mBinaryLength = 0;
    uint16_t mChecksum = 0;
    std::mutex mSendMutex;
    // A packet's header and text, gathered under mSendMutex so that they leave in one write: written apart, each
    // message cost the peer a wake-up for a header it could do nothing with.
    std::array<uint8_t, kLongHeaderLength + kMaxJsonLength> mSendPacket{};
};

} // namespace PLX

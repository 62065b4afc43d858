#pragma once

#include "source/transport/DataChannelKind.h"
#include "source/transport/HIDEvents.h"
#include "source/transport/HIDRecords.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace PLX {

// The data channel ("HID ") a client session opens after log-in. The receiver sends mouse and touch input on it,
// which the channel parses into records (other HID types pass as raw bytes); the session sends clock sync on it
// and may send mouse and touch records. Every record is the payload of a packet of content 0, flags 0x01, with the
// record's time stamp; the records' wire form is in HIDRecords.h. A mouse record without the extended part keeps
// the extended fields of the last one that had it.
//
// Malformed records are dropped without a word; other contents, and data after an end packet, are errors.
//
// Threads: received records are parsed on the read thread into records the channel owns (valid during the listener
// call). Senders of records are serialised by the HID mutex, which guards the send buffer.
class HIDChannel : public DataChannelKind<HIDChannel> {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void onHIDChannelHandshakeFailed(HIDChannel* channel, int error) = 0;
        virtual void onHIDChannelHandshakeDone(HIDChannel* channel) = 0;
        virtual void onHIDChannelConnectionFailed(HIDChannel* channel, int error) = 0;
        virtual void onHIDChannelConnected(HIDChannel* channel) = 0;
        virtual void onHIDChannelDisconnected(HIDChannel* channel) = 0;
        // A record of another HID type: the whole payload, type byte included.
        virtual void onHIDChannelRawData(HIDChannel* channel, uint64_t timestamp, const uint8_t* data, int length) = 0;
        virtual void onHIDChannelMouseEvent(HIDChannel* channel, const HIDMouseEvent* event) = 0;
        virtual void onHIDChannelTouchEvent(HIDChannel* channel, const HIDTouchEvent* event) = 0;
        virtual void onHIDChannelDataEnded(HIDChannel* channel) = 0;
        virtual void onHIDChannelReadTimeout(HIDChannel* channel) = 0;
        virtual void onHIDChannelError(HIDChannel* channel, int error) = 0;
    };

    static constexpr int kMaximumPacketSize = 0x40000;
    static constexpr uint8_t kHIDTypeMouse = kHIDRecordTypeMouse;
    static constexpr uint8_t kHIDTypeTouch = kHIDRecordTypeTouch;
    static constexpr int kMouseRecordSize = kHIDMouseRecordSize;
    static constexpr int kMouseExtendedRecordSize = kHIDMouseExtendedRecordSize;
    static constexpr int kHIDMaxExtraLength = PLX::kHIDMaxExtraLength;
    static constexpr int kMaxExtendedKind = kHIDMaxExtendedKind;
    static constexpr int kTouchRecordSize = kHIDTouchRecordSize;
    static constexpr int kTouchPointSize = kHIDTouchPointSize;
    static constexpr int kMaxTouchKind = kHIDMaxTouchKind;
    static constexpr int kMaxTouchState = kHIDMaxTouchState;
    static constexpr int kSendBufferStep = 1024;

    HIDChannel();
    ~HIDChannel() override;

    // As VideoChannel::open; the session passes its client id and kHandshakeHidStreamId.
    virtual int open(Listener* listener, const char* host, uint16_t port, uint32_t id1, uint32_t id2,
                     const DataChannelParams* params);
    void close() override;

    // 0; eErrorCodeInvalid for a missing record (or missing extra bytes it announces); eErrorCodeNotInitialized
    // when closed; eErrorCodeNoMem; otherwise the data channel's code.
    virtual int sendMouseEvent(const HIDMouseEvent* event);
    // A count above 32 is sent as it stands with no points (the receiving side drops such a record).
    virtual int sendTouchEvent(const HIDTouchEvent* event);
    // One record as it stands: content 0, flags 0x01.
    virtual int sendHIDData(uint64_t timestamp, const uint8_t* data, int length);
    // Grows the send buffer to the next multiple of 1024 at or above size (contents not kept); the capacity.
    virtual int reserveSendBuffer(int size);

private:
    // The base form takes a DataChannel::Listener; callers use the typed open above.
    using DataChannel::open;
    friend class DataChannelKind<HIDChannel>;

    void onDataChannelDataReady(DataChannel* channel, uint8_t content, uint8_t flags, uint64_t timestamp,
                                const uint8_t* data, int length) override;

    int reserveLocked(int size);
    // Under the HID mutex: a send buffer of size bytes, filled by write, sent as one record.
    template <typename Write> int sendRecord(uint64_t timestamp, int size, Write write);
    void mouseArrived(const uint8_t* data, int length);

    // Set by open before the read thread starts, cleared by close after it ended.
    Listener* mListener = nullptr;
    std::mutex mHIDMutex;
    std::unique_ptr<uint8_t[]> mSendBuffer;
    int mSendCapacity = 0;
    // The extra bytes of the last received mouse record; the read thread's own while the channel is open.
    std::unique_ptr<uint8_t[]> mExtraData;
    HIDMouseEvent mMouseEvent;
    HIDTouchEvent mTouchEvent;
    uint64_t mBytesReceived = 0;
};

} // namespace PLX

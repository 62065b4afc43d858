#pragma once

#include "source/server/DataChannelServiceKind.h"
#include "source/transport/HIDEvents.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace PLX {

// The receiver's end of a client session's HID channel ("HID "): mouse and touch records (HIDRecords.h) both ways,
// and records of other HID types passed on as raw bytes. Malformed records are dropped without a word.
//
// Threads: listener calls come from the connection's read loop (received records are valid during the call); the
// senders of records are serialised by the HID send mutex, which guards the send buffer.
class HIDChannelService : public DataChannelServiceKind {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        // A record of another HID type: the whole payload, type byte included.
        virtual void onHIDChannelServiceData(HIDChannelService* service, uint64_t timestamp, const uint8_t* data,
                                             int length) = 0;
        virtual void onHIDChannelServiceMouseEvent(HIDChannelService* service, const HIDMouseEvent* event) = 0;
        virtual void onHIDChannelServiceTouchEvent(HIDChannelService* service, const HIDTouchEvent* event) = 0;
        virtual void onHIDChannelServiceDataEnded(HIDChannelService* service) = 0;
        // Part of the interface; a connection's silence is not passed on.
        virtual void onHIDChannelServiceReadTimeout(HIDChannelService* service) = 0;
        virtual void onHIDChannelServiceError(HIDChannelService* service, int error) = 0;
    };

    static constexpr int kSendBufferStep = 1024;

    HIDChannelService();
    ~HIDChannelService() override;

    // 0; eErrorCodeInvalid for a missing listener or parameters; eErrorCodeBusy when a listener is set; the base's
    // code.
    int start(Listener* listener, const DataChannelParams* params) { return startKind(mListener, listener, params); }

    // 0; eErrorCodeInvalid for a missing record (or missing extra bytes it announces); eErrorCodeNoMem; the send's
    // code.
    virtual int sendMouseEvent(const HIDMouseEvent* event);
    virtual int sendTouchEvent(const HIDTouchEvent* event);
    // One record as it stands: content 0, key-frame flag.
    virtual int sendHIDData(uint64_t timestamp, const uint8_t* data, int length);
    // Grows the send buffer to the next multiple of kSendBufferStep at or above size; it never shrinks. The
    // capacity.
    virtual int reserveSendBuffer(int size);

private:
    static const KindLines kLines;

    void forgetKindListener() override { mListener = nullptr; }
    void onKindPacket(uint8_t content, uint8_t flags, uint64_t timestamp, const uint8_t* data, int length) override;
    void onKindEnded() override { mListener->onHIDChannelServiceDataEnded(this); }
    void onKindError(int error) override;

    int reserveLocked(int size);
    // Packs one record into the send buffer and sends it; pack returns the size written or a code.
    template <typename Event, typename Pack> int sendRecord(const Event& event, int size, Pack pack);

    Listener* mListener = nullptr;
    std::mutex mSendMutex;
    std::unique_ptr<uint8_t[]> mSendBuffer;
    int mSendCapacity = 0;
};

} // namespace PLX

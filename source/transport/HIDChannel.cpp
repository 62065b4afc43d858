#include "source/transport/HIDChannel.h"

#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"

#include <cstring>
#include <new>

namespace PLX {

namespace {

constexpr DataChannelKindEvents<HIDChannel> kEvents = {
    .handshakeFailed = {"HIDChannel %p: HANDSHAKE FAILED. (%d)", &HIDChannel::Listener::onHIDChannelHandshakeFailed},
    .handshakeDone = {"HIDChannel %p: HANDSHAKE DONE.", &HIDChannel::Listener::onHIDChannelHandshakeDone},
    .connectionFailed = {"HIDChannel %p: OPEN FAILED. (%d)", &HIDChannel::Listener::onHIDChannelConnectionFailed},
    .connected = {"HIDChannel %p: OPENED. (%p)", &HIDChannel::Listener::onHIDChannelConnected},
    .disconnected = {"HIDChannel %p: CLOSED.", &HIDChannel::Listener::onHIDChannelDisconnected},
    .readTimeout = &HIDChannel::Listener::onHIDChannelReadTimeout,
    .error = {"HIDChannel %p: ERROR: %d.", &HIDChannel::Listener::onHIDChannelError},
};

} // namespace

HIDChannel::HIDChannel() : DataChannelKind(eChannelTypeHid, kEvents) {}

HIDChannel::~HIDChannel() {
    HIDChannel::close();
    logger().log(Logger::kLevelInfo, "HIDChannel %p: RELEASED.", self());
}

int HIDChannel::open(Listener* listener, const char* host, uint16_t port, uint32_t id1, uint32_t id2,
                     const DataChannelParams* params) {
    const int result = openKind(listener, host, port, id1, id2, params, [this] {
        mBytesReceived = 0;
        int prepared = eErrorCodeSuccess;
        {
            std::lock_guard<std::mutex> lock(mHIDMutex);
            mSendCapacity = 0;
            if (reserveLocked(kSendBufferStep) < kSendBufferStep) {
                prepared = eErrorCodeNoMem;
            }
        }
        mExtraData.reset(new (std::nothrow) uint8_t[kHIDMaxExtraLength]);
        if (!mExtraData) {
            prepared = eErrorCodeNoMem;
        }
        return prepared;
    });
    if (result == eErrorCodeSuccess) {
        logger().log(Logger::kLevelInfo, "HIDChannel %p: OPENED. (%u, %u)", self(), id1, id2);
    }
    return result;
}

void HIDChannel::close() {
    mEnded = true;
    DataChannel::close();
    {
        std::lock_guard<std::mutex> lock(mHIDMutex);
        mSendBuffer.reset();
        mSendCapacity = 0;
    }
    mExtraData.reset();
    mMouseEvent.extraData = nullptr;
    mListener = nullptr;
    logger().log(Logger::kLevelInfo, "HIDChannel %p: CLOSED.", self());
}

int HIDChannel::reserveSendBuffer(int size) {
    std::lock_guard<std::mutex> lock(mHIDMutex);
    return reserveLocked(size);
}

int HIDChannel::reserveLocked(int size) {
    if (mSendCapacity >= size) {
        return mSendCapacity;
    }
    const int capacity = (size + kSendBufferStep - 1) / kSendBufferStep * kSendBufferStep;
    mSendBuffer.reset(new (std::nothrow) uint8_t[static_cast<size_t>(capacity)]);
    mSendCapacity = mSendBuffer ? capacity : 0;
    return mSendCapacity;
}

int HIDChannel::sendMouseEvent(const HIDMouseEvent* event) {
    if (event == nullptr) {
        return eErrorCodeInvalid;
    }
    const int size = hidMouseRecordSize(*event);
    // Announced extra bytes that are missing are refused before the send buffer is taken or grown.
    if (size > kHIDMouseRecordSize && event->extraData == nullptr) {
        return eErrorCodeInvalid;
    }
    return sendRecord(event->timestamp, size, [event](uint8_t* record) { packHIDMouseEvent(*event, record); });
}

int HIDChannel::sendTouchEvent(const HIDTouchEvent* event) {
    if (event == nullptr) {
        return eErrorCodeInvalid;
    }
    return sendRecord(event->timestamp, hidTouchRecordSize(*event),
                      [event](uint8_t* record) { packHIDTouchEvent(*event, record); });
}

template <typename Write> int HIDChannel::sendRecord(uint64_t timestamp, int size, Write write) {
    std::lock_guard<std::mutex> lock(mHIDMutex);
    if (!mSendBuffer) {
        return eErrorCodeNotInitialized;
    }
    if (reserveLocked(size) < size) {
        return eErrorCodeNoMem;
    }
    write(mSendBuffer.get());
    return sendHIDData(timestamp, mSendBuffer.get(), size);
}

int HIDChannel::sendHIDData(uint64_t timestamp, const uint8_t* data, int length) {
    const int result = sendPacket(kDataPacketContentData, kDataPacketFlagKeyFrame, timestamp, data, length, 0);
    if (result != eErrorCodeSuccess) {
        logger().log(Logger::kLevelError, "HIDChannel %p: SEND HID DATA FAILED. (%d)", self(), result);
    }
    return result;
}

void HIDChannel::onDataChannelDataReady(DataChannel*, uint8_t content, uint8_t flags, uint64_t timestamp,
                                        const uint8_t* data, int length) {
    if (mBytesReceived == 0) {
        logger().log(Logger::kLevelInfo, "HIDChannel %p: DATA READY: C=0x%02X, F=0x%02X T=%llu N=%d", self(), content,
                     flags, static_cast<unsigned long long>(timestamp), length);
    }
    mBytesReceived += static_cast<uint64_t>(length);
    if (content == kDataPacketContentEnd) {
        mEnded = true;
        mListener->onHIDChannelDataEnded(this);
        return;
    }
    if (content != kDataPacketContentData) {
        mListener->onHIDChannelError(this, eErrorCodeInvalid);
        return;
    }
    if (mEnded.load()) {
        mListener->onHIDChannelError(this, eErrorCodeFault);
        return;
    }
    if (length < 1) {
        return;
    }
    switch (data[0]) {
    case kHIDRecordTypeMouse:
        mouseArrived(data, length);
        break;
    case kHIDRecordTypeTouch:
        if (readHIDTouchEvent(data, length, &mTouchEvent)) {
            mListener->onHIDChannelTouchEvent(this, &mTouchEvent);
        }
        break;
    default:
        mListener->onHIDChannelRawData(this, timestamp, data, length);
        break;
    }
}

void HIDChannel::mouseArrived(const uint8_t* data, int length) {
    HIDMouseEvent event;
    if (!readHIDMouseEvent(data, length, &event)) {
        return;
    }
    if (length < kHIDMouseExtendedRecordSize) {
        // A record without the extended part keeps that of the last one with it.
        event.extendedKind = mMouseEvent.extendedKind;
        event.extendedValue1 = mMouseEvent.extendedValue1;
        event.extendedValue2 = mMouseEvent.extendedValue2;
        event.extendedValue3 = mMouseEvent.extendedValue3;
        event.extendedValue4 = mMouseEvent.extendedValue4;
        event.extraLength = mMouseEvent.extraLength;
        event.extraData = mMouseEvent.extraData;
    } else if (event.extraLength > 0) {
        // The packet's bytes are gone after this call, and a later short record still points at these.
        std::memcpy(mExtraData.get(), event.extraData, static_cast<size_t>(event.extraLength));
        event.extraData = mExtraData.get();
    }
    mMouseEvent = event;
    mListener->onHIDChannelMouseEvent(this, &mMouseEvent);
}

} // namespace PLX

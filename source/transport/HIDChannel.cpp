#include "source/transport/HIDChannel.h"

#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"
#include "source/transport/LittleEndian.h"

#include <cstring>
#include <new>

namespace PLX {

namespace {

bool hasExtendedPart(int32_t extraLength) {
    return extraLength >= 1 && extraLength <= HIDChannel::kHIDMaxExtraLength;
}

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
    const bool extended = hasExtendedPart(event->extraLength);
    if (extended && event->extraData == nullptr) {
        return eErrorCodeInvalid;
    }
    const int size = extended ? kMouseExtendedRecordSize + event->extraLength : kMouseRecordSize;
    return sendRecord(event->timestamp, size, [&](uint8_t* record) {
        record[0] = kHIDTypeMouse;
        writeLittleEndian<uint64_t>(record + 1, event->timestamp);
        writeLittleEndian<uint32_t>(record + 9, event->flags);
        writeLittleEndian<uint32_t>(record + 13, event->value1);
        writeLittleEndian<uint32_t>(record + 17, event->value2);
        writeLittleEndian<float>(record + 21, event->x);
        writeLittleEndian<float>(record + 25, event->y);
        writeLittleEndian<float>(record + 29, event->value3);
        writeLittleEndian<float>(record + 33, event->value4);
        if (extended) {
            record[37] = static_cast<uint8_t>(event->extendedKind);
            writeLittleEndian<uint16_t>(record + 38, event->extendedValue1);
            writeLittleEndian<uint16_t>(record + 40, event->extendedValue2);
            writeLittleEndian<float>(record + 42, event->extendedValue3);
            writeLittleEndian<float>(record + 46, event->extendedValue4);
            writeLittleEndian<uint32_t>(record + 50, static_cast<uint32_t>(event->extraLength));
            std::memcpy(record + kMouseExtendedRecordSize, event->extraData, static_cast<size_t>(event->extraLength));
        }
    });
}

int HIDChannel::sendTouchEvent(const HIDTouchEvent* event) {
    if (event == nullptr) {
        return eErrorCodeInvalid;
    }
    const int count = event->count >= 1 && event->count <= kHIDMaxTouchPoints ? event->count : 0;
    const int size = kTouchRecordSize + kTouchPointSize * count;
    return sendRecord(event->timestamp, size, [&](uint8_t* record) {
        record[0] = kHIDTypeTouch;
        writeLittleEndian<uint64_t>(record + 1, event->timestamp);
        record[9] = event->count;
        for (int i = 0; i < count; ++i) {
            const HIDTouchPoint& point = event->points[i];
            uint8_t* at = record + kTouchRecordSize + kTouchPointSize * i;
            at[0] = point.id;
            at[1] = static_cast<uint8_t>(point.kind);
            at[2] = static_cast<uint8_t>(point.state);
            writeLittleEndian<float>(at + 3, point.x);
            writeLittleEndian<float>(at + 7, point.y);
        }
    });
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
    case kHIDTypeMouse:
        mouseArrived(data, length);
        break;
    case kHIDTypeTouch:
        touchArrived(data, length);
        break;
    default:
        mListener->onHIDChannelRawData(this, timestamp, data, length);
        break;
    }
}

void HIDChannel::mouseArrived(const uint8_t* data, int length) {
    if (length < kMouseRecordSize) {
        return;
    }
    // Read into a copy, so a record dropped half-way leaves the kept one as it was.
    HIDMouseEvent event = mMouseEvent;
    event.timestamp = readLittleEndian<uint64_t>(data + 1);
    event.flags = readLittleEndian<uint32_t>(data + 9);
    event.value1 = readLittleEndian<uint32_t>(data + 13);
    event.value2 = readLittleEndian<uint32_t>(data + 17);
    event.x = readLittleEndian<float>(data + 21);
    event.y = readLittleEndian<float>(data + 25);
    event.value3 = readLittleEndian<float>(data + 29);
    event.value4 = readLittleEndian<float>(data + 33);
    if (length >= kMouseExtendedRecordSize) {
        const uint8_t kind = data[37];
        const uint32_t extraLength = readLittleEndian<uint32_t>(data + 50);
        if (kind > kMaxExtendedKind || extraLength > static_cast<uint32_t>(kHIDMaxExtraLength) ||
            extraLength > static_cast<uint32_t>(length - kMouseExtendedRecordSize)) {
            return;
        }
        event.extendedKind = kind;
        event.extendedValue1 = readLittleEndian<uint16_t>(data + 38);
        event.extendedValue2 = readLittleEndian<uint16_t>(data + 40);
        event.extendedValue3 = readLittleEndian<float>(data + 42);
        event.extendedValue4 = readLittleEndian<float>(data + 46);
        event.extraLength = static_cast<int32_t>(extraLength);
        if (extraLength > 0) {
            std::memcpy(mExtraData.get(), data + kMouseExtendedRecordSize, extraLength);
            event.extraData = mExtraData.get();
        } else {
            event.extraData = nullptr;
        }
    }
    mMouseEvent = event;
    mListener->onHIDChannelMouseEvent(this, &mMouseEvent);
}

void HIDChannel::touchArrived(const uint8_t* data, int length) {
    if (length < kTouchRecordSize) {
        return;
    }
    const uint8_t count = data[9];
    if (count > kHIDMaxTouchPoints || length != kTouchRecordSize + kTouchPointSize * count) {
        return;
    }
    HIDTouchEvent event;
    event.timestamp = readLittleEndian<uint64_t>(data + 1);
    event.count = count;
    for (int i = 0; i < count; ++i) {
        const uint8_t* at = data + kTouchRecordSize + kTouchPointSize * i;
        if (at[1] > kMaxTouchKind || at[2] > kMaxTouchState) {
            return;
        }
        HIDTouchPoint& point = event.points[i];
        point.id = at[0];
        point.kind = at[1];
        point.state = at[2];
        point.x = readLittleEndian<float>(at + 3);
        point.y = readLittleEndian<float>(at + 7);
    }
    mTouchEvent = event;
    mListener->onHIDChannelTouchEvent(this, &mTouchEvent);
}

} // namespace PLX

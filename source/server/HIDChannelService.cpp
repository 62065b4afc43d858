#include "source/server/HIDChannelService.h"

#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"
#include "source/transport/ChannelHandshake.h"
#include "source/transport/HIDRecords.h"

#include <new>

namespace PLX {

const DataChannelService::KindLines HIDChannelService::kLines = {"HIDChannelService", "HIDChannelService", false};

HIDChannelService::HIDChannelService() : DataChannelServiceKind(eChannelTypeHid, &kLines) {}

HIDChannelService::~HIDChannelService() {
    releaseKind();
}

int HIDChannelService::reserveSendBuffer(int size) {
    std::lock_guard<std::mutex> lock(mSendMutex);
    return reserveLocked(size);
}

int HIDChannelService::reserveLocked(int size) {
    if (size <= mSendCapacity) {
        return mSendCapacity;
    }
    const int capacity = (size + kSendBufferStep - 1) / kSendBufferStep * kSendBufferStep;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[static_cast<size_t>(capacity)]);
    if (buffer) {
        mSendBuffer = std::move(buffer);
        mSendCapacity = capacity;
    }
    return mSendCapacity;
}

template <typename Event, typename Pack> int HIDChannelService::sendRecord(const Event& event, int size, Pack pack) {
    std::lock_guard<std::mutex> lock(mSendMutex);
    if (reserveLocked(size) < size) {
        return eErrorCodeNoMem;
    }
    const int packed = pack(event, mSendBuffer.get());
    return packed < 0 ? packed : sendHIDData(event.timestamp, mSendBuffer.get(), packed);
}

int HIDChannelService::sendMouseEvent(const HIDMouseEvent* event) {
    if (event == nullptr) {
        return eErrorCodeInvalid;
    }
    return sendRecord(*event, hidMouseRecordSize(*event), packHIDMouseEvent);
}

int HIDChannelService::sendTouchEvent(const HIDTouchEvent* event) {
    if (event == nullptr) {
        return eErrorCodeInvalid;
    }
    return sendRecord(*event, hidTouchRecordSize(*event), packHIDTouchEvent);
}

int HIDChannelService::sendHIDData(uint64_t timestamp, const uint8_t* data, int length) {
    const int result = sendPacket(kDataPacketContentData, kDataPacketFlagKeyFrame, timestamp, data, length, 0);
    if (result != eErrorCodeSuccess) {
        logger().log(Logger::kLevelError, "HIDChannelService %p: SEND HID DATA FAILED. (%d)", static_cast<void*>(this),
                     result);
    }
    return result;
}

void HIDChannelService::onKindPacket(uint8_t content, uint8_t, uint64_t timestamp, const uint8_t* data, int length) {
    if (screened(content) || length < 1) {
        return;
    }
    if (data[0] == kHIDRecordTypeMouse) {
        HIDMouseEvent event;
        if (readHIDMouseEvent(data, length, &event)) {
            mListener->onHIDChannelServiceMouseEvent(this, &event);
        }
    } else if (data[0] == kHIDRecordTypeTouch) {
        HIDTouchEvent event;
        if (readHIDTouchEvent(data, length, &event)) {
            mListener->onHIDChannelServiceTouchEvent(this, &event);
        }
    } else {
        mListener->onHIDChannelServiceData(this, timestamp, data, length);
    }
}

void HIDChannelService::onKindError(int error) {
    if (mListener != nullptr) {
        mListener->onHIDChannelServiceError(this, error);
    }
}

} // namespace PLX

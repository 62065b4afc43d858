#include "source/transport/HIDRecords.h"

#include "source/Utils/ErrorCode.h"
#include "source/transport/LittleEndian.h"

#include <cstring>

namespace PLX {

namespace {

bool hasExtendedPart(int32_t extraLength) {
    return extraLength >= 1 && extraLength <= kHIDMaxExtraLength;
}

int touchPointCount(uint8_t count) {
    return count >= 1 && count <= kHIDMaxTouchPoints ? count : 0;
}

} // namespace

int hidMouseRecordSize(const HIDMouseEvent& event) {
    return hasExtendedPart(event.extraLength) ? kHIDMouseExtendedRecordSize + event.extraLength : kHIDMouseRecordSize;
}

int hidTouchRecordSize(const HIDTouchEvent& event) {
    return kHIDTouchRecordSize + kHIDTouchPointSize * touchPointCount(event.count);
}

int packHIDMouseEvent(const HIDMouseEvent& event, uint8_t* out) {
    const bool extended = hasExtendedPart(event.extraLength);
    if (extended && event.extraData == nullptr) {
        return eErrorCodeInvalid;
    }
    out[0] = kHIDRecordTypeMouse;
    writeLittleEndian<uint64_t>(out + 1, event.timestamp);
    writeLittleEndian<uint32_t>(out + 9, event.flags);
    writeLittleEndian<uint32_t>(out + 13, event.value1);
    writeLittleEndian<uint32_t>(out + 17, event.value2);
    writeLittleEndian<float>(out + 21, event.x);
    writeLittleEndian<float>(out + 25, event.y);
    writeLittleEndian<float>(out + 29, event.value3);
    writeLittleEndian<float>(out + 33, event.value4);
    if (extended) {
        out[37] = static_cast<uint8_t>(event.extendedKind);
        writeLittleEndian<uint16_t>(out + 38, event.extendedValue1);
        writeLittleEndian<uint16_t>(out + 40, event.extendedValue2);
        writeLittleEndian<float>(out + 42, event.extendedValue3);
        writeLittleEndian<float>(out + 46, event.extendedValue4);
        writeLittleEndian<uint32_t>(out + 50, static_cast<uint32_t>(event.extraLength));
        std::memcpy(out + kHIDMouseExtendedRecordSize, event.extraData, static_cast<size_t>(event.extraLength));
    }
    return hidMouseRecordSize(event);
}

int packHIDTouchEvent(const HIDTouchEvent& event, uint8_t* out) {
    out[0] = kHIDRecordTypeTouch;
    writeLittleEndian<uint64_t>(out + 1, event.timestamp);
    out[9] = event.count;
    for (int i = 0; i < touchPointCount(event.count); ++i) {
        const HIDTouchPoint& point = event.points[i];
        uint8_t* at = out + kHIDTouchRecordSize + kHIDTouchPointSize * i;
        at[0] = point.id;
        at[1] = static_cast<uint8_t>(point.kind);
        at[2] = static_cast<uint8_t>(point.state);
        writeLittleEndian<float>(at + 3, point.x);
        writeLittleEndian<float>(at + 7, point.y);
    }
    return hidTouchRecordSize(event);
}

bool readHIDMouseEvent(const uint8_t* data, int length, HIDMouseEvent* event) {
    if (data == nullptr || event == nullptr || length < kHIDMouseRecordSize) {
        return false;
    }
    HIDMouseEvent read;
    read.timestamp = readLittleEndian<uint64_t>(data + 1);
    read.flags = readLittleEndian<uint32_t>(data + 9);
    read.value1 = readLittleEndian<uint32_t>(data + 13);
    read.value2 = readLittleEndian<uint32_t>(data + 17);
    read.x = readLittleEndian<float>(data + 21);
    read.y = readLittleEndian<float>(data + 25);
    read.value3 = readLittleEndian<float>(data + 29);
    read.value4 = readLittleEndian<float>(data + 33);
    if (length >= kHIDMouseExtendedRecordSize) {
        const uint8_t kind = data[37];
        const uint32_t extraLength = readLittleEndian<uint32_t>(data + 50);
        if (kind > kHIDMaxExtendedKind || extraLength > static_cast<uint32_t>(kHIDMaxExtraLength) ||
            extraLength > static_cast<uint32_t>(length - kHIDMouseExtendedRecordSize)) {
            return false;
        }
        read.extendedKind = kind;
        read.extendedValue1 = readLittleEndian<uint16_t>(data + 38);
        read.extendedValue2 = readLittleEndian<uint16_t>(data + 40);
        read.extendedValue3 = readLittleEndian<float>(data + 42);
        read.extendedValue4 = readLittleEndian<float>(data + 46);
        read.extraLength = static_cast<int32_t>(extraLength);
        read.extraData = extraLength > 0 ? data + kHIDMouseExtendedRecordSize : nullptr;
    }
    *event = read;
    return true;
}

bool readHIDTouchEvent(const uint8_t* data, int length, HIDTouchEvent* event) {
    if (data == nullptr || event == nullptr || length < kHIDTouchRecordSize) {
        return false;
    }
    const uint8_t count = data[9];
    if (count > kHIDMaxTouchPoints || length != kHIDTouchRecordSize + kHIDTouchPointSize * count) {
        return false;
    }
    HIDTouchEvent read;
    read.timestamp = readLittleEndian<uint64_t>(data + 1);
    read.count = count;
    for (int i = 0; i < count; ++i) {
        const uint8_t* at = data + kHIDTouchRecordSize + kHIDTouchPointSize * i;
        if (at[1] > kHIDMaxTouchKind || at[2] > kHIDMaxTouchState) {
            return false;
        }
        HIDTouchPoint& point = read.points[i];
        point.id = at[0];
        point.kind = at[1];
        point.state = at[2];
        point.x = readLittleEndian<float>(at + 3);
        point.y = readLittleEndian<float>(at + 7);
    }
    *event = read;
    return true;
}

} // namespace PLX

#pragma once

#include <cstdint>

namespace PLX {

// Button actions of a mouse record (its flags field).
constexpr uint32_t kHIDMouseMove = 0x01;
constexpr uint32_t kHIDMouseLeftDown = 0x02;
constexpr uint32_t kHIDMouseLeftUp = 0x04;
constexpr uint32_t kHIDMouseRightDown = 0x08;
constexpr uint32_t kHIDMouseRightUp = 0x10;
constexpr uint32_t kHIDMouseOtherDown = 0x20;
constexpr uint32_t kHIDMouseOtherUp = 0x40;

// One mouse record of the HID channel (HID type 1). x and y are fractions of the picture's width and height; the
// numbered values and the extended part are carried unchanged. extraData points at extraLength bytes (none when 0).
struct HIDMouseEvent {
    uint64_t timestamp = 0; // milliseconds
    uint32_t flags = 0;     // button actions
    uint32_t value1 = 0;
    uint32_t value2 = 0;
    float x = 0;
    float y = 0;
    float value3 = 0;
    float value4 = 0;
    int32_t extendedKind = 0; // 0 to 5
    uint16_t extendedValue1 = 0;
    uint16_t extendedValue2 = 0;
    float extendedValue3 = 0;
    float extendedValue4 = 0;
    int32_t extraLength = 0; // 0 to kHIDMaxExtraLength
    const uint8_t* extraData = nullptr;
};

constexpr int kHIDMaxTouchPoints = 32;

struct HIDTouchPoint {
    uint8_t id = 0;
    int32_t kind = 0;  // 0 to 4
    int32_t state = 0; // 0 began, 1 ended, 2 moved
    float x = 0;
    float y = 0;
};

// One touch record of the HID channel (HID type 2); only the first count points are meaningful.
struct HIDTouchEvent {
    uint64_t timestamp = 0; // milliseconds
    uint8_t count = 0;      // 0 to kHIDMaxTouchPoints
    HIDTouchPoint points[kHIDMaxTouchPoints] = {};
};

} // namespace PLX

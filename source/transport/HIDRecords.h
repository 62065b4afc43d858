#pragma once

#include "source/transport/HIDEvents.h"

#include <cstdint>

namespace PLX {

// The wire form of the HID channel's mouse and touch records, for either end of the channel. A record is the
// payload of one data packet; its first byte is the HID type and its fields are little-endian and unaligned:
//
//   mouse (type 1): [1-8] timestamp [9-12] button actions [13-16] value1 [17-20] value2 [21-24] x (f32)
//                   [25-28] y [29-32] value3 [33-36] value4; then, only when the extra length is 1 to
//                   kHIDMaxExtraLength: [37] extended kind [38-39] [40-41] extended values 1, 2 (u16)
//                   [42-45] [46-49] extended values 3, 4 (f32) [50-53] extra length n [54..] n extra bytes
//   touch (type 2): [1-8] timestamp [9] count n (0 to 32), then per point 11 bytes: id, kind, state, x (f32), y
constexpr uint8_t kHIDRecordTypeMouse = 1;
constexpr uint8_t kHIDRecordTypeTouch = 2;
constexpr int kHIDMouseRecordSize = 37;
constexpr int kHIDMouseExtendedRecordSize = 54;
constexpr int kHIDMaxExtraLength = 0x3FF00;
constexpr int kHIDMaxExtendedKind = 5;
constexpr int kHIDTouchRecordSize = 10;
constexpr int kHIDTouchPointSize = 11;
constexpr int kHIDMaxTouchKind = 4;
constexpr int kHIDMaxTouchState = 2;
// The largest record either form can take.
constexpr int kHIDMaxRecordSize = kHIDMouseExtendedRecordSize + kHIDMaxExtraLength;

// The size of the record the pack functions write for an event: the extended mouse form only with 1 to
// kHIDMaxExtraLength extra bytes, touch points only for a count of 1 to 32 (a larger count is written as it
// stands, with no points).
int hidMouseRecordSize(const HIDMouseEvent& event);
int hidTouchRecordSize(const HIDTouchEvent& event);
// Write the record into out, which holds at least the size above; the size, or eErrorCodeInvalid when the extra
// bytes the event announces are missing.
int packHIDMouseEvent(const HIDMouseEvent& event, uint8_t* out);
int packHIDTouchEvent(const HIDTouchEvent& event, uint8_t* out);

// Read a received record (type byte included) into a fresh event; false for a malformed one, which the channels
// drop. A mouse record without the extended part reads with extended values 0 and no extra bytes; the extra bytes
// of one with it are pointed at inside data. A touch record must be exactly as long as its count says, with every
// point's kind and state in range.
bool readHIDMouseEvent(const uint8_t* data, int length, HIDMouseEvent* event);
bool readHIDTouchEvent(const uint8_t* data, int length, HIDTouchEvent* event);

} // namespace PLX

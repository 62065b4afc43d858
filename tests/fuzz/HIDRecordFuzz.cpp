// fuzz-libs: plx_transport
// Received HID records through the readers both ends use: a record is read only when every length and range holds,
// the extra bytes of a mouse record lie inside what arrived, and a record that was read packs again into the same
// bytes it was read from.
#include "source/transport/HIDRecords.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void samePrefix(const std::vector<uint8_t>& packed, int size, const uint8_t* data, size_t length) {
    if (size < 0 || static_cast<size_t>(size) > length || static_cast<size_t>(size) != packed.size() ||
        std::memcmp(packed.data(), data, packed.size()) != 0) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > static_cast<size_t>(PLX::kHIDMaxRecordSize)) {
        return 0;
    }
    const int length = static_cast<int>(size);
    PLX::HIDMouseEvent mouse;
    if (PLX::readHIDMouseEvent(data, length, &mouse)) {
        if (mouse.extraLength < 0 || mouse.extraLength > PLX::kHIDMaxExtraLength ||
            (mouse.extraLength > 0 && (mouse.extraData < data + PLX::kHIDMouseExtendedRecordSize ||
                                       mouse.extraData + mouse.extraLength > data + size))) {
            std::abort();
        }
        // The type byte is the writer's own; the rest must come back as it arrived.
        std::vector<uint8_t> packed(static_cast<size_t>(PLX::hidMouseRecordSize(mouse)));
        const int written = PLX::packHIDMouseEvent(mouse, packed.data());
        packed[0] = data[0];
        samePrefix(packed, written, data, size);
    }
    PLX::HIDTouchEvent touch;
    if (PLX::readHIDTouchEvent(data, length, &touch)) {
        if (touch.count > PLX::kHIDMaxTouchPoints) {
            std::abort();
        }
        std::vector<uint8_t> packed(static_cast<size_t>(PLX::hidTouchRecordSize(touch)));
        const int written = PLX::packHIDTouchEvent(touch, packed.data());
        packed[0] = data[0];
        if (touch.count == 0 && size != static_cast<size_t>(PLX::kHIDTouchRecordSize)) {
            std::abort();
        }
        samePrefix(packed, written, data, size);
    }
    return 0;
}

// fuzz-libs: plx_transport
// Received command-channel bytes: the packet parser, fed in pieces whose sizes the input chooses. Every JSON text
// it delivers must fit its buffer with its terminator, and binary parts must add up to what their header said.
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"
#include "source/transport/CommandPacketHandler.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kBufferSize = 2048;

class Checker : public PLX::CommandPacketHandler::Listener {
public:
    void onPacketHandlerProcessJsonData(PLX::CommandPacketHandler*, const char* json, int length) override {
        if (length <= 0 || length >= kBufferSize || json[length] != '\0') {
            std::abort();
        }
    }
    void onPacketHandlerAcquireBinaryDataBuffer(PLX::CommandPacketHandler*, int length, uint8_t** buffer) override {
        if (length <= 0 || length > PLX::CommandPacketHandler::kMaxBinaryLength || expected != 0) {
            std::abort();
        }
        expected = length;
        received = 0;
        // Every other part goes into a destination of exactly the announced size.
        if ((++parts & 1) == 0) {
            destination = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(length)));
            *buffer = destination;
        }
    }
    void onPacketHandlerProcessBinaryData(PLX::CommandPacketHandler*, const uint8_t* data, int length) override {
        if (length <= 0 || length > expected - received || (destination == nullptr && length > kBufferSize) ||
            (destination != nullptr && (data != destination || length != expected))) {
            std::abort();
        }
        received += length;
        if (received == expected) {
            expected = 0;
            std::free(destination);
            destination = nullptr;
        }
    }
    void onPacketHandlerError(PLX::CommandPacketHandler*, int) override {}
    void onPacketHandlerSendData(const uint8_t*, int length, int* written) override { *written = length; }

    ~Checker() override { std::free(destination); }

    int expected = 0;
    int received = 0;
    int parts = 0;
    uint8_t* destination = nullptr;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Refused packets are logged; the fuzzer wants its speed, not those lines.
    static const bool quiet = [] {
        PLX::Logger::getInstance().setLogLevel(PLX::Logger::kLevelNone);
        return true;
    }();
    (void)quiet;
    if (size == 0) {
        return 0;
    }
    Checker checker;
    PLX::CommandPacketHandler handler;
    if (handler.init(&checker, kBufferSize, nullptr) != PLX::eErrorCodeSuccess) {
        std::abort();
    }
    // The first byte sets the piece size, so one input exercises one way of splitting the stream.
    const size_t piece = 1 + data[0] % 64;
    for (size_t at = 1; at < size; at += piece) {
        const int length = static_cast<int>(piece < size - at ? piece : size - at);
        const int result = handler.parse(data + at, length);
        if (result == PLX::eErrorCodeInvalid) {
            break;
        }
        if (result != length) {
            std::abort();
        }
    }
    return 0;
}

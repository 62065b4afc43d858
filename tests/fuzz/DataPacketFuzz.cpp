// fuzz-libs: plx_transport
// Received data-channel bytes: the packet parser, fed the way a connection's read loop feeds it (the unconsumed
// rest presented again in front of newer bytes, in a buffer of the maximum packet size). The first byte chooses
// the piece size and whether the bytes are deciphered (ChaCha20 under a fixed key) or read as they are, so that
// the fuzzer can also build headers whose checksum holds; the second chooses the maximum packet size, from the
// smallest the handler accepts (too small even for a serial block) up to kLargestPacketSize. Every packet
// delivered must lie inside the buffer and agree with its header.
#include "source/Utils/DataDecryptor.h"
#include "source/Utils/DataStreamCipher.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"
#include "source/transport/DataPacketHandler.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kLargestPacketSize = 512;

class Checker : public PLX::DataPacketHandler::Listener, public PLX::DataPacketHandler::Delegate {
public:
    explicit Checker(int maximum) : mMaximum(maximum) {}

    void onDataPacketHandlerDataReady(PLX::DataPacketHandler*, const PLX::DataPacketHeader* header,
                                      const uint8_t* payload, int length) override {
        const bool serial = PLX::dataPacketHasSerialBlock(header->content, header->flags);
        const int block = serial ? PLX::kDataPacketSerialBlockSize : 0;
        if (length < 0 || static_cast<uint32_t>(length - block) != header->length ||
            length > mMaximum - PLX::kDataPacketHeaderSize) {
            std::abort();
        }
        // The whole payload is readable; the rebuilt serial block has zeros behind its number.
        volatile uint8_t sum = 0;
        for (int i = 0; i < length; ++i) {
            sum = static_cast<uint8_t>(sum + payload[i]);
        }
        for (int i = 4; i < block; ++i) {
            if (payload[i] != 0) {
                std::abort();
            }
        }
    }
    void onDataPacketHandlerError(PLX::DataPacketHandler*, int) override {}
    int onDataPacketHandlerSendData(PLX::DataPacketHandler*, const uint8_t*, int length) override { return length; }

private:
    const int mMaximum;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Refused packets are logged; the fuzzer wants its speed, not those lines.
    static const bool quiet = [] {
        PLX::Logger::getInstance().setLogLevel(PLX::Logger::kLevelNone);
        return true;
    }();
    (void)quiet;
    if (size < 2) {
        return 0;
    }
    const bool enciphered = (data[0] & 0x80) != 0;
    const size_t piece = 1 + data[0] % 64;
    // Sizes just above the smallest are the interesting ones; 255 stands for the largest.
    const int maximum = data[1] == 0xFF ? kLargestPacketSize : PLX::DataPacketHandler::kMinimumPacketSize + data[1];
    static const uint8_t key[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                    17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
    const uint64_t counter = 7;
    auto decryptor = PLX::DataDecryptor::create(enciphered ? PLX::kDataEncryptionChaCha20 : PLX::kDataEncryptionNone);
    decryptor->init(key, &counter);

    Checker checker(maximum);
    PLX::DataPacketHandler handler;
    if (handler.init(&checker, &checker, nullptr, decryptor.get(), maximum) != PLX::eErrorCodeSuccess) {
        std::abort();
    }
    std::vector<uint8_t> buffer;
    for (size_t at = 2; at < size; at += piece) {
        const size_t end = at + piece < size ? at + piece : size;
        if (buffer.size() + (end - at) > static_cast<size_t>(maximum)) {
            // The read loop's buffer is full and nothing was taken: that connection ends.
            break;
        }
        buffer.insert(buffer.end(), data + at, data + end);
        const int consumed = handler.parse(buffer.data(), static_cast<int>(buffer.size()));
        if (consumed == PLX::eErrorCodeInvalid) {
            break;
        }
        if (consumed < 0 || static_cast<size_t>(consumed) > buffer.size()) {
            std::abort();
        }
        buffer.erase(buffer.begin(), buffer.begin() + consumed);
    }
    return 0;
}

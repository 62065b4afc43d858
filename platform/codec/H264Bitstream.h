#pragma once

// Bits of H.264 syntax: the reader and writer of a raw byte sequence payload (RBSP), fixed-length fields and
// Exp-Golomb codes, and the emulation prevention that turns an RBSP into a NAL unit's payload and back.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace platform::codec::h264 {

class BitReader {
public:
    explicit BitReader(std::span<const uint8_t> bytes) : mBytes(bytes) {}

    uint32_t bits(int count) {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            if (mAt >= mBytes.size() * 8) {
                mOk = false;
                return 0;
            }
            value = (value << 1) | ((mBytes[mAt / 8] >> (7 - mAt % 8)) & 1U);
            ++mAt;
        }
        return value;
    }
    // Exp-Golomb code number; a signed field is read as its code number too.
    uint32_t ue() {
        int zeros = 0;
        while (mOk && bits(1) == 0) {
            if (++zeros >= 32) {
                mOk = false;
                return 0;
            }
        }
        return (1U << zeros) - 1 + bits(zeros);
    }
    // The position in bits from the start.
    size_t position() const { return mAt; }
    // False once a read ran past the end or met a code too long.
    bool ok() const { return mOk; }

private:
    std::span<const uint8_t> mBytes;
    size_t mAt = 0;
    bool mOk = true;
};

class BitWriter {
public:
    void bits(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            if (mCount % 8 == 0) {
                mBytes.push_back(0);
            }
            mBytes.back() |= static_cast<uint8_t>(((value >> i) & 1U) << (7 - mCount % 8));
            ++mCount;
        }
    }
    void ue(uint32_t value) {
        const uint64_t code = uint64_t{value} + 1;
        int length = 0;
        while ((code >> (length + 1)) != 0) {
            ++length;
        }
        bits(0, length);
        bits(static_cast<uint32_t>(code), length + 1);
    }
    // `count` bits of `bytes` from bit `from` on, most significant first: whole bytes at a time where it can.
    void append(std::span<const uint8_t> bytes, size_t from, size_t count) {
        mBytes.reserve(mBytes.size() + count / 8 + 2);
        while (count > 0 && from % 8 != 0) {
            bits((bytes[from / 8] >> (7 - from % 8)) & 1U, 1);
            ++from;
            --count;
        }
        // The source is at a byte boundary; the writer may not be.
        const int shift = static_cast<int>(mCount % 8);
        size_t at = from / 8;
        for (; count >= 8; count -= 8, ++at) {
            const uint8_t byte = bytes[at];
            if (shift == 0) {
                mBytes.push_back(byte);
            } else {
                mBytes.back() |= static_cast<uint8_t>(byte >> shift);
                mBytes.push_back(static_cast<uint8_t>(byte << (8 - shift)));
            }
            mCount += 8;
        }
        for (size_t bit = at * 8; count > 0; ++bit, --count) {
            bits((bytes[bit / 8] >> (7 - bit % 8)) & 1U, 1);
        }
    }
    // The stop bit and the zero bits up to the next byte.
    void trailingBits() {
        bits(1, 1);
        while (mCount % 8 != 0) {
            bits(0, 1);
        }
    }
    size_t size() const { return mCount; }
    const std::vector<uint8_t>& bytes() const { return mBytes; }

private:
    std::vector<uint8_t> mBytes;
    size_t mCount = 0;
};

// A NAL unit's payload to its RBSP: every 00 00 03 loses its 03.
inline std::vector<uint8_t> unescape(std::span<const uint8_t> payload) {
    std::vector<uint8_t> out;
    out.reserve(payload.size());
    int zeros = 0;
    for (const uint8_t byte : payload) {
        if (zeros >= 2 && byte == 3) {
            zeros = 0;
            continue;
        }
        out.push_back(byte);
        zeros = byte == 0 ? zeros + 1 : 0;
    }
    return out;
}

// An RBSP to a NAL unit's payload, appended to out: every 00 00 followed by a byte of at most 03 gets an 03 between.
inline void escape(std::span<const uint8_t> rbsp, std::vector<uint8_t>& out) {
    out.reserve(out.size() + rbsp.size() + rbsp.size() / 64);
    int zeros = 0;
    for (const uint8_t byte : rbsp) {
        if (zeros >= 2 && byte <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(byte);
        zeros = byte == 0 ? zeros + 1 : 0;
    }
}

} // namespace platform::codec::h264

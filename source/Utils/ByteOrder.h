#pragma once

#include <bit>
#include <concepts>
#include <cstdint>
#include <cstring>

namespace PLX {

// Unaligned readers: a value of the given width from any byte position of a received payload, in host order.
template <typename T> T readUnaligned(const void* bytes) {
    T value;
    std::memcpy(&value, bytes, sizeof(value));
    return value;
}

inline uint64_t readPointer(const void* bytes) {
    return readUnaligned<uint64_t>(bytes);
}
inline uint32_t readUInt32(const void* bytes) {
    return readUnaligned<uint32_t>(bytes);
}
inline uint16_t readUInt16(const void* bytes) {
    return readUnaligned<uint16_t>(bytes);
}
inline float readFloat(const void* bytes) {
    return readUnaligned<float>(bytes);
}

constexpr bool isBigEndianHost() {
    return std::endian::native == std::endian::big;
}
constexpr bool isLittleEndianHost() {
    return std::endian::native == std::endian::little;
}

// The eight numeric types the conversions accept.
template <typename T>
concept ByteOrderValue =
    std::same_as<T, int16_t> || std::same_as<T, int32_t> || std::same_as<T, int64_t> || std::same_as<T, uint16_t> ||
    std::same_as<T, uint32_t> || std::same_as<T, uint64_t> || std::same_as<T, float> || std::same_as<T, double>;

// The value with its bytes in reverse order; floating-point values have their bit pattern reversed, and signed
// values are read back as signed (so 0x0080 as int16 becomes -32768).
template <ByteOrderValue T> constexpr T reverseBytes(T value) {
    if constexpr (sizeof(T) == 2) {
        return std::bit_cast<T>(__builtin_bswap16(std::bit_cast<uint16_t>(value)));
    } else if constexpr (sizeof(T) == 4) {
        return std::bit_cast<T>(__builtin_bswap32(std::bit_cast<uint32_t>(value)));
    } else {
        return std::bit_cast<T>(__builtin_bswap64(std::bit_cast<uint64_t>(value)));
    }
}

template <ByteOrderValue T> constexpr T hostToBigEndian(T value) {
    return isLittleEndianHost() ? reverseBytes(value) : value;
}
template <ByteOrderValue T> constexpr T bigEndianToHost(T value) {
    return hostToBigEndian(value);
}
template <ByteOrderValue T> constexpr T hostToNetwork(T value) {
    return hostToBigEndian(value);
}
template <ByteOrderValue T> constexpr T networkToHost(T value) {
    return hostToBigEndian(value);
}
template <ByteOrderValue T> constexpr T hostToLittleEndian(T value) {
    return isBigEndianHost() ? reverseBytes(value) : value;
}

} // namespace PLX

#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "platform/codec/H264DecoderSession.h"

namespace media {

// A stream's SPS and PPS (each without its start code) as a renderer keeps them until it opens its decoder. Each
// set has a buffer that grows in blocks of kBlock bytes and is reused while a new set fits.
class H264ParameterSets {
public:
    static constexpr int32_t kBlock = 256;

    // Store one set: 0; eErrorCodeInvalid for a negative length or missing bytes (the set stored before is kept);
    // eErrorCodeNoMem (no set is left).
    int32_t setSps(const uint8_t* bytes, int32_t length);
    int32_t setPps(const uint8_t* bytes, int32_t length);
    // The SPS, then the PPS: 0, or the first error (a PPS error leaves the new SPS stored).
    int32_t set(const uint8_t* sps, int32_t spsLength, const uint8_t* pps, int32_t ppsLength);
    // Forget a set together with its buffer.
    void clearSps();
    void clearPps();
    void clear();

    bool hasSps() const { return mSps.length > 0; }
    bool hasPps() const { return mPps.length > 0; }
    int32_t spsLength() const { return mSps.length; }
    int32_t spsCapacity() const { return mSps.capacity; }
    int32_t ppsLength() const { return mPps.length; }
    int32_t ppsCapacity() const { return mPps.capacity; }

    // A decoder for the stream the two sets describe; null with the reason in error (when given).
    std::unique_ptr<platform::codec::H264DecoderSession>
    createDecoder(platform::codec::H264DecoderSession::CreateError* error) const;

private:
    struct Buffer {
        std::unique_ptr<uint8_t[]> bytes;
        int32_t capacity = 0;
        int32_t length = 0;

        int32_t store(const uint8_t* from, int32_t newLength);
        void clear();
        std::span<const uint8_t> view() const { return {bytes.get(), static_cast<size_t>(length)}; }
    };

    Buffer mSps;
    Buffer mPps;
};

} // namespace media

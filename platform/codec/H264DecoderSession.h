#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "platform/codec/PixelBuffer.h"

namespace platform::codec {

// The bytes of one access unit in the form the decoder reads: every NAL unit behind its length as a 4-byte
// big-endian number. The caller fills data() and hands the unit to H264DecoderSession::decode(); moving it moves
// the bytes without copying them.
class H264AccessUnit {
public:
    // Room for size bytes; invalid when there is no memory for them.
    explicit H264AccessUnit(size_t size);
    ~H264AccessUnit();
    H264AccessUnit(H264AccessUnit&& other) noexcept;
    H264AccessUnit& operator=(H264AccessUnit&& other) noexcept;
    H264AccessUnit(const H264AccessUnit&) = delete;
    H264AccessUnit& operator=(const H264AccessUnit&) = delete;

    bool valid() const;
    uint8_t* data();
    size_t size() const;

private:
    friend class H264DecoderSession;
    struct Storage;
    std::unique_ptr<Storage> mStorage;
};

// An H.264 decoder for one stream, described once by its parameter sets; hands out every picture as a 'BGRA'
// picture converted with the colours the stream declares. Pictures come from a pool: the decoder reuses a buffer
// once nobody holds it. Not for use by two threads at once.
class H264DecoderSession {
public:
    enum class CreateError {
        None,
        // The parameter sets cannot describe an H.264 stream (too short or too long).
        BadParameterSets,
        // The decoder refused the stream or could not start.
        NoDecoder,
    };
    using Output = std::function<void(const std::shared_ptr<PixelBuffer>& picture, int64_t presentationTime)>;

    // A session for the stream that the SPS and PPS (without start codes) describe, or null with the reason.
    static std::unique_ptr<H264DecoderSession> create(std::span<const uint8_t> sps, std::span<const uint8_t> pps,
                                                      CreateError* error = nullptr);
    ~H264DecoderSession();
    H264DecoderSession(const H264DecoderSession&) = delete;
    H264DecoderSession& operator=(const H264DecoderSession&) = delete;

    // Decodes one access unit stamped with a presentation time (in any unit, handed back with its picture). The
    // pictures it completes reach output in presentation order before this returns. The number of pictures, or a
    // negative library error number when the decoder refuses the data.
    int decode(H264AccessUnit unit, int64_t presentationTime, const Output& output);

private:
    struct State;
    explicit H264DecoderSession(std::unique_ptr<State> state);

    std::unique_ptr<State> mState;
};

} // namespace platform::codec

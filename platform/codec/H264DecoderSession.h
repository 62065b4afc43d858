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
// picture converted with the colours the stream declares. Pictures lie in memory mapped for them alone, reused once
// nobody holds them and given back to the system when the last holder of one lets go after the session (or its
// picture size) has ended, so a stream leaves nothing behind in the allocator. Pictures larger than
// kMaxPicturePixels are refused (the data comes from another machine, and an SPS costs a sender a few bytes to
// announce any size). Ending a session also hands back what the codec library freed. Not for use by two threads at
// once.
class H264DecoderSession {
public:
    // The largest picture decoded: 36,864 macroblocks (9,437,184 pixels, 4096 x 2304 or 3840 x 2160), the largest
    // frame of H.264 levels 5.1 and 5.2, the highest levels of the encoders in presentation receivers, whose
    // screens are at most 4K. A picture of this size takes 36 MiB as 'BGRA'.
    static constexpr int64_t kMaxPicturePixels = 36864LL * 16 * 16;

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
    // negative library error number when the decoder refuses the data and gives no picture.
    int decode(H264AccessUnit unit, int64_t presentationTime, const Output& output);

private:
    struct State;
    explicit H264DecoderSession(std::unique_ptr<State> state);
    // Hands every picture the decoder has completed to output; how many.
    int receive(const Output& output);

    std::unique_ptr<State> mState;
};

} // namespace platform::codec

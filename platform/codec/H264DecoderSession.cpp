#include "platform/codec/H264DecoderSession.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "platform/codec/LibavOwners.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace platform::codec {

namespace {

// The decoder configuration record's fields that the decoder reads (ISO/IEC 14496-15).
constexpr uint8_t kRecordVersion = 1;
constexpr uint8_t kLengthSizeMinusOne = 3;
constexpr size_t kMaxParameterSetLength = 0xFFFF;
// profile_idc, constraint flags and level_idc follow the SPS's header byte.
constexpr size_t kMinSpsLength = 4;

// The decoder configuration record ('avcC') for one SPS and one PPS with 4-byte lengths, in libavcodec's memory
// (padded as it wants); null when the sets do not fit in one.
uint8_t* configurationRecord(std::span<const uint8_t> sps, std::span<const uint8_t> pps, int* size) {
    if (sps.size() < kMinSpsLength || sps.size() > kMaxParameterSetLength || pps.empty() ||
        pps.size() > kMaxParameterSetLength) {
        return nullptr;
    }
    const size_t length = 6 + 2 + sps.size() + 1 + 2 + pps.size();
    auto* record = static_cast<uint8_t*>(av_mallocz(length + AV_INPUT_BUFFER_PADDING_SIZE));
    if (record == nullptr) {
        return nullptr;
    }
    uint8_t* out = record;
    *out++ = kRecordVersion;
    *out++ = sps[1];
    *out++ = sps[2];
    *out++ = sps[3];
    *out++ = 0xFC | kLengthSizeMinusOne;
    *out++ = 0xE0 | 1;
    *out++ = static_cast<uint8_t>(sps.size() >> 8);
    *out++ = static_cast<uint8_t>(sps.size());
    std::memcpy(out, sps.data(), sps.size());
    out += sps.size();
    *out++ = 1;
    *out++ = static_cast<uint8_t>(pps.size() >> 8);
    *out++ = static_cast<uint8_t>(pps.size());
    std::memcpy(out, pps.data(), pps.size());
    *size = static_cast<int>(length);
    return record;
}

// Pictures of one size in memory mapped for them alone, handed out as 'BGRA' pictures and taken back when their last
// holder lets go (a few are kept for the next pictures while the pool lives). A picture's memory goes back to the
// system the moment it is neither held nor kept: a receiver that changes its picture size, or a stream that ends,
// leaves nothing behind in the allocator, whenever the window lets go of its last picture.
class MappedPicturePool {
public:
    static constexpr size_t kKeptIdle = 3;

    MappedPicturePool(int width, int height)
        : mWidth(width), mHeight(height), mBytesPerRow((static_cast<size_t>(width) * 4 + 63) & ~size_t{63}),
          mShelf(std::make_shared<Shelf>()) {
        const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        mShelf->length = (mBytesPerRow * static_cast<size_t>(height) + page - 1) / page * page;
    }
    ~MappedPicturePool() {
        std::vector<void*> idle;
        {
            std::lock_guard<std::mutex> lock(mShelf->mutex);
            mShelf->open = false;
            idle.swap(mShelf->idle);
        }
        for (void* memory : idle) {
            munmap(memory, mShelf->length);
        }
    }
    MappedPicturePool(const MappedPicturePool&) = delete;
    MappedPicturePool& operator=(const MappedPicturePool&) = delete;

    int width() const { return mWidth; }
    int height() const { return mHeight; }

    std::shared_ptr<PixelBuffer> acquire() {
        void* memory = nullptr;
        {
            std::lock_guard<std::mutex> lock(mShelf->mutex);
            if (!mShelf->idle.empty()) {
                memory = mShelf->idle.back();
                mShelf->idle.pop_back();
            }
        }
        const size_t length = mShelf->length;
        if (memory == nullptr) {
            memory = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (memory == MAP_FAILED) {
                return nullptr;
            }
        }
        std::weak_ptr<Shelf> home = mShelf;
        std::shared_ptr<void> owner(memory, [home, length](void* released) {
            if (const std::shared_ptr<Shelf> shelf = home.lock()) {
                std::lock_guard<std::mutex> lock(shelf->mutex);
                if (shelf->open && shelf->idle.size() < kKeptIdle) {
                    shelf->idle.push_back(released);
                    return;
                }
            }
            munmap(released, length);
        });
        return PixelBuffer::wrap(PixelFormat::BGRA32, mWidth, mHeight, static_cast<uint8_t*>(memory), mBytesPerRow,
                                 std::move(owner));
    }

private:
    struct Shelf {
        std::mutex mutex;
        std::vector<void*> idle;
        size_t length = 0;
        bool open = true;
    };

    const int mWidth;
    const int mHeight;
    const size_t mBytesPerRow;
    std::shared_ptr<Shelf> mShelf;
};

// Decoded pictures to 'BGRA' with the matrix and range the stream declares (BT.601 when it declares none). The
// context and the pool are kept while the pictures keep their layout and size.
class PictureConverter {
public:
    std::shared_ptr<PixelBuffer> convert(const AVFrame* frame) {
        if (!mScaler || frame->format != mFormat || frame->width != mWidth || frame->height != mHeight ||
            frame->colorspace != mColorspace || frame->color_range != mRange) {
            if (!prepare(frame)) {
                return nullptr;
            }
        }
        std::shared_ptr<PixelBuffer> picture = mPool->acquire();
        if (!picture) {
            return nullptr;
        }
        // The pooled picture is lent to swscale as a frame whose reference frees nothing, so swscale writes into
        // it rather than into memory of its own.
        AVFrame* target = mTarget.get();
        if (target == nullptr) {
            return nullptr;
        }
        target->format = AV_PIX_FMT_BGRA;
        target->width = frame->width;
        target->height = frame->height;
        target->data[0] = picture->baseAddress(0);
        target->linesize[0] = static_cast<int>(picture->bytesPerRow(0));
        target->buf[0] = av_buffer_create(target->data[0], 1, lentBufferFree, nullptr, 0);
        const int status = target->buf[0] != nullptr ? sws_scale_frame(mScaler.get(), target, frame) : -1;
        av_frame_unref(target);
        return status >= 0 ? picture : nullptr;
    }

private:
    bool prepare(const AVFrame* frame) {
        mScaler.reset(sws_alloc_context());
        if (!mScaler) {
            return false;
        }
        SwsContext* scaler = mScaler.get();
        av_opt_set_int(scaler, "srcw", frame->width, 0);
        av_opt_set_int(scaler, "srch", frame->height, 0);
        av_opt_set_int(scaler, "src_format", frame->format, 0);
        av_opt_set_int(scaler, "dstw", frame->width, 0);
        av_opt_set_int(scaler, "dsth", frame->height, 0);
        av_opt_set_int(scaler, "dst_format", AV_PIX_FMT_BGRA, 0);
        av_opt_set_int(scaler, "sws_flags", SWS_BILINEAR, 0);
        // Rows are converted on as many threads as there are processors: the conversion to BGRA costs about as
        // much as decoding the picture.
        av_opt_set_int(scaler, "threads", 0, 0);
        if (sws_init_context(scaler, nullptr, nullptr) < 0) {
            mScaler.reset();
            return false;
        }
        const int fullRange = frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
        sws_setColorspaceDetails(mScaler.get(), sws_getCoefficients(frame->colorspace), fullRange,
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
        if (!mPool || mPool->width() != frame->width || mPool->height() != frame->height) {
            mPool = std::make_unique<MappedPicturePool>(frame->width, frame->height);
        }
        mFormat = frame->format;
        mWidth = frame->width;
        mHeight = frame->height;
        mColorspace = frame->colorspace;
        mRange = frame->color_range;
        return true;
    }

    static void lentBufferFree(void*, uint8_t*) {}

    libav::ScalerPtr mScaler;
    libav::FramePtr mTarget{av_frame_alloc()};
    std::unique_ptr<MappedPicturePool> mPool;
    int mFormat = AV_PIX_FMT_NONE;
    int mWidth = 0;
    int mHeight = 0;
    AVColorSpace mColorspace = AVCOL_SPC_UNSPECIFIED;
    AVColorRange mRange = AVCOL_RANGE_UNSPECIFIED;
};

} // namespace

struct H264AccessUnit::Storage {
    libav::PacketPtr packet;
};

H264AccessUnit::H264AccessUnit(size_t size) : mStorage(std::make_unique<Storage>()) {
    mStorage->packet.reset(av_packet_alloc());
    if (!mStorage->packet || size > static_cast<size_t>(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE) ||
        av_new_packet(mStorage->packet.get(), static_cast<int>(size)) < 0) {
        mStorage->packet.reset();
    }
}

H264AccessUnit::~H264AccessUnit() = default;
H264AccessUnit::H264AccessUnit(H264AccessUnit&& other) noexcept = default;
H264AccessUnit& H264AccessUnit::operator=(H264AccessUnit&& other) noexcept = default;

bool H264AccessUnit::valid() const {
    return mStorage && mStorage->packet;
}

uint8_t* H264AccessUnit::data() {
    return valid() ? mStorage->packet->data : nullptr;
}

size_t H264AccessUnit::size() const {
    return valid() ? static_cast<size_t>(mStorage->packet->size) : 0;
}

struct H264DecoderSession::State {
    libav::CodecContextPtr context;
    libav::FramePtr frame;
    PictureConverter converter;
};

std::unique_ptr<H264DecoderSession> H264DecoderSession::create(std::span<const uint8_t> sps,
                                                               std::span<const uint8_t> pps, CreateError* error) {
    auto fail = [error](CreateError reason) {
        if (error != nullptr) {
            *error = reason;
        }
        return nullptr;
    };
    int recordSize = 0;
    uint8_t* record = configurationRecord(sps, pps, &recordSize);
    if (record == nullptr) {
        return fail(CreateError::BadParameterSets);
    }
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    auto state = std::make_unique<State>();
    if (codec != nullptr) {
        state->context.reset(avcodec_alloc_context3(codec));
    }
    state->frame.reset(av_frame_alloc());
    if (!state->context || !state->frame) {
        av_free(record);
        return fail(CreateError::NoDecoder);
    }
    AVCodecContext* context = state->context.get();
    context->extradata = record;
    context->extradata_size = recordSize;
    // Slices are decoded in parallel; frame threads would hold every picture back by as many pictures as there
    // are threads, which a live view cannot afford.
    context->thread_count = 0;
    context->thread_type = FF_THREAD_SLICE;
    // The decoder refuses a larger SPS before it sets up a picture of its size.
    context->max_pixels = kMaxPicturePixels;
    if (avcodec_open2(context, codec, nullptr) < 0) {
        return fail(CreateError::NoDecoder);
    }
    if (error != nullptr) {
        *error = CreateError::None;
    }
    return std::unique_ptr<H264DecoderSession>(new H264DecoderSession(std::move(state)));
}

H264DecoderSession::H264DecoderSession(std::unique_ptr<State> state) : mState(std::move(state)) {}

H264DecoderSession::~H264DecoderSession() {
    mState.reset();
    // The pictures of a stream are large and come in bursts; the allocator would keep their memory for later
    // ones, which may never come.
    malloc_trim(0);
}

int H264DecoderSession::decode(H264AccessUnit unit, int64_t presentationTime, const Output& output) {
    if (!unit.valid()) {
        return AVERROR(ENOMEM);
    }
    AVPacket* packet = unit.mStorage->packet.get();
    packet->pts = presentationTime;
    packet->dts = presentationTime;
    AVCodecContext* context = mState->context.get();
    int pictures = receive(output);
    int status = avcodec_send_packet(context, packet);
    if (status == AVERROR(EAGAIN)) {
        pictures += receive(output);
        status = avcodec_send_packet(context, packet);
    }
    // Pictures the decoder completed are taken whatever became of the packet, so none is left to block the next.
    pictures += receive(output);
    return status < 0 && pictures == 0 ? status : pictures;
}

int H264DecoderSession::receive(const Output& output) {
    AVFrame* frame = mState->frame.get();
    int pictures = 0;
    while (avcodec_receive_frame(mState->context.get(), frame) >= 0) {
        // Checked here too, so that no size the decoder lets through can grow a picture beyond the limit.
        std::shared_ptr<PixelBuffer> picture;
        if (static_cast<int64_t>(frame->width) * frame->height <= kMaxPicturePixels) {
            picture = mState->converter.convert(frame);
        }
        const int64_t time = frame->best_effort_timestamp;
        av_frame_unref(frame);
        if (picture) {
            output(picture, time);
            ++pictures;
        }
    }
    return pictures;
}

} // namespace platform::codec

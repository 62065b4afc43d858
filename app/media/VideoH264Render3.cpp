#include "app/media/VideoH264Render3.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/media/ClipboardWriter.h"
#include "app/media/H264AnnexB.h"
#include "platform/codec/DecoderThread.h"
#include "platform/codec/H264DecoderSession.h"
#include "platform/codec/PngEncoder.h"
#include "platform/dispatch/Queue.h"
#include "source/Utils/ErrorCode.h"

namespace media {

namespace {

using platform::codec::H264AccessUnit;
using platform::codec::H264DecoderSession;
using platform::codec::PixelBuffer;

constexpr int kNalTypeSps = 7;
constexpr int kNalTypePps = 8;
constexpr int32_t kMillisecondScale = 1000;

bool startCodeAt(const uint8_t* data, int32_t dataSize, int32_t offset) {
    return data != nullptr && offset >= 0 && dataSize >= 4 && offset <= dataSize - 4 && data[offset] == 0 &&
           data[offset + 1] == 0 && data[offset + 2] == 0 && data[offset + 3] == 1;
}

int nalType(const uint8_t* data, int32_t dataSize, int32_t startCode) {
    return startCode + 4 < dataSize ? data[startCode + 4] & 0x1F : -1;
}

// "MMddHHmmss" of the local time now.
std::string localTimeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof(text), "%m%d%H%M%S", &local);
    return text;
}

} // namespace

// What the main-queue deliveries share with the decoder: the last picture shown and which opening it belongs to
// (under lastImageMutex, which only the main queue and callers of the snapshots take), and the one picture waiting
// for the main queue. The decoding thread runs at a lower priority, so it takes no lock the main queue takes: on a
// busy machine it can lose the processor while holding one, and the window would wait for it.
struct VideoH264Render3::Delivery {
    // The newest decoded picture not yet handed over, with its listener and opening.
    struct HandOver {
        std::shared_ptr<const VideoSampleBuffer> picture;
        std::shared_ptr<VideoDecodedDataListener> listener;
        uint64_t generation = 0;
    };

    ~Delivery() { delete waiting.exchange(nullptr); }

    mutable std::mutex lastImageMutex;
    std::shared_ptr<const VideoSampleBuffer> lastSampleBuffer;
    std::shared_ptr<const PixelBuffer> lastImageBuffer;
    // Moved on by every close (under lastImageMutex): pictures of an earlier opening are dropped. The decoder reads
    // it without the lock to drop them early.
    std::atomic<uint64_t> generation{0};
    // Owned by the slot. Whenever it holds a picture, a main-queue task that takes it is queued: the decoder queues
    // one when it fills an empty slot, and replaces the picture of a full one.
    std::atomic<HandOver*> waiting{nullptr};
};

// One opening: the decoder session and the thread that decodes on it, the units waiting for it, and what its
// pictures go to.
struct VideoH264Render3::Stream {
    // Made and used on the thread only.
    std::unique_ptr<H264DecoderSession> session;
    platform::codec::DecoderThread thread;
    std::shared_ptr<VideoDecodedDataListener> listener;
    std::shared_ptr<Delivery> delivery;
    uint64_t generation = 0;

    struct Pending {
        std::shared_ptr<H264AccessUnit> unit;
        int64_t time = 0;
    };
    // Guards the five below.
    std::mutex pendingMutex;
    std::condition_variable wake;
    std::deque<Pending> pending;
    size_t pendingBytes = 0;
    bool open = true;
    // The session's making is done (made or refused), and why it was refused.
    bool created = false;
    H264DecoderSession::CreateError createError = H264DecoderSession::CreateError::None;

    std::atomic<uint64_t> decoded{0};
    std::atomic<uint64_t> pictures{0};
};

VideoH264Render3::VideoH264Render3() : mDelivery(std::make_shared<Delivery>()) {}

VideoH264Render3::~VideoH264Render3() {
    close();
}

int32_t VideoH264Render3::open(std::shared_ptr<VideoDecodedDataListener> listener, const uint8_t* sps,
                               int32_t spsLength, const uint8_t* pps, int32_t ppsLength) {
    std::lock_guard<std::mutex> lock(mStreamMutex);
    if (mStream) {
        return PLX::eErrorCodeBusy;
    }
    mDataListener = std::move(listener);
    const int32_t result = mParameterSets.set(sps, spsLength, pps, ppsLength);
    if (result != PLX::eErrorCodeSuccess) {
        return result;
    }
    auto stream = std::make_shared<Stream>();
    stream->listener = mDataListener;
    stream->delivery = mDelivery;
    {
        std::lock_guard<std::mutex> imageLock(mDelivery->lastImageMutex);
        stream->generation = mDelivery->generation;
    }
    // The session is made on the decoding thread, so that the codec's own threads share its lower priority; the
    // parameter sets stay as they are until it is made.
    const H264ParameterSets& sets = mParameterSets;
    if (!stream->thread.start([stream, &sets] { run(stream, sets); })) {
        closeLocked();
        return PLX::eErrorCodeNoResources;
    }
    H264DecoderSession::CreateError error = H264DecoderSession::CreateError::None;
    {
        std::unique_lock<std::mutex> pendingLock(stream->pendingMutex);
        stream->wake.wait(pendingLock, [&stream] { return stream->created; });
        error = stream->createError;
    }
    if (error != H264DecoderSession::CreateError::None) {
        stream->thread.join();
        closeLocked();
        return error == H264DecoderSession::CreateError::BadParameterSets ? PLX::eErrorCodeInvalid
                                                                          : PLX::eErrorCodeNoResources;
    }
    mStream = std::move(stream);
    mWaitForKeyFrame = true;
    mCounts = {};
    return PLX::eErrorCodeSuccess;
}

void VideoH264Render3::close() {
    std::lock_guard<std::mutex> lock(mStreamMutex);
    closeLocked();
}

void VideoH264Render3::closeLocked() {
    {
        std::lock_guard<std::mutex> imageLock(mDelivery->lastImageMutex);
        ++mDelivery->generation;
        mDelivery->lastSampleBuffer.reset();
        mDelivery->lastImageBuffer.reset();
    }
    // A hand-over still queued then finds the slot empty.
    delete mDelivery->waiting.exchange(nullptr);
    if (mStream) {
        {
            std::lock_guard<std::mutex> pendingLock(mStream->pendingMutex);
            mStream->open = false;
            mStream->pending.clear();
            mStream->pendingBytes = 0;
        }
        mStream->wake.notify_all();
        // The thread ends after the unit it decodes, and the session (with its pictures) ends with it.
        mStream->thread.join();
        mStream.reset();
    }
    mParameterSets.clear();
}

int32_t VideoH264Render3::setSps(const uint8_t* bytes, int32_t length) {
    if (mStream) {
        return PLX::eErrorCodeBusy;
    }
    return mParameterSets.setSps(bytes, length);
}

int32_t VideoH264Render3::setPps(const uint8_t* bytes, int32_t length) {
    if (mStream) {
        return PLX::eErrorCodeBusy;
    }
    return mParameterSets.setPps(bytes, length);
}

void VideoH264Render3::freeSps() {
    mParameterSets.clearSps();
}

void VideoH264Render3::freePps() {
    mParameterSets.clearPps();
}

int32_t VideoH264Render3::decode(const uint8_t* data, int32_t size, uint64_t timestamp, uint32_t) {
    const std::vector<H264AnnexB::NalUnit> units = H264AnnexB::units(data, size);
    if (units.empty()) {
        return PLX::eErrorCodeSuccess;
    }
    const bool idr = H264AnnexB::hasIdrSlice(units);
    std::lock_guard<std::mutex> lock(mStreamMutex);
    if (!mStream) {
        return PLX::eErrorCodeFault;
    }
    if (mWaitForKeyFrame && !idr) {
        ++mCounts.dropped;
        return PLX::eErrorCodeSuccess;
    }
    std::optional<H264AccessUnit> prefixed = H264AnnexB::lengthPrefixed(data, units);
    if (!prefixed) {
        return PLX::eErrorCodeNoMem;
    }
    mWaitForKeyFrame = false;
    Stream& stream = *mStream;
    {
        std::lock_guard<std::mutex> pendingLock(stream.pendingMutex);
        if (stream.pending.size() >= kMaxPendingUnits || stream.pendingBytes + prefixed->size() > kMaxPendingBytes) {
            // The decoder has fallen behind: what waits is dropped, and from here on nothing but an IDR picture
            // can be decoded.
            mCounts.dropped += stream.pending.size();
            stream.pending.clear();
            stream.pendingBytes = 0;
            if (!idr) {
                ++mCounts.dropped;
                mWaitForKeyFrame = true;
                return PLX::eErrorCodeSuccess;
            }
        }
        stream.pendingBytes += prefixed->size();
        stream.pending.push_back(
            {std::make_shared<H264AccessUnit>(std::move(*prefixed)), static_cast<int64_t>(timestamp & INT64_MAX)});
        ++mCounts.queued;
        mCounts.mostPending = std::max(mCounts.mostPending, stream.pending.size());
    }
    stream.wake.notify_all();
    return PLX::eErrorCodeSuccess;
}

void VideoH264Render3::run(const std::shared_ptr<Stream>& stream, const H264ParameterSets& sets) {
    {
        H264DecoderSession::CreateError error = H264DecoderSession::CreateError::None;
        std::unique_ptr<H264DecoderSession> session = sets.createDecoder(&error);
        std::lock_guard<std::mutex> lock(stream->pendingMutex);
        stream->session = std::move(session);
        stream->createError = stream->session ? H264DecoderSession::CreateError::None : error;
        stream->created = true;
    }
    stream->wake.notify_all();
    if (!stream->session) {
        return;
    }
    for (;;) {
        Stream::Pending next;
        {
            std::unique_lock<std::mutex> lock(stream->pendingMutex);
            stream->wake.wait(lock, [&stream] { return !stream->open || !stream->pending.empty(); });
            if (!stream->open) {
                break;
            }
            next = std::move(stream->pending.front());
            stream->pending.pop_front();
            stream->pendingBytes -= next.unit->size();
        }
        // Data the decoder refuses is dropped without a trace, as the decoder's own errors are.
        stream->session->decode(std::move(*next.unit), next.time,
                                [&stream](const std::shared_ptr<PixelBuffer>& picture, int64_t presentationTime) {
                                    ++stream->pictures;
                                    render(*stream, picture, presentationTime);
                                });
        ++stream->decoded;
    }
    stream->session.reset();
}

void VideoH264Render3::render(const Stream& stream, const std::shared_ptr<PixelBuffer>& picture, int64_t timestamp) {
    auto sample = std::make_shared<VideoSampleBuffer>();
    sample->picture = picture;
    sample->presentationTime = platform::codec::MediaTime::make(timestamp, kMillisecondScale);
    Delivery& delivery = *stream.delivery;
    if (delivery.generation.load() != stream.generation) {
        return;
    }
    // A picture still waiting is replaced (and freed here, on this thread): the main queue gets the newest, one at
    // a time.
    const std::unique_ptr<Delivery::HandOver> replaced(
        delivery.waiting.exchange(new Delivery::HandOver{std::move(sample), stream.listener, stream.generation}));
    if (replaced) {
        return;
    }
    platform::dispatch::Queue::main().async([shared = stream.delivery] {
        const std::unique_ptr<Delivery::HandOver> handOver(shared->waiting.exchange(nullptr));
        if (!handOver) {
            return;
        }
        {
            std::lock_guard<std::mutex> lock(shared->lastImageMutex);
            if (handOver->generation != shared->generation) {
                return;
            }
        }
        if (handOver->listener) {
            handOver->listener->onVideoDecodedData(handOver->picture);
        }
        std::shared_ptr<const VideoSampleBuffer> previous;
        std::lock_guard<std::mutex> lock(shared->lastImageMutex);
        if (shared->generation == handOver->generation) {
            previous = std::exchange(shared->lastSampleBuffer, handOver->picture);
            shared->lastImageBuffer = handOver->picture->picture;
        }
    });
}

VideoH264Render3::Counts VideoH264Render3::counts() const {
    std::lock_guard<std::mutex> lock(mStreamMutex);
    Counts counts = mCounts;
    counts.decoded = mStream ? mStream->decoded.load() : 0;
    counts.pictures = mStream ? mStream->pictures.load() : 0;
    return counts;
}

std::shared_ptr<const VideoSampleBuffer> VideoH264Render3::lastSampleBuffer() const {
    std::lock_guard<std::mutex> lock(mDelivery->lastImageMutex);
    return mDelivery->lastSampleBuffer;
}

std::string VideoH264Render3::snapshotFileNamePrefix() const {
    std::lock_guard<std::mutex> lock(mDelivery->lastImageMutex);
    return mSnapshotFileNamePrefix;
}

int32_t VideoH264Render3::snapshot(const std::string& prefix) {
    std::shared_ptr<const PixelBuffer> picture;
    {
        std::lock_guard<std::mutex> lock(mDelivery->lastImageMutex);
        mSnapshotFileNamePrefix = prefix;
        picture = mDelivery->lastImageBuffer;
    }
    // The picture is shared and never written again, so it is saved without holding up the deliveries.
    return picture ? saveImage(*picture, prefix) : PLX::eErrorCodeNotExist;
}

std::string VideoH264Render3::safeFileNamePrefix(std::string_view prefix) {
    std::string name;
    for (const char c : prefix) {
        const auto byte = static_cast<unsigned char>(c);
        // No separators, no control characters, and no leading dot (no "..", no hidden file).
        const bool refused = c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F || (name.empty() && c == '.');
        name += refused ? '_' : c;
    }
    if (name.size() > kMaxSnapshotPrefixLength) {
        size_t cut = kMaxSnapshotPrefixLength;
        // Never cut inside a UTF-8 sequence.
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        name.resize(cut);
    }
    return name.empty() ? std::string(kDefaultSnapshotFileNamePrefix) : name;
}

int32_t VideoH264Render3::saveImage(const PixelBuffer& picture, const std::string& prefix) {
    return SnapshotPngFile::save(picture, safeFileNamePrefix(prefix) + "_" + localTimeStamp());
}

int32_t VideoH264Render3::snapshotToScrapbook() {
    std::shared_ptr<const PixelBuffer> picture;
    {
        std::lock_guard<std::mutex> lock(mDelivery->lastImageMutex);
        picture = mDelivery->lastImageBuffer;
    }
    return picture ? saveImageToClipboard(*picture) : PLX::eErrorCodeNotExist;
}

int32_t VideoH264Render3::saveImageToClipboard(const PixelBuffer& picture) {
    const std::shared_ptr<ClipboardWriter> clipboard = ClipboardWriter::installed();
    if (!clipboard) {
        return PLX::eErrorCodeNoMem;
    }
    const std::optional<std::vector<uint8_t>> png = platform::codec::PngEncoder::encode(picture);
    if (!png) {
        return PLX::eErrorCodeNoMem;
    }
    return clipboard->writePng(*png) ? PLX::eErrorCodeSuccess : PLX::eErrorCodeFault;
}

int32_t VideoH264Render3::FindNaluHeader(const uint8_t* data, int32_t dataSize, int32_t dataOffset) {
    if (data == nullptr || dataOffset < 0 || dataSize < 4 || dataOffset > dataSize - 4) {
        return PLX::eErrorCodeNotExist;
    }
    // Look for the 01 and then for the three zeros before it.
    const uint8_t* at = data + dataOffset + 3;
    const uint8_t* end = data + dataSize;
    while (at < end) {
        const auto* one = static_cast<const uint8_t*>(std::memchr(at, 1, static_cast<size_t>(end - at)));
        if (one == nullptr) {
            break;
        }
        if (one[-1] == 0 && one[-2] == 0 && one[-3] == 0) {
            return static_cast<int32_t>(one - 3 - data);
        }
        at = one + 1;
    }
    return PLX::eErrorCodeNotExist;
}

int32_t VideoH264Render3::GetNaluSize(const uint8_t* data, int32_t dataSize, int32_t dataOffset) {
    if (!startCodeAt(data, dataSize, dataOffset)) {
        return PLX::eErrorCodeInvalid;
    }
    const int32_t next = FindNaluHeader(data, dataSize, dataOffset + 4);
    return (next >= 0 ? next : dataSize) - dataOffset;
}

NaluLocation VideoH264Render3::GetNaluSize(const uint8_t* data, int32_t dataSize, int32_t offset,
                                           std::string_view type) {
    NaluLocation location;
    if (!startCodeAt(data, dataSize, offset) || offset >= dataSize) {
        return location;
    }
    const int wanted = type == "sps" ? kNalTypeSps : type == "pps" ? kNalTypePps : -1;
    if (wanted < 0) {
        return location;
    }
    for (int32_t at = offset; at >= 0; at = FindNaluHeader(data, dataSize, at + 4)) {
        if (nalType(data, dataSize, at) == wanted) {
            getOffsetAndDataSize(location, data, dataSize, at);
            return location;
        }
    }
    return location;
}

void VideoH264Render3::getOffsetAndDataSize(NaluLocation& location, const uint8_t* data, int32_t dataSize,
                                            int32_t offset) {
    location.startIndex = offset + 4;
    const int32_t next = FindNaluHeader(data, dataSize, offset + 4);
    if (next >= 0) {
        location.dataSize = next - (offset + 4);
    }
}

} // namespace media

#include "platform/audio/SoundRecorder.h"

#include "platform/audio/PulseConnection.h"
#include "platform/audio/PulseFormat.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace platform::audio {

namespace detail {

namespace {

// Longer blocks than this (about 3 s at 48 kHz) are no delivery size any capturer asks for.
constexpr uint32_t kMaxBlockFrames = 1u << 17;
constexpr uint64_t kNsPerSecond = 1'000'000'000;
// The longest the server holds recorded sound back to send it in one fragment.
constexpr uint64_t kFragmentNs = 40'000'000;
// How far a block's arrival may lie beyond the time the sound before it gives, before sound counts as lost.
constexpr uint64_t kResyncNs = 250'000'000;

struct MonitorWait {
    const PulseConnection* connection;
    std::string monitorName;
    bool found = false;
};

void sinkAnswered(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    auto* wait = static_cast<MonitorWait*>(userdata);
    if (eol == 0 && info != nullptr && info->monitor_source_name != nullptr) {
        wait->monitorName = info->monitor_source_name;
        wait->found = true;
    }
    if (eol != 0) {
        wait->connection->signal();
    }
}

struct SourceWait {
    const PulseConnection* connection;
    bool capturesItself = false;
};

void sourceAnswered(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    auto* wait = static_cast<SourceWait*>(userdata);
    if (eol == 0 && info != nullptr && info->monitor_of_sink == PA_INVALID_INDEX) {
        wait->capturesItself = true;
    }
    if (eol != 0) {
        wait->connection->signal();
    }
}

uint64_t steadyNowNs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

} // namespace

// The record stream and the block being filled. Everything but construction and destruction runs under the
// connection's lock: the read callback on the loop thread, start and stop on the caller's.
class RecorderStream {
public:
    RecorderStream(std::unique_ptr<PulseConnection> connection, const pa_sample_spec& spec, uint32_t blockFrames,
                   SoundRecorder::Handler handler)
        : mConnection(std::move(connection)), mSpec(spec), mBlockFrames(blockFrames),
          mFrameBytes(static_cast<uint32_t>(pa_frame_size(&spec))), mHandler(std::move(handler)),
          mBlock(static_cast<size_t>(blockFrames) * mFrameBytes) {}

    ~RecorderStream() {
        {
            PulseConnection::Lock lock(*mConnection);
            mRunning = false;
            if (mStream != nullptr) {
                pa_stream_set_read_callback(mStream, nullptr, nullptr);
                pa_stream_set_state_callback(mStream, nullptr, nullptr);
                pa_stream_disconnect(mStream);
                pa_stream_unref(mStream);
                mStream = nullptr;
            }
        }
        mConnection.reset();
    }

    bool connect(const std::string& sourceName, std::string& error) {
        PulseConnection::Lock lock(*mConnection);
        mStream = pa_stream_new(mConnection->context(), "Nimbra sound capture", &mSpec, nullptr);
        if (mStream == nullptr) {
            error =
                std::string("cannot create a record stream: ") + pa_strerror(pa_context_errno(mConnection->context()));
            return false;
        }
        pa_stream_set_state_callback(mStream, streamStateChanged, this);
        pa_stream_set_read_callback(mStream, dataArrived, this);
        pa_buffer_attr attributes{};
        attributes.maxlength = std::numeric_limits<uint32_t>::max();
        attributes.fragsize = static_cast<uint32_t>(mBlock.size() * fragmentBlocks());
        attributes.tlength = attributes.prebuf = attributes.minreq = std::numeric_limits<uint32_t>::max();
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY |
                                                          PA_STREAM_AUTO_TIMING_UPDATE);
        if (pa_stream_connect_record(mStream, sourceName.c_str(), &attributes, flags) < 0) {
            error = std::string("cannot record from ") + sourceName + ": " +
                    pa_strerror(pa_context_errno(mConnection->context()));
            return false;
        }
        pa_stream_state_t state;
        while ((state = pa_stream_get_state(mStream)) == PA_STREAM_CREATING) {
            pa_threaded_mainloop_wait(mConnection->loop());
        }
        if (state != PA_STREAM_READY) {
            error = std::string("cannot record from ") + sourceName + ": " +
                    pa_strerror(pa_context_errno(mConnection->context()));
            return false;
        }
        return true;
    }

    // Blocks the server sends at once. Each fragment wakes the server's and this process's sound threads several
    // times, and one block of 512 frames lasts only 11.6 ms at 44.1 kHz: fragments of a few blocks, up to about
    // kFragmentNs, cost a fraction of the wakeups and keep the delay from the device to the handler under
    // kFragmentNs. The blocks still go out one by one, each stamped with the time its first frame was recorded.
    uint32_t fragmentBlocks() const {
        const uint64_t blockNs = mBlockFrames * kNsPerSecond / std::max<uint32_t>(mSpec.rate, 1);
        return static_cast<uint32_t>(std::clamp<uint64_t>(kFragmentNs / std::max<uint64_t>(blockNs, 1), 1, 4));
    }

    bool start() {
        PulseConnection::Lock lock(*mConnection);
        if (mRunning) {
            return true;
        }
        if (mStream == nullptr || pa_stream_get_state(mStream) != PA_STREAM_READY) {
            return false;
        }
        mFilled = 0;
        mNextTimeNs = 0;
        SuccessWait wait{mConnection.get()};
        if (!mConnection->finish(pa_stream_cork(mStream, 0, SuccessWait::streamDone, &wait)) || wait.success == 0) {
            return false;
        }
        mRunning = true;
        return true;
    }

    void stop() {
        PulseConnection::Lock lock(*mConnection);
        if (!mRunning) {
            return;
        }
        mRunning = false;
        mFilled = 0;
        if (mStream != nullptr && pa_stream_get_state(mStream) == PA_STREAM_READY) {
            SuccessWait corked{mConnection.get()};
            mConnection->finish(pa_stream_cork(mStream, 1, SuccessWait::streamDone, &corked));
            // What the server had already sent belongs to the stopped run and is dropped.
            SuccessWait flushed{mConnection.get()};
            mConnection->finish(pa_stream_flush(mStream, SuccessWait::streamDone, &flushed));
        }
    }

    bool isRunning() const {
        PulseConnection::Lock lock(*mConnection);
        return mRunning;
    }

private:
    static void streamStateChanged(pa_stream*, void* userdata) {
        static_cast<RecorderStream*>(userdata)->mConnection->signal();
    }

    static void dataArrived(pa_stream* stream, size_t, void* userdata) {
        auto* self = static_cast<RecorderStream*>(userdata);
        const void* data = nullptr;
        size_t length = 0;
        while (pa_stream_readable_size(stream) > 0) {
            if (pa_stream_peek(stream, &data, &length) < 0 || length == 0) {
                return;
            }
            if (self->mRunning && data != nullptr) {
                self->take(static_cast<const uint8_t*>(data), length);
            }
            // A hole (no data for a stretch) is skipped: blocks carry only what was recorded.
            pa_stream_drop(stream);
        }
    }

    // Appends what arrived to the block being filled and hands on every block that becomes full.
    void take(const uint8_t* data, size_t length) {
        const uint64_t arrivedNs = steadyNowNs();
        const size_t blockBytes = mBlock.size();
        size_t used = 0;
        while (used < length) {
            const size_t room = blockBytes - mFilled;
            const size_t count = std::min(room, length - used);
            std::memcpy(mBlock.data() + mFilled, data + used, count);
            mFilled += count;
            used += count;
            if (mFilled == blockBytes) {
                // The last byte that arrived was recorded no later than now; the block's first frame that much
                // earlier.
                const uint64_t framesSinceStart = (blockBytes + (length - used)) / mFrameBytes;
                const uint64_t ageNs = framesSinceStart * kNsPerSecond / mSpec.rate;
                mHandler(mBlock.data(), static_cast<uint32_t>(blockBytes), mBlockFrames,
                         blockTime(arrivedNs > ageNs ? arrivedNs - ageNs : 0));
                mFilled = 0;
            }
        }
    }

    // Times follow the sound itself: each block one block's length after the one before, unless its arrival says
    // it was recorded earlier (the run's first blocks came late), or much later (sound was lost on the way). Never
    // earlier than the block before.
    uint64_t blockTime(uint64_t latestNs) {
        uint64_t timeNs = latestNs;
        if (mNextTimeNs != 0 && latestNs < mNextTimeNs + kResyncNs) {
            timeNs = std::max(std::min(mNextTimeNs, latestNs), mLastTimeNs + 1);
        }
        mLastTimeNs = timeNs;
        mNextTimeNs = timeNs + mBlockFrames * kNsPerSecond / mSpec.rate;
        return timeNs;
    }

    std::unique_ptr<PulseConnection> mConnection;
    pa_sample_spec mSpec;
    uint32_t mBlockFrames;
    uint32_t mFrameBytes;
    SoundRecorder::Handler mHandler;
    std::vector<uint8_t> mBlock;
    size_t mFilled = 0;
    uint64_t mNextTimeNs = 0;
    uint64_t mLastTimeNs = 0;
    pa_stream* mStream = nullptr;
    bool mRunning = false;
};

} // namespace detail

std::unique_ptr<SoundRecorder> SoundRecorder::open(uint32_t deviceId, const SoundFormat& format, uint32_t blockFrames,
                                                   Handler handler, std::string& error) {
    const std::optional<pa_sample_spec> spec = detail::sampleSpecOf(format);
    if (!spec) {
        error = "the sound server cannot deliver this format";
        return nullptr;
    }
    if (blockFrames == 0 || blockFrames > detail::kMaxBlockFrames || !handler) {
        error = "a block of 1 to 131072 frames and a handler are needed";
        return nullptr;
    }
    const std::optional<detail::DeviceKey> key = detail::deviceByNumber(deviceId);
    if (!key) {
        error = "no such device";
        return nullptr;
    }
    std::unique_ptr<detail::PulseConnection> connection = detail::PulseConnection::connect("Nimbra capture", error);
    if (!connection) {
        return nullptr;
    }
    std::string sourceName;
    {
        detail::PulseConnection::Lock lock(*connection);
        pa_context* context = connection->context();
        if (key->kind == detail::DeviceKind::Playback) {
            detail::MonitorWait wait{connection.get()};
            connection->finish(
                pa_context_get_sink_info_by_name(context, key->name.c_str(), detail::sinkAnswered, &wait));
            sourceName = wait.monitorName;
        } else {
            detail::SourceWait wait{connection.get()};
            connection->finish(
                pa_context_get_source_info_by_name(context, key->name.c_str(), detail::sourceAnswered, &wait));
            if (wait.capturesItself) {
                sourceName = key->name;
            }
        }
    }
    if (sourceName.empty()) {
        error = "device " + key->name + " has no input";
        return nullptr;
    }
    auto stream =
        std::make_unique<detail::RecorderStream>(std::move(connection), *spec, blockFrames, std::move(handler));
    if (!stream->connect(sourceName, error)) {
        return nullptr;
    }
    return std::unique_ptr<SoundRecorder>(new SoundRecorder(std::move(stream)));
}

SoundRecorder::SoundRecorder(std::unique_ptr<detail::RecorderStream> stream) : mStream(std::move(stream)) {}

SoundRecorder::~SoundRecorder() = default;

bool SoundRecorder::start() {
    return mStream->start();
}

void SoundRecorder::stop() {
    mStream->stop();
}

bool SoundRecorder::isRunning() const {
    return mStream->isRunning();
}

} // namespace platform::audio

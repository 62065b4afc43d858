// bench-libs: nimbra_core nimbra_media nimbra_platform plx_session plx_transport plx_utils avcodec avutil
// Glass to glass: a counter drawn on a private 1920 x 1080 Xvfb screen, the sender core (the facade, as the program
// runs it) projecting the screen to the test receiver in another process (our receiver half, which writes every
// frame it gets into its dump), and this program reading each frame the moment the receiver has written it
// (inotify), decoding it with libavcodec and reading the counter. All times are CLOCK_MONOTONIC on this machine.
//
//   - continuous motion: the counter and a textured block that moves, drawn 30 times a second;
//   - single changes: the counter alone, changed once every 1.3 s on an otherwise still screen.
//
// Per frame: draw -> capture (the frame's time stamp is the moment the screen was read), capture -> received (the
// receiver has written the frame), received -> decoded. Beside it, on the same screen and drawing, the capture and
// encoding steps one by one as the capture-and-encode unit runs them: grab (from the capture time to the picture in
// hand), the BGRA -> 4:2:0 conversion (libyuv) and x264, each per picture. Each scenario runs in several rounds,
// taken in turns; every figure is the median of its rounds. Last, the screen left still while projecting: the CPU
// time of the whole sending process (this one, its reader stopped).
//
//   bench_GlassToGlassRoad [seconds per round]    (default 8)
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <xcb/xcb.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <libyuv/convert.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/core/MediaStreamSource.h"
#include "app/core/QV.h"
#include "app/core/QVNotificationNames.h"
#include "app/core/StreamRegistry.h"
#include "app/media/AVDataSource.h"
#include "app/media/Source.h"
#include "bench/GrabRates.h"
#include "bench/GrabScreen.h"
#include "bench/MovingTexture.h"
#include "bench/SupportPrograms.h"
#include "platform/codec/H264EncoderSession.h"
#include "platform/codec/MediaClock.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/graphics/DisplayService.h"
#include "platform/graphics/DisplayStream.h"
#include "source/Utils/CentralStore.h"
#include "source/Utils/MemoryBlockFactory.h"
#include "source/session/CentralStoreKeys.h"
#include "tests/core/NoticeRecorder.h"
#include "tests/support/Shell.h"
#include "tests/support/TestKeys.h"
#include "tests/support/TestReceiverProcess.h"

namespace {

using namespace std::chrono_literals;
using platform::codec::MediaClock;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kRounds = 3;
constexpr int kDrawsPerSecond = 30;
constexpr auto kSingleChangeSpacing = 1300ms;
// The counter: 16 bits, least significant first, each a block of kBit x kBit pixels, between a white and a black
// marker block; drawn at (kCounterX, kCounterY).
constexpr int kBits = 16;
constexpr int kBit = 32;
constexpr int kCounterX = 64;
constexpr int kCounterY = 64;
constexpr int kCounterWidth = (kBits + 2) * kBit;

uint64_t now() {
    return MediaClock::hostTimeNs();
}

double ms(uint64_t ns) {
    return static_cast<double>(ns) / 1e6;
}

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto at = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

double median(std::vector<double> values) {
    return percentile(std::move(values), 0.5);
}

// Draws the counter (and, when moving, the textured block one step on) in requests of its own connection, each
// change one CopyArea from a pixmap so that it reaches the screen whole; remembers when each value was drawn.
class CounterDrawer {
public:
    CounterDrawer() {
        mConnection = xcb_connect(nullptr, nullptr);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(mConnection)).data;
        mRoot = screen->root;
        mCounter = xcb_generate_id(mConnection);
        xcb_create_pixmap(mConnection, screen->root_depth, mCounter, mRoot, kCounterWidth, kBit);
        mWhite = makeGc(0xFFFFFF);
        mBlack = makeGc(0x000000);
        mBlock =
            makeTexturePixmap(mConnection, mRoot, screen->root_depth, MovingTexture::kWidth, MovingTexture::kHeight);
        sync();
    }
    ~CounterDrawer() { xcb_disconnect(mConnection); }

    // Draws the value (and the block when moving); `sent` hears the time the requests left for the server before
    // the server is waited for, so that no frame can show the value before its time is known.
    void draw(uint32_t value, bool moving, const std::function<void(uint64_t)>& sent = {}) {
        std::vector<xcb_rectangle_t> white{{0, 0, kBit, kBit}};
        std::vector<xcb_rectangle_t> black{{static_cast<int16_t>((kBits + 1) * kBit), 0, kBit, kBit}};
        for (int bit = 0; bit < kBits; ++bit) {
            const xcb_rectangle_t block{static_cast<int16_t>((bit + 1) * kBit), 0, kBit, kBit};
            ((value >> bit) & 1 ? white : black).push_back(block);
        }
        xcb_poly_fill_rectangle(mConnection, mCounter, mWhite, static_cast<uint32_t>(white.size()), white.data());
        xcb_poly_fill_rectangle(mConnection, mCounter, mBlack, static_cast<uint32_t>(black.size()), black.data());
        xcb_copy_area(mConnection, mCounter, mRoot, mWhite, 0, 0, kCounterX, kCounterY, kCounterWidth, kBit);
        if (moving) {
            xcb_copy_area(mConnection, mBlock, mRoot, mWhite, 0, 0, textureX(++mStep), MovingTexture::kY,
                          MovingTexture::kWidth, MovingTexture::kHeight);
        }
        xcb_flush(mConnection);
        if (sent) {
            sent(now());
        }
        sync();
    }

private:
    xcb_gcontext_t makeGc(uint32_t colour) {
        const xcb_gcontext_t gc = xcb_generate_id(mConnection);
        xcb_create_gc(mConnection, gc, mRoot, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES,
                      std::vector<uint32_t>{colour, 0}.data());
        return gc;
    }
    void sync() { std::free(xcb_get_input_focus_reply(mConnection, xcb_get_input_focus(mConnection), nullptr)); }

    xcb_connection_t* mConnection = nullptr;
    xcb_window_t mRoot = 0;
    xcb_pixmap_t mCounter = 0;
    xcb_pixmap_t mBlock = 0;
    xcb_gcontext_t mWhite = 0;
    xcb_gcontext_t mBlack = 0;
    int mStep = 0;
};

// The counter's value in a decoded 4:2:0 picture, from the luma at each block's centre; none when the markers are
// not where they belong (a picture from before the counter was drawn).
std::optional<uint32_t> readCounter(const AVFrame* frame) {
    auto bright = [frame](int block) {
        const int x = kCounterX + block * kBit + kBit / 2;
        const int y = kCounterY + kBit / 2;
        return frame->data[0][y * frame->linesize[0] + x] > 128;
    };
    if (!bright(0) || bright(kBits + 1)) {
        return std::nullopt;
    }
    uint32_t value = 0;
    for (int bit = 0; bit < kBits; ++bit) {
        value |= (bright(bit + 1) ? 1u : 0u) << bit;
    }
    return value;
}

// A second listener of the projection's capture-and-encode unit: when each frame, named by its capture time,
// left the encoder.
class EncodedTimes : public media::AVDataSourceListener {
public:
    void onAVDataSourceVideoData(media::AVDataSource*, const std::shared_ptr<PLX::MemoryBlock>& block) override {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mEncoded[block->timestamp()] = now();
        }
        PLX::MemoryBlockFactory::SharedInstance(PLX::MemoryBlockFactory::kVideo)->recycle(block);
    }
    void onAVDataSourceAudioData(media::AVDataSource*, const std::shared_ptr<PLX::MemoryBlock>& block) override {
        PLX::MemoryBlockFactory::SharedInstance(PLX::MemoryBlockFactory::kAudio)->recycle(block);
    }
    void onAVDataSourceError(media::AVDataSource*, int32_t) override {}

    std::optional<uint64_t> encodedAt(uint64_t captured) {
        std::lock_guard<std::mutex> lock(mMutex);
        const auto found = mEncoded.find(captured);
        return found == mEncoded.end() ? std::nullopt : std::optional<uint64_t>(found->second);
    }

private:
    std::mutex mMutex;
    std::map<uint64_t, uint64_t> mEncoded;
};

struct FrameTimes {
    double drawToCapture = 0;
    double captureToEncoded = 0;
    double encodedToReceived = 0;
    double captureToReceived = 0;
    double receivedToDecoded = 0;
    double glassToGlass = 0;
};

// Follows the receiver's dump: every frame is read when the receiver has indexed it, decoded, and matched with
// the draw of the counter value it shows (the first frame showing a value counts).
class DumpReader {
public:
    DumpReader(const std::string& folder, EncodedTimes& encoded) : mFolder(folder), mEncodedTimes(encoded) {
        mDecoder = avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_H264));
        mDecoder->thread_count = 1;
        mDecoder->flags |= AV_CODEC_FLAG_LOW_DELAY;
        avcodec_open2(mDecoder, avcodec_find_decoder(AV_CODEC_ID_H264), nullptr);
        mFrame = av_frame_alloc();
        mPacket = av_packet_alloc();
        mInotify = inotify_init1(IN_CLOEXEC);
        mThread = std::thread([this] { run(); });
    }
    ~DumpReader() {
        stop();
        ::close(mInotify);
        av_packet_free(&mPacket);
        av_frame_free(&mFrame);
        avcodec_free_context(&mDecoder);
    }

    void drawn(uint32_t value, uint64_t time) {
        std::lock_guard<std::mutex> lock(mMutex);
        mDraws[value] = time;
    }
    std::vector<FrameTimes> take() {
        std::lock_guard<std::mutex> lock(mMutex);
        std::vector<FrameTimes> taken;
        taken.swap(mTimes);
        return taken;
    }
    size_t framesRead() const { return mFrames.load(); }
    void stop() {
        mStop = true;
        if (mThread.joinable()) {
            mThread.join();
        }
    }

private:
    void run() {
        std::string video;
        std::string index;
        while (!mStop && video.empty()) {
            for (const auto& entry : std::filesystem::directory_iterator(mFolder)) {
                const std::string name = entry.path().filename().string();
                if (name.rfind("video-", 0) == 0 && name.size() > 7 && name.substr(name.size() - 7) == ".frames") {
                    index = entry.path();
                    video = index.substr(0, index.size() - 7) + ".h264";
                }
            }
            if (video.empty()) {
                std::this_thread::sleep_for(10ms);
            }
        }
        inotify_add_watch(mInotify, index.c_str(), IN_MODIFY);
        std::ifstream lines(index);
        std::ifstream bytes(video, std::ios::binary);
        std::string pending;
        std::vector<uint8_t> data;
        while (!mStop) {
            pollfd wait{mInotify, POLLIN, 0};
            if (::poll(&wait, 1, 100) > 0) {
                char events[4096];
                [[maybe_unused]] const ssize_t got = ::read(mInotify, events, sizeof(events));
            }
            const uint64_t received = now();
            lines.clear();
            std::string line;
            while (std::getline(lines, line)) {
                if (lines.eof()) { // a line still being written
                    pending += line;
                    break;
                }
                line = pending + line;
                pending.clear();
                unsigned long long timestamp = 0;
                int key = 0;
                size_t length = 0;
                if (std::sscanf(line.c_str(), "%llu %d %zu", &timestamp, &key, &length) != 3) {
                    continue;
                }
                data.resize(length);
                bytes.clear();
                bytes.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(length));
                decode(data, timestamp, received);
            }
        }
    }

    void decode(const std::vector<uint8_t>& data, uint64_t captured, uint64_t received) {
        mPacket->data = const_cast<uint8_t*>(data.data());
        mPacket->size = static_cast<int>(data.size());
        if (avcodec_send_packet(mDecoder, mPacket) < 0) {
            return;
        }
        while (avcodec_receive_frame(mDecoder, mFrame) == 0) {
            const uint64_t decoded = now();
            ++mFrames;
            const std::optional<uint32_t> value = readCounter(mFrame);
            std::lock_guard<std::mutex> lock(mMutex);
            if (!value || *value == mLastValue) {
                continue; // a repeat, or the same value again
            }
            mLastValue = *value;
            const auto draw = mDraws.find(*value);
            if (draw == mDraws.end() || captured < draw->second) {
                continue;
            }
            const uint64_t encoded = mEncodedTimes.encodedAt(captured).value_or(captured);
            mTimes.push_back({ms(captured - draw->second), ms(encoded - captured), ms(received - encoded),
                              ms(received - captured), ms(decoded - received), ms(decoded - draw->second)});
        }
    }

    std::string mFolder;
    EncodedTimes& mEncodedTimes;
    AVCodecContext* mDecoder = nullptr;
    AVFrame* mFrame = nullptr;
    AVPacket* mPacket = nullptr;
    int mInotify = -1;
    std::atomic<bool> mStop{false};
    std::atomic<size_t> mFrames{0};
    std::mutex mMutex;
    std::map<uint32_t, uint64_t> mDraws;
    std::vector<FrameTimes> mTimes;
    std::optional<uint32_t> mLastValue;
    std::thread mThread;
};

struct RoadFigures {
    double p50 = 0, p90 = 0, p99 = 0;
    double drawToCapture = 0, captureToEncoded = 0, encodedToReceived = 0, receivedToDecoded = 0;
    size_t frames = 0;
};

RoadFigures summarise(const std::vector<FrameTimes>& times) {
    std::vector<double> total, draw, encoded, received, decoded;
    for (const FrameTimes& t : times) {
        total.push_back(t.glassToGlass);
        draw.push_back(t.drawToCapture);
        encoded.push_back(t.captureToEncoded);
        received.push_back(t.encodedToReceived);
        decoded.push_back(t.receivedToDecoded);
    }
    return {percentile(total, 0.5), percentile(total, 0.9), percentile(total, 0.99), median(draw),
            median(encoded),        median(received),       median(decoded),         times.size()};
}

RoadFigures medianOf(const std::vector<RoadFigures>& rounds) {
    auto pick = [&rounds](double RoadFigures::*field) {
        std::vector<double> values;
        for (const RoadFigures& round : rounds) {
            values.push_back(round.*field);
        }
        return median(values);
    };
    RoadFigures figures{pick(&RoadFigures::p50),
                        pick(&RoadFigures::p90),
                        pick(&RoadFigures::p99),
                        pick(&RoadFigures::drawToCapture),
                        pick(&RoadFigures::captureToEncoded),
                        pick(&RoadFigures::encodedToReceived),
                        pick(&RoadFigures::receivedToDecoded),
                        0};
    for (const RoadFigures& round : rounds) {
        figures.frames += round.frames;
    }
    return figures;
}

// One round of drawing while the road runs: continuous (30 draws a second with the moving block) or single changes.
RoadFigures drawRound(CounterDrawer& drawer, DumpReader& reader, uint32_t& value, bool continuous,
                      std::chrono::seconds length) {
    reader.take();
    const auto spacing = continuous ? std::chrono::nanoseconds(1'000'000'000 / kDrawsPerSecond)
                                    : std::chrono::nanoseconds(kSingleChangeSpacing);
    auto next = std::chrono::steady_clock::now() + 300ms;
    const auto end = next + length;
    while (std::chrono::steady_clock::now() < end) {
        // The main queue keeps running between draws: the facade and the idle repeats live on it.
        platform::dispatch::runMainLoopUntil([&] { return std::chrono::steady_clock::now() >= next; },
                                             std::chrono::duration_cast<std::chrono::milliseconds>(spacing));
        std::this_thread::sleep_until(next);
        ++value;
        const uint32_t shown = value & 0xFFFF;
        drawer.draw(shown, continuous, [&reader, shown](uint64_t sent) { reader.drawn(shown, sent); });
        next += spacing;
    }
    platform::dispatch::runMainLoopFor(500ms);
    return summarise(reader.take());
}

struct StepFigures {
    double grab = 0, convert = 0, encode = 0;
};

// The capture and encoding steps one by one on the continuous drawing: a display stream of the screen hands each
// picture to libyuv and to an encoder of the stream's settings, as the capture-and-encode unit does.
StepFigures measureSteps(CounterDrawer& drawer, uint32_t& value, std::chrono::seconds length) {
    std::mutex mutex;
    std::vector<double> grabs, converts, encodes;
    platform::codec::H264EncoderSettings settings;
    settings.width = kWidth;
    settings.height = kHeight;
    settings.bitRate = 15728640;
    auto session = platform::codec::H264EncoderSession::create(settings);
    std::vector<uint8_t> i420(static_cast<size_t>(kWidth) * kHeight * 3 / 2);
    platform::DisplayStream::Properties properties;
    properties.showCursor = true;
    auto stream = platform::DisplayStream::create(
        platform::DisplayService::mainDisplayId(), kWidth, kHeight, platform::codec::PixelFormat::BGRA32, properties,
        [&](platform::DisplayStream::FrameStatus status, uint64_t captured,
            const std::shared_ptr<platform::codec::PixelBuffer>& picture) {
            if (status != platform::DisplayStream::FrameStatus::Complete) {
                return;
            }
            const uint64_t inHand = now();
            uint8_t* y = i420.data();
            uint8_t* u = y + kWidth * kHeight;
            uint8_t* v = u + kWidth * kHeight / 4;
            libyuv::ARGBToI420(picture->baseAddress(0), static_cast<int>(picture->bytesPerRow(0)), y, kWidth, u,
                               kWidth / 2, v, kWidth / 2, kWidth, kHeight);
            const uint64_t converted = now();
            // The encoder converts again inside; its own time is the whole call less the conversion just timed.
            session->encode(*picture, static_cast<int64_t>(captured), false, [](const auto&) {});
            const uint64_t encoded = now();
            std::lock_guard<std::mutex> lock(mutex);
            grabs.push_back(ms(inHand - captured));
            converts.push_back(ms(converted - inHand));
            encodes.push_back(ms(encoded - converted) - ms(converted - inHand));
        });
    if (!stream || !session || !stream->start()) {
        std::fprintf(stderr, "the capture steps could not start\n");
        std::exit(1);
    }
    const auto spacing = std::chrono::nanoseconds(1'000'000'000 / kDrawsPerSecond);
    auto next = std::chrono::steady_clock::now();
    const auto end = next + length;
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_until(next);
        drawer.draw(++value & 0xFFFF, true);
        next += spacing;
    }
    stream->stopAndWait();
    std::lock_guard<std::mutex> lock(mutex);
    return {median(grabs), median(converts), median(encodes)};
}

} // namespace

int main(int argc, char** argv) {
    const std::chrono::seconds length(argc > 1 ? std::max(2, std::atoi(argv[1])) : 8);
    // The figures keep standard output; the application's console lines (the thumbnails' and the session's) go.
    FILE* out = fdopen(dup(STDOUT_FILENO), "w");
    if (out == nullptr || std::freopen("/dev/null", "w", stdout) == nullptr) {
        return 1;
    }
    findSupportPrograms();
    testsupport::TempDir home;
    setenv("HOME", home.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    setenv("NIMBRA_DOCUMENTS_DIR", (home / "Documents").c_str(), 1);
    std::filesystem::create_directories(home / "Documents");
    setenv("NIMBRA_CONFIG", testsupport::TestKeys::configuration().path("keys.json").c_str(), 1);
    auto server = startGrabScreen(kWidth, kHeight);
    if (!server) {
        return 1;
    }
    testsupport::TestReceiverProcess receiver;
    if (!receiver.start()) {
        std::fprintf(stderr, "the test receiver did not start: %s\n", receiver.output().c_str());
        return 1;
    }
    CounterDrawer drawer;
    uint32_t value = 1;
    drawer.draw(value, false);

    PLX::CentralStore::getInstance()->setBool(PLX::kKeyDeviceFinderBroadcastOpen, false, true);
    QV* facade = QV::start();
    if (facade == nullptr) {
        std::fprintf(stderr, "the facade did not start\n");
        return 1;
    }
    facade->setDisplayName("Bench");
    coretest::NoticeRecorder notices(
        {QVNotificationNames::kClientStreamOpened, QVNotificationNames::kClientStreamStarted});
    auto waitNotice = [&](const char* name) -> std::optional<platform::Dictionary> {
        std::optional<platform::Dictionary> payload;
        platform::dispatch::runMainLoopUntil(
            [&] {
                coretest::NoticeRecorder::Notice found;
                if (notices.waitFor([&](const auto& n) { return n.name == name; }, &found, 0ms)) {
                    payload = found.payload;
                }
                return payload.has_value();
            },
            30s);
        return payload;
    };
    facade->postNotificationSearchEnter("127.0.0.1:" + std::to_string(receiver.port()));
    const std::optional<platform::Dictionary> opened = waitNotice(QVNotificationNames::kClientStreamOpened);
    if (!opened) {
        std::fprintf(stderr, "no stream opened; the receiver's events:\n");
        for (const std::string& event : receiver.events()) {
            std::fprintf(stderr, "  %s\n", event.c_str());
        }
        return 1;
    }
    const std::string uid = *opened->getString(QVNotificationNames::kKeyUID);
    facade->play(uid, 1);
    if (!waitNotice(QVNotificationNames::kClientStreamStarted)) {
        std::fprintf(stderr, "the stream did not start\n");
        return 1;
    }
    EncodedTimes encodedTimes;
    auto encodedListener = std::shared_ptr<EncodedTimes>(&encodedTimes, [](EncodedTimes*) {});
    std::shared_ptr<media::AVDataSource> unit;
    if (const std::shared_ptr<media::Source> source =
            MediaStreamSource::mediaSource(StreamRegistry::SharedInstance()->source(
                static_cast<uint32_t>(opened->getUInt(QVNotificationNames::kKeyStreamId).value_or(0))))) {
        unit = source->parent();
    }
    if (!unit) {
        std::fprintf(stderr, "the projection's unit was not found\n");
        return 1;
    }
    unit->regDataSourceListener(encodedListener);
    DumpReader reader(receiver.folder(), encodedTimes);
    platform::dispatch::runMainLoopFor(1500ms);

    std::vector<RoadFigures> continuous, single;
    for (int round = 0; round < kRounds; ++round) {
        continuous.push_back(drawRound(drawer, reader, value, true, length));
        single.push_back(drawRound(drawer, reader, value, false, length));
    }
    unit->unregDataSourceListener(&encodedTimes);
    unit.reset();
    // Still screen while projecting: the whole sending process, the reader (which decodes what arrives) stopped.
    reader.stop();
    platform::dispatch::runMainLoopFor(1500ms);
    std::vector<double> stillCpu;
    for (int round = 0; round < kRounds; ++round) {
        const double before = ownCpuMs();
        const auto start = std::chrono::steady_clock::now();
        platform::dispatch::runMainLoopFor(length);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        stillCpu.push_back((ownCpuMs() - before) / seconds / 10.0);
    }
    facade->disconnect(uid);
    platform::dispatch::runMainLoopFor(700ms);
    QV::stop();

    std::vector<StepFigures> steps;
    for (int round = 0; round < kRounds; ++round) {
        steps.push_back(measureSteps(drawer, value, std::max<std::chrono::seconds>(2s, length / 2)));
    }
    auto stepMedian = [&steps](double StepFigures::*field) {
        std::vector<double> values;
        for (const StepFigures& s : steps) {
            values.push_back(s.*field);
        }
        return median(values);
    };

    const RoadFigures moving = medianOf(continuous);
    const RoadFigures still = medianOf(single);
    std::fprintf(
        out, "glass to glass, continuous motion at %d draws/s (%zu frames): p50 %.1f ms, p90 %.1f ms, p99 %.1f ms\n",
        kDrawsPerSecond, moving.frames, moving.p50, moving.p90, moving.p99);
    std::fprintf(
        out, "glass to glass, single change on a still screen (%zu changes): p50 %.1f ms, p90 %.1f ms, p99 %.1f ms\n",
        still.frames, still.p50, still.p90, still.p99);
    const double grab = stepMedian(&StepFigures::grab);
    const double convert = stepMedian(&StepFigures::convert);
    const double encode = stepMedian(&StepFigures::encode);
    for (const auto& [name, road] : {std::pair<const char*, RoadFigures>{"continuous", moving}, {"single", still}}) {
        std::fprintf(out,
                     "break-down, %s, p50: draw to capture %.1f ms, capture to encoded %.1f ms, encoded to received "
                     "%.1f ms, received to decoded %.1f ms\n",
                     name, road.drawToCapture, road.captureToEncoded, road.encodedToReceived, road.receivedToDecoded);
    }
    std::fprintf(out,
                 "capture to encoded, step by step on the continuous drawing, p50 per picture: grab %.1f ms, BGRA to "
                 "4:2:0 (libyuv) %.2f ms, x264 %.1f ms\n",
                 grab, convert, encode);
    std::fprintf(out, "still screen while projecting, whole sending process: %.2f%% of a core (goal < 1.5%%: %s)\n",
                 median(stillCpu), median(stillCpu) < 1.5 ? "met" : "missed");
    std::fprintf(out, "goals: continuous p50 < 17 ms: %s, p99 < 33 ms: %s; single change p50 < 8 ms: %s\n",
                 moving.p50 < 17 ? "met" : "missed", moving.p99 < 33 ? "met" : "missed",
                 still.p50 < 8 ? "met" : "missed");
    std::fclose(out);
    return 0;
}

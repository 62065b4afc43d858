// test-labels: e2e gui
// test-serial: it times the main queue under an attack, which other tests beside it would slow
// A hostile receiver against the remote view of the whole core, with the window on Xvfb: the test receiver (another
// process) floods the stream with small frames as fast as the connection takes them, announces 8192 x 8192 pictures
// in an SPS in front of a few hundred bytes of slices, or changes the picture size with every frame. Through each,
// the sender's resident memory stays within kMemoryBound of what it was before the window opened, and the main
// queue answers every heartbeat within kHeartbeatBound (not counting the time a loaded machine keeps the main thread
// or the X server waiting for a processor: MainQueueHeartbeat); once the window is closed no decoder is left, the
// process goes back to idle and gives the memory back.

#include "tests/ui/RemoteViewDesk.h"

#include "tests/media/H264TestSupport.h"
#include "tests/support/MainQueueHeartbeat.h"
#include "tests/support/ProcessGauge.h"
#include "tests/support/SanitizerSlowdown.h"

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

NIMBRA_XVFB_APPLICATION()

#if defined(NIMBRA_TEST_ADDRESS_SANITIZER)
// AddressSanitizer holds up to 256 MiB of freed blocks back from reuse to catch a use after free, which this test's
// resident-memory bounds would count as the sender's; a small quarantine still catches a late use and leaves the
// bounds measuring the program. ASAN_OPTIONS, read after this, still overrides it.
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=16";
}
#endif

namespace {

using testsupport::ProcessGauge;
using testsupport::quote;
using namespace std::chrono_literals;

constexpr int64_t kMemoryBound = 256 * ProcessGauge::kMiB;
// What the process may keep of the attack once the window has closed.
constexpr int64_t kMemoryKeptBound = 64 * ProcessGauge::kMiB;
constexpr auto kHeartbeatBound = testsupport::hangBound(100ms);
constexpr auto kFloodTime = 6s;
constexpr auto kIdleTime = 2s;
// The processor time an idle core (keep-alives, the window) may use of kIdleTime.
constexpr auto kIdleProcessorBound = 400ms;

struct Attack {
    const char* name;
    // ffmpeg's source and the clip's key-frame interval.
    const char* source;
    int gop;
    std::vector<std::string> options;
    // Whether any of its pictures may be shown at all.
    bool showsPictures;
};

std::string printAttack(const testing::TestParamInfo<Attack>& info) {
    return info.param.name;
}

class RemoteViewAttackRoad : public uitest::RemoteViewDesk, public testing::WithParamInterface<Attack> {
protected:
    // The attack's clip, written with 4-byte start codes as the receivers' own encoders write them.
    std::string makeClip(const Attack& attack) {
        const std::string raw = dir / "raw.h264";
        h264test::sh("ffmpeg -v error -y -f lavfi -i " + std::string(attack.source) +
                     " -frames:v 30 -c:v libx264 -preset ultrafast -bf 0 -g " + std::to_string(attack.gop) +
                     " -f h264 " + quote(raw));
        const std::vector<uint8_t> bytes = h264test::readBytes(raw);
        const std::vector<uint8_t> clip = h264test::withLongStartCodes(bytes.data(), bytes.size());
        const std::string path = dir / "clip.h264";
        testsupport::writeFile(path, clip.data(), clip.size());
        return path;
    }
    // The receiver's first event line beginning with the prefix, while the window's loop runs.
    static bool waitEvent(const testsupport::TestReceiverProcess& receiver, const std::string& prefix) {
        return uitest::waitUntil([&] { return receiver.waitEvent(prefix, 0ms).has_value(); });
    }
};

TEST_P(RemoteViewAttackRoad, TheSenderStaysBoundedAndAnswersAndCleansUpWhenTheWindowCloses) {
    const Attack& attack = GetParam();
    testsupport::TestReceiverProcess receiver;
    std::vector<std::string> options{"--remote-view", "--rv-file", makeClip(attack)};
    options.insert(options.end(), attack.options.begin(), attack.options.end());
    ASSERT_TRUE(receiver.start(options)) << receiver.output();
    const std::string uid = connect(receiver);
    ASSERT_FALSE(uid.empty()) << testing::PrintToString(receiver.events());
    QTest::qWait(500);
    const int64_t idle = ProcessGauge::residentBytes();

    coretest::NoticeRecorder closed({QVNotificationNames::kRemoteViewStreamClosed});
    ASSERT_NO_FATAL_FAILURE(showRemoteView(uid));
    ASSERT_TRUE(waitEvent(receiver, "stream-started ")) << testing::PrintToString(receiver.events());
    const std::string sid = [&] {
        std::istringstream words(*receiver.waitEvent("stream-started ", 0ms));
        std::string word;
        words >> word >> word >> word;
        return word;
    }();

    ProcessGauge gauge;
    testsupport::MainQueueHeartbeat heartbeat({uitest::ApplicationEnvironment::server().pid()});
    const auto floodStart = ProcessGauge::processorTime();
    QTest::qWait(static_cast<int>(std::chrono::milliseconds(kFloodTime).count()));
    heartbeat.stop();
    const auto flooding = ProcessGauge::processorTime() - floodStart;
    const int64_t peak = gauge.peak();
    const uint64_t shown = framesShown();

    ASSERT_EQ(testsupport::run("wmctrl -i -c " + std::to_string(window()->winId())).exitCode, 0);
    ASSERT_TRUE(uitest::waitUntil([&] { return !window()->isVisible(); }));
    ASSERT_TRUE(uitest::waitUntil([&] { return closed.waitFor([](const auto&) { return true; }, nullptr, 0ms); }));
    ASSERT_TRUE(waitEvent(receiver, "stream-closed ")) << testing::PrintToString(receiver.events());

    const auto before = ProcessGauge::processorTime();
    QTest::qWait(static_cast<int>(std::chrono::milliseconds(kIdleTime).count()));
    const auto busy = ProcessGauge::processorTime() - before;
    const int64_t kept = ProcessGauge::residentBytes();

    const auto milliseconds = [](auto duration) {
        return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count());
    };
    std::printf("%s: idle %lld MiB; during the flood peak %+lld MiB, %lld ms of processor time in %lld ms, the main "
                "queue answering within %lld ms (%lld ms with the waits for a processor, %d beats), %llu pictures "
                "shown; after the close %+lld MiB and %lld ms of processor time in %lld ms\n",
                attack.name, static_cast<long long>(idle / ProcessGauge::kMiB),
                static_cast<long long>((peak - idle) / ProcessGauge::kMiB), milliseconds(flooding),
                milliseconds(kFloodTime), milliseconds(heartbeat.longestAnswer()),
                milliseconds(heartbeat.longestWait()), heartbeat.beats(), static_cast<unsigned long long>(shown),
                static_cast<long long>((kept - idle) / ProcessGauge::kMiB), milliseconds(busy),
                milliseconds(kIdleTime));

    EXPECT_LT(peak - idle, kMemoryBound);
    EXPECT_LT(heartbeat.longestAnswer(), kHeartbeatBound);
    EXPECT_GT(heartbeat.beats(), 10);
    if (attack.showsPictures) {
        EXPECT_GT(shown, 0u);
    } else {
        EXPECT_EQ(shown, 0u);
    }
    EXPECT_FALSE(QV_RemoteView::SharedInstance()->hasRender(static_cast<uint32_t>(std::stoul(sid))));
    EXPECT_EQ(QV_RemoteView::SharedInstance()->renderCount(), 0u);
    EXPECT_LT(busy, kIdleProcessorBound);
    EXPECT_LT(kept - idle, kMemoryKeptBound);
}

INSTANTIATE_TEST_SUITE_P(
    Attacks, RemoteViewAttackRoad,
    testing::Values(
        // A 640 x 360 clip sent as fast as the connection takes it.
        Attack{"FastSmallFrames", "testsrc2=size=640x360:rate=30", 10, {"--rv-interval", "0"}, true},
        // Ten frames a second of a few hundred bytes, each SPS announcing 8192 x 8192.
        Attack{"HugeAnnouncedSize",
               "testsrc2=size=160x96:rate=10",
               10,
               {"--rv-interval", "100", "--rv-announce", "8192x8192"},
               false},
        // Every frame an IDR picture whose SPS announces another size, up to the largest a receiver sends.
        Attack{"SizeChangeEveryFrame",
               "testsrc2=size=64x48:rate=30",
               1,
               {"--rv-interval", "0", "--rv-announce", "320x240,1920x1080,640x360,3840x2160,1280x720,4096x2304"},
               true}),
    printAttack);

} // namespace

// Recording through the sound-server stand-in: a tone played with paplay into the loopback device arrives in blocks
// of exactly the asked size, in the asked format, as sox and an independent parec hear it.

#include "platform/audio/SoundRecorder.h"
#include "platform/audio/SoundServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>

#include "tests/support/ChildProcess.h"
#include "tests/support/PulseServer.h"
#include "tests/support/SoundTools.h"

namespace {

using platform::audio::SoundFormat;
using platform::audio::SoundRecorder;
using platform::audio::SoundServer;
using namespace testsupport;
using namespace std::chrono_literals;

// A bound that only catches a hang.
constexpr auto kEventually = 20s;

SoundRecorder::Handler handlerInto(SoundBlocks& blocks) {
    return [&blocks](const uint8_t* data, uint32_t bytes, uint32_t frames, uint64_t captureTimeNs) {
        blocks.add(data, bytes, frames, captureTimeNs);
    };
}

// The largest step between neighbouring samples of one channel, as a share of full scale. A 1 kHz sine at half
// scale never steps by more than 0.5 × 2π × 1000 / rate; sound lost, repeated or shifted by a byte where blocks
// meet breaks the curve with a larger step.
double largestStep(const std::vector<uint8_t>& sound, const SoundFormat& format) {
    const size_t sampleBytes = format.bitsPerSample / 8;
    const size_t frameBytes = format.bytesPerFrame();
    auto sampleAt = [&](size_t frame, size_t channel) {
        const uint8_t* at = sound.data() + frame * frameBytes + channel * sampleBytes;
        if (sampleBytes == 2) {
            return static_cast<int16_t>(at[0] | at[1] << 8) / 32768.0;
        }
        return static_cast<int32_t>(static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
                                    static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24) /
               2147483648.0;
    };
    double largest = 0;
    for (size_t frame = 1; frame < sound.size() / frameBytes; ++frame) {
        for (size_t channel = 0; channel < format.channels; ++channel) {
            largest = std::max(largest, std::abs(sampleAt(frame, channel) - sampleAt(frame - 1, channel)));
        }
    }
    return largest;
}

std::string rawArguments(const SoundFormat& format, const std::string& path) {
    return rawSoundArguments(path, static_cast<int>(format.sampleRate), static_cast<int>(format.channels),
                             static_cast<int>(format.bitsPerSample));
}

class SoundRecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        mPulse = PulseServer::start(
            {.sinks = {"Speakers", "BlackHole2ch_UID"}, .sources = {"Microphone"}, .defaultSink = "BlackHole2ch_UID"},
            error);
        ASSERT_TRUE(mPulse) << error;
        mPulse->makeDefault();
        auto server = SoundServer::connect(error);
        ASSERT_TRUE(server) << error;
        for (const auto& device : server->devices().value_or(std::vector<platform::audio::SoundDevice>{})) {
            mIds[device.uid] = device.id;
        }
        mTone = mDir / "tone.wav";
        ASSERT_TRUE(makeTone(mTone, 1000, 15));
    }

    TempDir mDir;
    std::unique_ptr<PulseServer> mPulse;
    std::map<std::string, uint32_t> mIds;
    std::string mTone;
};

struct FormatCase {
    SoundFormat format;
    uint32_t blockFrames;
};

class SoundRecorderFormatTest : public SoundRecorderTest, public ::testing::WithParamInterface<FormatCase> {};

// The device runs at 44.1 kHz stereo; other rates and channel counts are converted by the server. Had the rate been
// wrong, the tone's frequency would not come out as 1 kHz; had blocks lost or repeated sound, the sine would jump.
TEST_P(SoundRecorderFormatTest, ATonePlayedIntoTheLoopbackArrivesInExactBlocksAtItsFrequencyAndLevel) {
    const FormatCase& params = GetParam();
    const uint32_t blockBytes = params.blockFrames * params.format.bytesPerFrame();
    SoundBlocks collector;
    std::string error;
    auto recorder = SoundRecorder::open(mIds.at("BlackHole2ch_UID"), params.format, params.blockFrames,
                                        handlerInto(collector), error);
    ASSERT_TRUE(recorder) << error;
    EXPECT_FALSE(recorder->isRunning());
    ASSERT_TRUE(recorder->start());
    EXPECT_TRUE(recorder->isRunning());

    // parec records the same monitor, apart from our code, in the same format.
    const std::string parecFile = mDir / "parec.raw";
    ChildProcess parec;
    parec.endWith(SIGTERM);
    ASSERT_TRUE(parec.start(
        {"sh", "-c",
         mPulse->environment() + "exec parec --raw --latency-msec=20 --device=BlackHole2ch_UID.monitor --rate=" +
             std::to_string(params.format.sampleRate) + " --channels=" + std::to_string(params.format.channels) +
             " --format=s" + std::to_string(params.format.bitsPerSample) + "le > " + quote(parecFile)},
        mDir / "parec.log"));
    TonePlayer player(*mPulse, mTone, mDir / "paplay.log");

    const size_t wanted = static_cast<size_t>(params.format.sampleRate) * params.format.bytesPerFrame() / 2; // 0.5 s
    ASSERT_TRUE(collector.waitForSound(wanted));
    recorder->stop();
    parec.signal(SIGTERM);
    parec.wait();

    for (const auto& [bytes, frames] : collector.sizes()) {
        ASSERT_EQ(bytes, blockBytes);
        ASSERT_EQ(frames, params.blockFrames);
    }
    const std::vector<uint64_t> times = collector.times();
    EXPECT_EQ(std::adjacent_find(times.begin(), times.end(), [](uint64_t a, uint64_t b) { return b <= a; }),
              times.end())
        << "block times go back";
    // The server sends a few blocks at once; each still carries the time its first frame was recorded: one block's
    // length after the one before, and no later than it arrived.
    const std::vector<uint64_t> arrivals = collector.arrivals();
    const double blockNs = 1e9 * params.blockFrames / params.format.sampleRate;
    size_t evenlySpaced = 0;
    std::vector<double> delays;
    for (size_t i = times.size() / 2; i < times.size(); ++i) {
        EXPECT_LE(times[i], arrivals[i]) << "block " << i;
        delays.push_back(static_cast<double>(arrivals[i] - times[i]) / 1e6);
        evenlySpaced += std::abs(static_cast<double>(times[i] - times[i - 1]) - blockNs) < 1e6 ? 1 : 0;
    }
    EXPECT_GE(evenlySpaced, delays.size() * 9 / 10);
    std::sort(delays.begin(), delays.end());
    EXPECT_LT(delays[delays.size() / 2], 60.0) << "ms from the recording of a block to its delivery";

    const std::string ours = mDir / "ours.raw";
    const std::vector<uint8_t> steady = steadyPart(collector.sound(), params.format.bytesPerFrame());
    writeFile(ours, steady.data(), steady.size());
    const SoxStat captured = soxStat(rawArguments(params.format, ours));
    const SoxStat played = soxStat(quote(mTone));
    EXPECT_NEAR(captured.frequency, 1000, 30);
    ASSERT_GT(captured.rms, 0);
    EXPECT_NEAR(decibels(captured.rms / played.rms), 0, 1.0) << captured.rms << " vs " << played.rms;
    const double sineStep = 0.5 * 2 * M_PI * 1000 / params.format.sampleRate;
    EXPECT_LT(largestStep(steady, params.format), 1.3 * sineStep);

    // parec's recording of the same stretch agrees on frequency and level.
    const std::string independentFile = mDir / "parec-steady.raw";
    const std::vector<uint8_t> independentSound =
        steadyPart(bytesOf(readFile(parecFile)), params.format.bytesPerFrame());
    writeFile(independentFile, independentSound.data(), independentSound.size());
    const SoxStat independent = soxStat(rawArguments(params.format, independentFile));
    EXPECT_NEAR(independent.frequency, 1000, 30);
    ASSERT_GT(independent.rms, 0);
    EXPECT_NEAR(decibels(captured.rms / independent.rms), 0, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Formats, SoundRecorderFormatTest,
                         ::testing::Values(FormatCase{{44100, 2, 16, false, true, false}, 512},
                                           FormatCase{{48000, 1, 16, false, true, false}, 480},
                                           FormatCase{{44100, 2, 32, false, true, false}, 1024}));

TEST_F(SoundRecorderTest, NothingArrivesWhileStoppedOrOnceDestroyed) {
    std::atomic<int> blocks{0};
    std::atomic<bool> destroyed{false};
    std::atomic<bool> lateBlock{false};
    std::string error;
    auto recorder = SoundRecorder::open(
        mIds.at("BlackHole2ch_UID"), SoundFormat{44100, 2, 16, false, true, false}, 256,
        [&](const uint8_t*, uint32_t, uint32_t, uint64_t) {
            lateBlock = lateBlock || destroyed;
            ++blocks;
        },
        error);
    ASSERT_TRUE(recorder) << error;
    TonePlayer player(*mPulse, mTone, mDir / "paplay.log");
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(blocks, 0) << "delivered before start";

    ASSERT_TRUE(recorder->start());
    ASSERT_TRUE(eventually([&] { return blocks > 10; }, kEventually));
    recorder->stop();
    EXPECT_FALSE(recorder->isRunning());
    const int atStop = blocks;
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(blocks, atStop) << "delivered after stop";

    ASSERT_TRUE(recorder->start());
    ASSERT_TRUE(eventually([&] { return blocks > atStop + 10; }, kEventually));
    recorder.reset();
    destroyed = true;
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(lateBlock);
}

TEST_F(SoundRecorderTest, RecordsACaptureOnlyDevice) {
    std::atomic<int> blocks{0};
    std::string error;
    auto recorder = SoundRecorder::open(
        mIds.at("Microphone"), SoundFormat{44100, 1, 16, false, true, false}, 441,
        [&](const uint8_t*, uint32_t bytes, uint32_t frames, uint64_t) {
            if (bytes == 882 && frames == 441) {
                ++blocks;
            }
        },
        error);
    ASSERT_TRUE(recorder) << error;
    ASSERT_TRUE(recorder->start());
    EXPECT_TRUE(eventually([&] { return blocks >= 5; }, kEventually));
}

TEST_F(SoundRecorderTest, RefusesWhatCannotBeRecorded) {
    const auto handler = [](const uint8_t*, uint32_t, uint32_t, uint64_t) {};
    const SoundFormat stereo16{44100, 2, 16, false, true, false};
    struct Case {
        const char* what;
        uint32_t device;
        SoundFormat format;
        uint32_t blockFrames;
    };
    const Case cases[] = {
        {"no such device", 0xFFFFFF00u, stereo16, 512},
        {"16-bit float", mIds.at("BlackHole2ch_UID"), {44100, 2, 16, true, true, false}, 512},
        {"unsigned 16-bit", mIds.at("BlackHole2ch_UID"), {44100, 2, 16, false, false, false}, 512},
        {"no channels", mIds.at("BlackHole2ch_UID"), {44100, 0, 16, false, true, false}, 512},
        {"no rate", mIds.at("BlackHole2ch_UID"), {0, 2, 16, false, true, false}, 512},
        {"empty blocks", mIds.at("BlackHole2ch_UID"), stereo16, 0},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(SoundRecorder::open(c.device, c.format, c.blockFrames, handler, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
    std::string error;
    EXPECT_FALSE(SoundRecorder::open(mIds.at("Speakers"), stereo16, 512, nullptr, error)) << "no handler";
}

} // namespace

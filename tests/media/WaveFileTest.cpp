// The WAVE writer: a 1 kHz tone made by sox goes through it and sox reads back the layout and the tone; layouts
// WAVE cannot hold and bad calls are refused without leaving a file.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <syslog.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "app/media/AudioStreamBasicDescription.h"
#include "app/media/WaveFile.h"
#include "source/Utils/ErrorCode.h"
#include "tests/support/CapturedFaults.h"
#include "tests/support/Shell.h"

using namespace media;
using testsupport::quote;
using testsupport::run;
using testsupport::TempDir;

namespace {

bool exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::string info(const std::string& path, const char* option) {
    std::string answer = run(std::string("sox --i ") + option + " " + quote(path)).output;
    while (!answer.empty() && answer.back() == '\n') {
        answer.pop_back();
    }
    return answer;
}

// The rough frequency sox measures on all channels mixed to one.
double roughFrequency(const std::string& path) {
    const std::string stat = run("sox " + quote(path) + " -n remix - stat 2>&1").output;
    std::smatch match;
    if (!std::regex_search(stat, match, std::regex(R"(Rough\s+frequency:\s+(\d+))"))) {
        return 0;
    }
    return std::stod(match[1]);
}

TEST(WaveFileTest, AToneWrittenInBlocksReadsBackAsItWasMade) {
    struct Case {
        uint32_t rate, channels, bits, flags;
        const char* soxEncoding;
        const char* samples; // frames of tone, as sox counts them
        const char* encodingShown;
        size_t headerSize; // float samples add a frame count
    } cases[] = {
        {44100, 2, 16, kAudioFormatFlagSignedInteger | kAudioFormatFlagPacked, "signed-integer", "44100s",
         "Signed Integer PCM", 44},
        {48000, 1, 32, kAudioFormatFlagFloat | kAudioFormatFlagPacked, "floating-point", "24000s", "Floating Point PCM",
         58},
        // An odd number of one-byte frames: the data chunk needs its pad byte.
        {44100, 1, 8, kAudioFormatFlagPacked, "unsigned-integer", "44101s", "Unsigned Integer PCM", 44},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.soxEncoding);
        const std::string raw = dir / "tone.raw";
        const std::string layout = " -r " + std::to_string(c.rate) + " -c " + std::to_string(c.channels) + " -b " +
                                   std::to_string(c.bits) + " -e " + c.soxEncoding + " -t raw ";
        ASSERT_EQ(run("sox -r " + std::to_string(c.rate) + " -n" + layout + quote(raw) + " synth " + c.samples +
                      " sine 1000 vol 0.5")
                      .exitCode,
                  0);
        std::string tone = testsupport::readFile(raw);
        const uint32_t frameBytes = c.channels * c.bits / 8;
        ASSERT_GT(tone.size(), 0u);

        const std::string path = dir / "tone.wav";
        WaveFile* file = nullptr;
        ASSERT_EQ(WaveFileOpen(path, c.rate, c.channels, c.bits, c.flags, &file), PLX::eErrorCodeSuccess);
        ASSERT_NE(file, nullptr);
        const uint32_t blockFrames = 512;
        for (size_t offset = 0; offset < tone.size(); offset += blockFrames * frameBytes) {
            const auto frames =
                static_cast<uint32_t>(std::min<size_t>(blockFrames, (tone.size() - offset) / frameBytes));
            AudioBufferList list;
            list.numberBuffers = 1;
            list.buffers[0] = {c.channels, frames * frameBytes, tone.data() + offset};
            ASSERT_EQ(WaveFileWrite(file, frames, &list), PLX::eErrorCodeSuccess);
        }
        ASSERT_EQ(WaveFileClose(file), PLX::eErrorCodeSuccess);

        EXPECT_EQ(info(path, "-r"), std::to_string(c.rate));
        EXPECT_EQ(info(path, "-c"), std::to_string(c.channels));
        EXPECT_EQ(info(path, "-b"), std::to_string(c.bits));
        EXPECT_EQ(info(path, "-e"), c.encodingShown);
        EXPECT_EQ(info(path, "-s"), std::to_string(tone.size() / frameBytes));
        EXPECT_NEAR(roughFrequency(path), 1000, 20);
        // The samples are stored exactly as given, after the header; sox finds nothing to warn about.
        const std::string written = testsupport::readFile(path);
        EXPECT_EQ(written.substr(c.headerSize, tone.size()), tone);
        EXPECT_EQ(written.size(), c.headerSize + tone.size() + tone.size() % 2);
        EXPECT_EQ(run("sox -V2 " + quote(path) + " -n 2>&1").output, "");
    }
}

TEST(WaveFileTest, RefusedCallsLeaveNoFile) {
    TempDir dir;
    const std::string path = dir / "refused.wav";
    WaveFile* file = nullptr;
    const uint32_t pcm16 = kAudioFormatFlagSignedInteger | kAudioFormatFlagPacked;
    testsupport::CapturedFaults faults;

    struct Refusal {
        std::string url;
        uint32_t rate, channels, bits, flags;
        int32_t result;
        std::string fault;
    } refusals[] = {
        // Non-interleaved float.
        {path, 44100, 2, 32, 0x29, PLX::eErrorCodeInvalid, ""},
        {"", 44100, 2, 16, pcm16, PLX::eErrorCodeInvalid, ""},
        {path, 0, 2, 16, pcm16, PLX::eErrorCodeInvalid, ""},
        {path, 44100, 0, 16, pcm16, PLX::eErrorCodeInvalid, ""},
        {path, 44100, 2, 0, pcm16, PLX::eErrorCodeInvalid, ""},
        // Layouts WAVE has no form for: signed 8-bit, big-endian, unsigned 16-bit, 12-bit, 16-bit float.
        {path, 44100, 1, 8, pcm16, PLX::eErrorCodeFault, "[E] FAILED TO OPEN AUDIO FILE. (22)\n"},
        {path, 44100, 1, 16, pcm16 | kAudioFormatFlagBigEndian, PLX::eErrorCodeFault, "(22)"},
        {path, 44100, 1, 16, kAudioFormatFlagPacked, PLX::eErrorCodeFault, "(22)"},
        {path, 44100, 1, 12, pcm16, PLX::eErrorCodeFault, "(22)"},
        {path, 44100, 1, 16, kAudioFormatFlagFloat, PLX::eErrorCodeFault, "(22)"},
        // Nowhere to put it.
        {dir / "missing/refused.wav", 44100, 2, 16, pcm16, PLX::eErrorCodeFault,
         "[E] FAILED TO OPEN AUDIO FILE. (2)\n"},
        {"http://localhost/refused.wav", 44100, 2, 16, pcm16, PLX::eErrorCodeFault, "(22)"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.url + " " + std::to_string(r.bits) + " " + std::to_string(r.flags));
        faults.clear();
        EXPECT_EQ(WaveFileOpen(r.url, r.rate, r.channels, r.bits, r.flags, &file), r.result);
        EXPECT_EQ(file, nullptr);
        EXPECT_FALSE(exists(path));
        const std::vector<std::string> lines = faults.lines();
        if (r.fault.empty()) {
            EXPECT_TRUE(lines.empty());
        } else {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NE(lines[0].find(r.fault), std::string::npos) << lines[0];
            EXPECT_EQ(faults.priorities()[0], LOG_ERR);
        }
    }
    EXPECT_EQ(WaveFileOpen(path, 44100, 2, 16, pcm16, nullptr), PLX::eErrorCodeInvalid);
    EXPECT_FALSE(exists(path));
}

TEST(WaveFileTest, WritesAreCheckedAgainstTheFramesTheyName) {
    TempDir dir;
    // A file URL with an escape names the file it spells, replacing what was there.
    const std::string path = dir / "two words.wav";
    testsupport::writeFile(path, std::string(1000, 'x'));
    WaveFile* file = nullptr;
    ASSERT_EQ(WaveFileOpen("file://" + dir.path() + "/two%20words.wav", 44100, 2, 16,
                           kAudioFormatFlagSignedInteger | kAudioFormatFlagPacked, &file),
              PLX::eErrorCodeSuccess);

    std::vector<uint8_t> samples(4 * 100, 7);
    AudioBufferList list;
    list.numberBuffers = 1;
    list.buffers[0] = {2, static_cast<uint32_t>(samples.size()), samples.data()};
    EXPECT_EQ(WaveFileWrite(nullptr, 100, &list), PLX::eErrorCodeInvalid);
    EXPECT_EQ(WaveFileWrite(file, 0, &list), PLX::eErrorCodeInvalid);
    EXPECT_EQ(WaveFileWrite(file, 100, nullptr), PLX::eErrorCodeInvalid);
    // More frames than the buffer holds would read past it.
    EXPECT_EQ(WaveFileWrite(file, 101, &list), PLX::eErrorCodeInvalid);
    AudioBufferList empty;
    EXPECT_EQ(WaveFileWrite(file, 1, &empty), PLX::eErrorCodeInvalid);
    EXPECT_EQ(WaveFileWrite(file, 100, &list), PLX::eErrorCodeSuccess);
    EXPECT_EQ(WaveFileClose(file), PLX::eErrorCodeSuccess);
    EXPECT_EQ(WaveFileClose(nullptr), PLX::eErrorCodeSuccess);

    EXPECT_EQ(testsupport::readFile(path).size(), 44u + 400u);
    EXPECT_EQ(info(path, "-s"), "100");
}

} // namespace

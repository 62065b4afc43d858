// Diagnostic dumps of sound and video: appended pieces make files that ffprobe reads as PCM and H.264.
#include "app/core/DataHelper.h"

#include "platform/foundation/SystemLog.h"
#include "tests/core/CoreTestHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace {

using coretest::CoreTestHome;
using testsupport::quote;

std::string inDocuments(const std::string& name) {
    return CoreTestHome::documents() + "/" + name;
}

class DataHelperTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::setSystemLogSink([this](const std::string& line) { mSystemLog.push_back(line); });
    }
    void TearDown() override { platform::setSystemLogSink({}); }

    DataHelper& helper = DataHelper::SharedInstance();
    std::vector<std::string> mSystemLog;
};

TEST_F(DataHelperTest, SoundPiecesAppendToOnePlayablePcmFile) {
    // Half a second of a 440 Hz tone, 48 kHz, two channels of signed 16-bit samples.
    std::vector<int16_t> samples;
    for (int i = 0; i < 24000; ++i) {
        const auto sample = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * i / 48000.0));
        samples.insert(samples.end(), {sample, sample});
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(samples.data());
    const size_t size = samples.size() * sizeof(int16_t);
    helper.writeToPCMFile(bytes, size / 2, "tone");
    helper.writeToPCMFile(bytes + size / 2, size - size / 2, "tone");
    ASSERT_EQ(std::filesystem::file_size(inDocuments("tone.pcm")), size);

    const auto probe = testsupport::run("ffprobe -v error -f s16le -ar 48000 -ac 2 -show_entries "
                                        "format=duration:stream=codec_name,sample_rate,channels -of default=nw=1 " +
                                        quote(inDocuments("tone.pcm")));
    ASSERT_EQ(probe.exitCode, 0);
    EXPECT_NE(probe.output.find("codec_name=pcm_s16le"), std::string::npos) << probe.output;
    EXPECT_NE(probe.output.find("channels=2"), std::string::npos) << probe.output;
    EXPECT_NE(probe.output.find("duration=0.500000"), std::string::npos) << probe.output;
    EXPECT_TRUE(mSystemLog.empty());
}

TEST_F(DataHelperTest, VideoPiecesAppendToOneH264FileUnderTheBaseName) {
    testsupport::TempDir scratch;
    const std::string source = scratch / "source.h264";
    ASSERT_EQ(testsupport::run("ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=10 -frames:v 10 -c:v libx264 "
                               "-pix_fmt yuv420p -f h264 " +
                               quote(source))
                  .exitCode,
              0);
    const std::string stream = testsupport::readFile(source);
    ASSERT_GT(stream.size(), 100u);
    const auto* bytes = reinterpret_cast<const uint8_t*>(stream.data());
    // Pieces cut anywhere, as the encoder's output blocks would be; an empty name takes the base name.
    helper.writeToVideoFile(bytes, 37, "");
    helper.writeToVideoFile(bytes + 37, stream.size() - 37, "");
    const std::string dump = inDocuments("outputVideo.h264");
    EXPECT_EQ(helper.getH264FilePath(), dump);
    EXPECT_EQ(testsupport::run("cmp -s " + quote(source) + " " + quote(dump)).exitCode, 0);

    const auto probe = testsupport::run("ffprobe -v error -f h264 -count_frames -show_entries "
                                        "stream=codec_name,width,height,nb_read_frames -of default=nw=1 " +
                                        quote(dump));
    ASSERT_EQ(probe.exitCode, 0);
    EXPECT_EQ(probe.output, "codec_name=h264\nwidth=64\nheight=48\nnb_read_frames=10\n");
}

TEST_F(DataHelperTest, NamesExtensionsAndFaults) {
    EXPECT_EQ(helper.getPCMFilePath(), inDocuments("outputSound.pcm"));
    helper.setPCMFileName("capture");
    helper.setH264FileName("frames");
    EXPECT_EQ(helper.getPCMFilePath(), inDocuments("capture.pcm"));
    EXPECT_EQ(helper.getH264FilePath(), inDocuments("frames.h264"));

    const uint8_t data[] = {1, 2, 3};
    helper.writeToPCMFile(data, sizeof(data), "");
    helper.writeToFile(data, sizeof(data), "", "noext");
    helper.writeToFile(data, sizeof(data), "raw", "other");
    EXPECT_EQ(std::filesystem::file_size(inDocuments("capture.pcm")), 3u);
    EXPECT_EQ(std::filesystem::file_size(inDocuments("noext.pcm")), 3u);
    EXPECT_EQ(std::filesystem::file_size(inDocuments("other.raw")), 3u);
    helper.setPCMFileName("outputSound");
    helper.setH264FileName("outputVideo");

    // Something that exists but cannot be opened for writing.
    std::filesystem::create_directory(inDocuments("folder.pcm"));
    helper.writeToPCMFile(data, sizeof(data), "folder");
    EXPECT_EQ(mSystemLog, std::vector<std::string>{"Can't open file to write."});

    mSystemLog.clear();
    testsupport::writeFile(CoreTestHome::home() + "/plain-file", "");
    setenv("NIMBRA_DOCUMENTS_DIR", (CoreTestHome::home() + "/plain-file/Documents").c_str(), 1);
    EXPECT_EQ(helper.getPCMFilePath(), "");
    helper.writeToVideoFile(data, sizeof(data), "lost");
    unsetenv("NIMBRA_DOCUMENTS_DIR");
    EXPECT_EQ(mSystemLog, std::vector<std::string>(2, "cannot find NSDocumentDirectory !!"));
}

} // namespace

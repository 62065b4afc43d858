// test-labels: e2e
// The remote view against two test receivers in processes of their own: each sends an Annex B clip that ffmpeg
// made (parameter sets repeated before every IDR picture, the file starting in the middle of a group of pictures)
// on the remote-view stream the core opens. The core decodes each stream at its own size and colour, from its
// first IDR picture on, and a snapshot lands in Downloads as a PNG that pngcheck and ImageMagick read, even for a
// receiver whose name tries to climb out of the folder.
#include "app/core/QV.h"
#include "app/core/QVNotificationNames.h"
#include "app/core/QV_RemoteView.h"
#include "app/media/VideoDecodedDataListener.h"
#include "platform/dispatch/MainLoop.h"
#include "source/Utils/CentralStore.h"
#include "source/Utils/ErrorCode.h"
#include "source/session/CentralStoreKeys.h"
#include "source/session/Device.h"
#include "tests/core/CoreTestHome.h"
#include "tests/core/NoticeRecorder.h"
#include "tests/media/H264TestSupport.h"
#include "tests/support/TestReceiverProcess.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace {

namespace Names = QVNotificationNames;
using coretest::NoticeRecorder;
using namespace std::chrono_literals;
using testsupport::quote;

// The decoded pictures as the window's render view would get them: on the main queue.
class PictureRecorder : public media::VideoDecodedDataListener {
public:
    void onVideoDecodedData(const std::shared_ptr<const media::VideoSampleBuffer>& sample) override {
        EXPECT_TRUE(platform::dispatch::isMainThread());
        std::lock_guard lock(mutex);
        sizes.emplace_back(sample->picture->width(), sample->picture->height());
        if (!first) {
            first = sample;
        }
        last = sample;
    }
    size_t count() {
        std::lock_guard lock(mutex);
        return sizes.size();
    }

    std::mutex mutex;
    std::vector<std::pair<int32_t, int32_t>> sizes;
    std::shared_ptr<const media::VideoSampleBuffer> first;
    std::shared_ptr<const media::VideoSampleBuffer> last;
};

// The colour of a picture's middle pixel, 'BGRA'.
std::array<uint8_t, 3> middle(const platform::codec::PixelBuffer& picture) {
    const uint8_t* pixel = picture.baseAddress(0) + picture.bytesPerRow(0) * static_cast<size_t>(picture.height() / 2) +
                           static_cast<size_t>(picture.width() / 2) * 4;
    return {pixel[0], pixel[1], pixel[2]};
}

// An x264 clip of one colour in Annex B with 4-byte start codes (as receivers send them), SPS and PPS before every
// IDR picture, a key frame every 10 pictures; the file starts with the last 5 pictures of a group, which have no
// IDR picture to refer to.
std::string makeClip(const testsupport::TempDir& dir, const std::string& name, const std::string& colour, int width,
                     int height) {
    const std::string raw = dir / (name + ".raw.h264");
    h264test::sh("ffmpeg -v error -y -f lavfi -i color=c=" + colour + ":size=" + std::to_string(width) + "x" +
                 std::to_string(height) +
                 ":rate=10 -frames:v 20 -c:v libx264 -threads 1 -bf 0 -g 10 -pix_fmt yuv420p "
                 "-x264-params repeat-headers=1:slices=1:scenecut=0 -f h264 " +
                 quote(raw));
    const std::vector<uint8_t> bytes = h264test::readBytes(raw);
    const std::vector<uint8_t> stream = h264test::withLongStartCodes(bytes.data(), bytes.size());
    // The second group's IDR picture starts with its SPS; the pictures before it (5 to 9) lead the file.
    std::vector<size_t> sps;
    std::vector<size_t> slices;
    for (const h264test::Nal& nal : h264test::scanNals(stream)) {
        if (nal.type == 7) {
            sps.push_back(nal.offset);
        }
        if (nal.type == 1 || nal.type == 5) {
            slices.push_back(nal.offset);
        }
    }
    EXPECT_EQ(sps.size(), 2u);
    EXPECT_EQ(slices.size(), 20u);
    if (sps.size() != 2 || slices.size() != 20) {
        return {};
    }
    const std::string path = dir / (name + ".h264");
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(stream.data() + slices[5]), static_cast<long>(sps[1] - slices[5]));
    out.write(reinterpret_cast<const char*>(stream.data()), static_cast<long>(stream.size()));
    return path;
}

class RemoteViewRoad : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("NIMBRA_DOWNLOAD_DIR", downloads.c_str(), 1);
        std::filesystem::create_directories(downloads);
        PLX::CentralStore::getInstance()->setBool(PLX::kKeyDeviceFinderBroadcastOpen, false, true);
        facade = QV::start();
        ASSERT_NE(facade, nullptr);
        facade->setDisplayName("Alice");
        bridge = QV_RemoteView::SharedInstance();
        ASSERT_NE(bridge, nullptr);
    }
    void TearDown() override {
        QV::stop();
        platform::dispatch::runMainLoopFor(300ms);
        PLX::CentralStore::getInstance()->removeKeyValue(PLX::kKeyDeviceFinderBroadcastOpen);
        unsetenv("NIMBRA_DOWNLOAD_DIR");
    }

    // Runs the main queue until a notice of the name (for the UID, when given) comes; its payload.
    std::optional<platform::Dictionary> waitNotice(NoticeRecorder& notices, const char* name,
                                                   const std::string& uid = {}) {
        std::optional<platform::Dictionary> payload;
        platform::dispatch::runMainLoopUntil(
            [&] {
                NoticeRecorder::Notice found;
                if (notices.waitFor(
                        [&](const NoticeRecorder::Notice& n) {
                            const std::string* noticeUid = n.payload.getString(Names::kKeyUID);
                            return n.name == name && (uid.empty() || (noticeUid != nullptr && *noticeUid == uid));
                        },
                        &found, 0ms)) {
                    payload = found.payload;
                }
                return payload.has_value();
            },
            30s);
        return payload;
    }

    // Connects through the search and waits until the receiver is connected; its UID.
    std::string connect(testsupport::TestReceiverProcess& receiver, const std::string& address) {
        NoticeRecorder notices({Names::kDeviceStateChanged});
        facade->postNotificationSearchEnter(address + ":" + std::to_string(receiver.port()));
        std::string uid;
        platform::dispatch::runMainLoopUntil(
            [&] {
                NoticeRecorder::Notice found;
                if (notices.waitFor(
                        [](const NoticeRecorder::Notice& n) {
                            return n.payload.getInt(Names::kKeyState) == PLX::ePLXDeviceStateConnected;
                        },
                        &found, 0ms)) {
                    uid = *found.payload.getString(Names::kKeyUID);
                }
                return !uid.empty();
            },
            30s);
        return uid;
    }

    // Opens and starts the UID's remote view with the recorder; the stream's SID (0 when it failed).
    uint32_t openAndStart(const std::string& uid, const std::shared_ptr<PictureRecorder>& pictures) {
        NoticeRecorder notices({Names::kRemoteViewStreamOpened, Names::kRemoteViewStreamStarted});
        bridge->openRemoteViewStream(uid, "REMOTE VIEW");
        const std::optional<platform::Dictionary> opened = waitNotice(notices, Names::kRemoteViewStreamOpened, uid);
        EXPECT_TRUE(opened);
        if (!opened) {
            return 0;
        }
        const auto sid = static_cast<uint32_t>(*opened->getUInt(Names::kKeyStreamId));
        bridge->startRemoteViewStream(uid, pictures);
        EXPECT_TRUE(waitNotice(notices, Names::kRemoteViewStreamStarted, uid));
        return sid;
    }

    testsupport::TempDir dir;
    const std::string downloads = dir / "Downloads";
    QV* facade = nullptr;
    QV_RemoteView* bridge = nullptr;
};

// ImageMagick's mean of one channel of a picture file, 0 to 1.
double channelMean(const std::string& path, const char* channel) {
    const auto result =
        testsupport::run("convert " + quote(path) + " -format '%[fx:mean." + std::string(channel) + "]' info:");
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return std::atof(result.output.c_str());
}

TEST_F(RemoteViewRoad, TwoReceiversPicturesAreDecodedAtTheirSizesAndSnapshotsStayInDownloads) {
    const std::string blue = makeClip(dir, "blue", "blue", 320, 240);
    const std::string green = makeClip(dir, "green", "lime", 176, 144);
    ASSERT_FALSE(blue.empty());
    ASSERT_FALSE(green.empty());
    testsupport::TestReceiverProcess first;
    testsupport::TestReceiverProcess second;
    ASSERT_TRUE(
        first.start({"--remote-view", "--rv-file", blue, "--name", "../../escape", "--mac", "02:00:00:00:00:0a"}))
        << first.output();
    // The search takes one receiver per address: the second one listens on another loopback address as well.
    ASSERT_TRUE(second.start(
        {"--remote-view", "--rv-file", green, "--name", "Hall", "--mac", "02:00:00:00:00:0b", "--listen", "127.0.0.2"}))
        << second.output();

    const std::string uidA = connect(first, "127.0.0.1");
    ASSERT_FALSE(uidA.empty()) << testing::PrintToString(first.events());
    const std::string uidB = connect(second, "127.0.0.2");
    ASSERT_FALSE(uidB.empty()) << testing::PrintToString(second.events());

    auto picturesA = std::make_shared<PictureRecorder>();
    const uint32_t sidA = openAndStart(uidA, picturesA);
    ASSERT_NE(sidA, 0u);
    ASSERT_TRUE(platform::dispatch::runMainLoopUntil([&] { return picturesA->count() >= 15; }, 30s))
        << testing::PrintToString(first.events());
    {
        std::lock_guard lock(picturesA->mutex);
        for (const auto& size : picturesA->sizes) {
            EXPECT_EQ(size, std::make_pair(320, 240));
        }
        // The pictures that lead the file have nothing to refer to: had they reached a decoder, the first picture
        // would not be the clip's clean blue.
        const std::array<uint8_t, 3> colour = middle(*picturesA->first->picture);
        EXPECT_GT(colour[0], 225);
        EXPECT_LT(colour[1], 30);
        EXPECT_LT(colour[2], 30);
    }

    // The receiver's name is the prefix, as the window passes it; the file stays in Downloads.
    ASSERT_EQ(bridge->snapshotRemoteViewContent(uidA, sidA, "../../escape"), PLX::eErrorCodeSuccess);
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
        if (entry.is_regular_file() && entry.path().parent_path() == downloads) {
            files.push_back(entry.path());
        }
    }
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(testsupport::run("pngcheck -q " + quote(files[0])).exitCode, 0);
    EXPECT_EQ(testsupport::run("identify -format '%w %h' " + quote(files[0])).output, "320 240");
    EXPECT_GT(channelMean(files[0], "b"), 0.9);
    EXPECT_LT(channelMean(files[0], "g"), 0.1);
    // Nothing was written beside Downloads or above the test's folder.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        EXPECT_TRUE(entry.path() == downloads || entry.path().extension() == ".h264") << entry.path();
    }

    // The second receiver's stream, at another size and colour, with the first one still running.
    auto picturesB = std::make_shared<PictureRecorder>();
    const uint32_t sidB = openAndStart(uidB, picturesB);
    ASSERT_NE(sidB, 0u);
    ASSERT_TRUE(platform::dispatch::runMainLoopUntil([&] { return picturesB->count() >= 15; }, 30s))
        << testing::PrintToString(second.events());
    {
        std::lock_guard lock(picturesB->mutex);
        for (const auto& size : picturesB->sizes) {
            EXPECT_EQ(size, std::make_pair(176, 144));
        }
        for (const auto& sample : {picturesB->first, picturesB->last}) {
            // Lime is full green.
            const std::array<uint8_t, 3> colour = middle(*sample->picture);
            EXPECT_LT(colour[0], 30);
            EXPECT_GT(colour[1], 225);
            EXPECT_LT(colour[2], 30);
        }
    }

    // Stopping and closing the second leaves the first one's pictures coming.
    NoticeRecorder notices({Names::kRemoteViewStreamStopped, Names::kRemoteViewStreamClosed});
    bridge->stopRemoteViewStream(uidB);
    ASSERT_TRUE(waitNotice(notices, Names::kRemoteViewStreamStopped, uidB));
    bridge->closeRemoteViewStream(uidB);
    const std::optional<platform::Dictionary> closed = waitNotice(notices, Names::kRemoteViewStreamClosed, uidB);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->getUInt(Names::kKeyStreamId), sidB);
    EXPECT_FALSE(bridge->hasRender(sidB));
    const size_t before = picturesA->count();
    EXPECT_TRUE(platform::dispatch::runMainLoopUntil([&] { return picturesA->count() >= before + 5; }, 30s));
    EXPECT_TRUE(bridge->hasRender(sidA));
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new coretest::CoreTestHome);
    return RUN_ALL_TESTS();
}

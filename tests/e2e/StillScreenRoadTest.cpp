// test-labels: e2e gui slow
// test-lock: projection-road
// A still screen projected to one receiver, and a second receiver that joins it: the second stream starts with a key
// frame, gets the still picture's key frame again for each one asked for, and ffmpeg reads no two key frames one after
// the other with one idr_pic_id (two IDR pictures in a row must differ in it, or a decoder may take the second for
// more slices of the first).
#include "app/core/QV.h"
#include "app/core/QVNotificationNames.h"
#include "platform/dispatch/MainLoop.h"
#include "tests/core/NoticeRecorder.h"
#include "tests/support/DesktopRoadFixture.h"
#include "tests/support/ReceiverDump.h"
#include "tests/support/TestReceiverProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace Names = QVNotificationNames;
using coretest::NoticeRecorder;
using namespace std::chrono_literals;
using testsupport::quote;

class StillScreenRoad : public testsupport::DesktopRoadFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(startDesktop({.width = 640, .height = 480}));
        ASSERT_NO_FATAL_FAILURE(startProjector());
    }

    // Connects to the receiver at the address and port and plays the stream opened there; the receiver's UID.
    std::string project(NoticeRecorder& notices, const std::string& address, uint16_t port) {
        facade->postNotificationSearchEnter(address + ":" + std::to_string(port));
        const std::optional<platform::Dictionary> opened = waitNotice(notices, Names::kClientStreamOpened);
        if (!opened) {
            ADD_FAILURE() << "no stream opened at port " << port;
            return {};
        }
        const std::string uid = *opened->getString(Names::kKeyUID);
        facade->play(uid, 1);
        EXPECT_TRUE(waitNotice(notices, Names::kClientStreamStarted));
        return uid;
    }

    // The key frames the receiver has indexed in its one video dump.
    static int keyFrames(const testsupport::TestReceiverProcess& at) {
        const std::string video = testsupport::findFile(at.folder(), std::regex(R"(video-\d+-\d+\.h264)"));
        if (video.empty()) {
            return 0;
        }
        std::ifstream lines(testsupport::indexOf(video));
        int keys = 0;
        uint64_t time = 0;
        int key = 0;
        size_t length = 0;
        while (lines >> time >> key >> length) {
            keys += key;
        }
        return keys;
    }
};

TEST_F(StillScreenRoad, ASecondReceiverGetsKeyFramesThatDifferInTheirIdrPictureId) {
    NoticeRecorder notices({Names::kClientStreamOpened, Names::kClientStreamStarted});
    ASSERT_FALSE(project(notices, "127.0.0.1", receiver.port()).empty());
    // The first receiver's stream runs on the still screen until it has had a key frame repeated.
    ASSERT_TRUE(platform::dispatch::runMainLoopUntil([&] { return keyFrames(receiver) >= 2; }, 20s))
        << testing::PrintToString(receiver.events());

    // The projector takes one receiver per address.
    testsupport::TestReceiverProcess second;
    ASSERT_TRUE(second.start({"--listen", "127.0.0.2"})) << second.output();
    ASSERT_FALSE(project(notices, "127.0.0.2", second.port()).empty());
    // The joining key frames, then the idle repeats' key frames every 2.5 s.
    ASSERT_TRUE(platform::dispatch::runMainLoopUntil([&] { return keyFrames(second) >= 3; }, 20s))
        << testing::PrintToString(second.events());

    const std::string video = testsupport::findFile(second.folder(), std::regex(R"(video-\d+-\d+\.h264)"));
    const std::string frames = dir / "second.h264";
    ASSERT_GT(testsupport::copyIndexedFrames(video, testsupport::indexOf(video), frames), 0u);
    const auto decoded = testsupport::run("ffmpeg -nostdin -v error -f h264 -i " + quote(frames) + " -f null - 2>&1");
    EXPECT_EQ(decoded.exitCode, 0);
    EXPECT_EQ(decoded.output, "");

    // Each picture's first slice: whether it is an IDR picture, and its idr_pic_id.
    const auto trace = testsupport::run("ffmpeg -nostdin -v trace -f h264 -i " + quote(frames) +
                                        " -c copy -bsf:v trace_headers -f null - 2>&1 | grep trace_headers");
    std::vector<int> pictures; // idr_pic_id of an IDR picture, -1 for any other
    int nalType = 0;
    int firstMb = -1;
    const std::regex field(R"( (nal_unit_type|first_mb_in_slice|frame_num|idr_pic_id) .*= *(\d+)\s*$)");
    for (const std::string& line : testsupport::lines(trace.output)) {
        std::smatch match;
        if (!std::regex_search(line, match, field)) {
            continue;
        }
        const int value = std::stoi(match[2]);
        if (match[1] == "nal_unit_type") {
            nalType = value;
        } else if (match[1] == "first_mb_in_slice") {
            firstMb = value;
        } else if (match[1] == "frame_num" && firstMb == 0 && nalType == 1) {
            pictures.push_back(-1);
        } else if (match[1] == "idr_pic_id" && firstMb == 0) {
            pictures.push_back(value);
        }
    }
    ASSERT_FALSE(pictures.empty());
    EXPECT_GE(pictures.front(), 0) << "the second stream starts with a key frame";
    std::vector<int> keyFrameIds;
    for (const int picture : pictures) {
        if (picture >= 0) {
            keyFrameIds.push_back(picture);
        }
    }
    ASSERT_GE(keyFrameIds.size(), 3u);
    for (size_t i = 1; i < keyFrameIds.size(); ++i) {
        EXPECT_NE(keyFrameIds[i], keyFrameIds[i - 1]) << "key frames " << i - 1 << " and " << i;
    }
}

} // namespace

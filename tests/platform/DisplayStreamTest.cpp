// test-labels: gui
// The display stream on a private Xvfb: pictures checked against ImageMagick's `import` of the same screen, the
// cursor against xdotool, pacing (a change taken as it comes, the average rate capped) and idle reports with a
// helper that keeps part of the screen changing, pooled pictures that are never overwritten while held, and the end
// of the stream when the server dies or stops answering.

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/codec/PixelBuffer.h"
#include "platform/graphics/DisplayService.h"
#include "platform/graphics/DisplayStream.h"
#include "tests/support/ScreenModes.h"
#include "tests/support/ScreenTools.h"
#include "tests/support/XServer.h"

using platform::Display;
using platform::DisplayService;
using platform::DisplayStream;
using platform::Rect;
using platform::codec::PixelBuffer;
using platform::codec::PixelFormat;
using testsupport::ScreenAnimator;
using testsupport::TempDir;
using testsupport::XServer;
using Status = DisplayStream::FrameStatus;
using namespace std::chrono_literals;

namespace {

constexpr uint64_t kMinimumFrameNs = 33'000'000;

struct Report {
    Status status;
    uint64_t time;
};

// Everything a stream reports, in order; holds the newest `keep` pictures (holding more keeps them from the pool).
class Recorder {
public:
    explicit Recorder(size_t keep = 1) : mKeep(keep) {}

    DisplayStream::FrameHandler handler() {
        return [this](Status status, uint64_t time, const std::shared_ptr<PixelBuffer>& picture) {
            std::lock_guard<std::mutex> lock(mMutex);
            mReports.push_back({status, time});
            if (picture) {
                mPictures.push_back(picture);
                if (mPictures.size() > mKeep) {
                    mPictures.erase(mPictures.begin());
                }
            }
            mChanged.notify_all();
        };
    }

    bool waitFor(const std::function<bool(const std::vector<Report>&)>& condition,
                 std::chrono::milliseconds limit = 15s) {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, limit, [&] { return condition(mReports); });
    }
    bool waitForCount(Status status, size_t count, std::chrono::milliseconds limit = 15s) {
        return waitFor([&](const std::vector<Report>& reports) { return countIn(reports, status) >= count; }, limit);
    }
    std::vector<Report> reports() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mReports;
    }
    size_t count(Status status) {
        std::lock_guard<std::mutex> lock(mMutex);
        return countIn(mReports, status);
    }
    std::vector<Status> statusesSince(size_t first) {
        std::lock_guard<std::mutex> lock(mMutex);
        std::vector<Status> statuses;
        for (size_t i = first; i < mReports.size(); ++i) {
            statuses.push_back(mReports[i].status);
        }
        return statuses;
    }
    std::shared_ptr<PixelBuffer> last() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mPictures.empty() ? nullptr : mPictures.back();
    }
    void setKeep(size_t keep) {
        std::lock_guard<std::mutex> lock(mMutex);
        mKeep = keep;
        while (mPictures.size() > mKeep) {
            mPictures.erase(mPictures.begin());
        }
    }

    static size_t countIn(const std::vector<Report>& reports, Status status) {
        size_t count = 0;
        for (const Report& report : reports) {
            count += report.status == status ? 1 : 0;
        }
        return count;
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<Report> mReports;
    std::vector<std::shared_ptr<PixelBuffer>> mPictures;
    size_t mKeep;
};

std::vector<uint8_t> pixel(const PixelBuffer& picture, int32_t column, int32_t row) {
    const uint8_t* at = picture.baseAddress(0) + row * picture.bytesPerRow(0) + column * 4;
    return {at[0], at[1], at[2], at[3]};
}

class DisplayStreamTest : public testing::Test {
protected:
    void startServer(int width, int height) {
        std::string error;
        server = XServer::start({.width = width, .height = height}, error);
        ASSERT_TRUE(server) << error;
        server->makeDefault();
        displayId = DisplayService::mainDisplayId();
        ASSERT_NE(displayId, 0u);
    }

    std::unique_ptr<DisplayStream> makeStream(Recorder& recorder, int32_t width, int32_t height,
                                              PixelFormat format = PixelFormat::BGRA32,
                                              DisplayStream::Properties properties = {}) {
        return DisplayStream::create(displayId, width, height, format, properties, recorder.handler());
    }

    void TearDown() override {
        DisplayService::setDisplaysForTesting(std::nullopt);
        unsetenv("DISPLAY");
    }

    TempDir dir;
    std::unique_ptr<XServer> server;
    uint32_t displayId = 0;
};

TEST_F(DisplayStreamTest, TheFirstPictureIsTheScreenAsImportSeesIt) {
    startServer(640, 480);
    // A plaid of two colours whose red and blue differ, so row strides and byte order both show.
    ASSERT_EQ(server->run("xsetroot -mod 7 5 -fg '#ff8000' -bg '#0040c0'").exitCode, 0);
    Recorder recorder;
    auto stream = makeStream(recorder, 640, 480);
    ASSERT_TRUE(stream);
    ASSERT_TRUE(stream->start());
    ASSERT_TRUE(recorder.waitForCount(Status::Complete, 1));
    stream.reset(); // the picture outlives its stream and the stream's connection
    const auto picture = recorder.last();
    EXPECT_EQ(picture->format(), PixelFormat::BGRA32);
    EXPECT_EQ(picture->width(), 640);
    EXPECT_EQ(picture->height(), 480);
    ASSERT_TRUE(testsupport::writePicturePng(*picture, dir / "ours.png"));
    ASSERT_TRUE(testsupport::importRoot(*server, dir / "import.png"));
    EXPECT_EQ(testsupport::differingPixels(dir / "ours.png", dir / "import.png"), 0);
}

TEST_F(DisplayStreamTest, TheCursorIsDrawnWhereXdotoolPutIt) {
    startServer(320, 240);
    ASSERT_EQ(server->run("xsetroot -solid '#3366cc' && xdotool mousemove 200 120").exitCode, 0);
    Recorder recorder;
    DisplayStream::Properties properties;
    properties.showCursor = true;
    auto stream = makeStream(recorder, 320, 240, PixelFormat::BGRA32, properties);
    ASSERT_TRUE(stream);
    ASSERT_TRUE(stream->start());
    ASSERT_TRUE(recorder.waitForCount(Status::Complete, 1));

    // import leaves the cursor out: every pixel that differs is the cursor's, close to where the pointer is.
    auto cursorPixels = [&](int& left, int& top, int& right, int& bottom) {
        EXPECT_TRUE(testsupport::writePicturePng(*recorder.last(), dir / "ours.png"));
        EXPECT_TRUE(testsupport::importRoot(*server, dir / "import.png"));
        const std::vector<uint8_t> ours = testsupport::rgbPixels(dir / "ours.png");
        const std::vector<uint8_t> theirs = testsupport::rgbPixels(dir / "import.png");
        EXPECT_EQ(ours.size(), 320u * 240u * 3u);
        EXPECT_EQ(ours.size(), theirs.size());
        int count = 0;
        left = top = 1 << 20;
        right = bottom = -1;
        for (size_t i = 0; i + 2 < std::min(ours.size(), theirs.size()); i += 3) {
            if (std::memcmp(&ours[i], &theirs[i], 3) != 0) {
                const int column = static_cast<int>(i / 3 % 320);
                const int row = static_cast<int>(i / 3 / 320);
                left = std::min(left, column);
                right = std::max(right, column);
                top = std::min(top, row);
                bottom = std::max(bottom, row);
                ++count;
            }
        }
        return count;
    };
    int left, top, right, bottom;
    EXPECT_GT(cursorPixels(left, top, right, bottom), 20);
    EXPECT_TRUE(left >= 200 - 32 && right <= 200 + 32 && top >= 120 - 32 && bottom <= 120 + 32)
        << left << "," << top << " to " << right << "," << bottom;

    // Moving the pointer alone brings a new picture with the cursor at its new place.
    const size_t before = recorder.count(Status::Complete);
    ASSERT_EQ(server->run("xdotool mousemove 40 200").exitCode, 0);
    ASSERT_TRUE(recorder.waitForCount(Status::Complete, before + 1));
    std::this_thread::sleep_for(200ms); // the last of the pointer's moves has reached a picture
    EXPECT_GT(cursorPixels(left, top, right, bottom), 20);
    EXPECT_TRUE(left >= 40 - 32 && right <= 40 + 32 && top >= 200 - 32 && bottom <= 200 + 32)
        << left << "," << top << " to " << right << "," << bottom;
}

TEST_F(DisplayStreamTest, AStillScreenIsIdleAndOneChangeBringsOnePicture) {
    startServer(320, 240);
    Recorder recorder;
    auto stream = makeStream(recorder, 320, 240);
    ASSERT_TRUE(stream);
    ASSERT_TRUE(stream->start());
    ASSERT_TRUE(recorder.waitForCount(Status::Idle, 1));
    EXPECT_EQ(recorder.statusesSince(0), (std::vector<Status>{Status::Complete, Status::Idle}));

    ASSERT_EQ(server->run("xsetroot -solid '#204080'").exitCode, 0);
    ASSERT_TRUE(recorder.waitForCount(Status::Idle, 2));
    EXPECT_EQ(recorder.statusesSince(0),
              (std::vector<Status>{Status::Complete, Status::Idle, Status::Complete, Status::Idle}));
    EXPECT_EQ(std::vector<uint8_t>(pixel(*recorder.last(), 10, 10)).at(2), 0x20);
    EXPECT_EQ(pixel(*recorder.last(), 10, 10).at(0), 0x80);
    stream->stopAndWait();
    EXPECT_EQ(recorder.statusesSince(4), std::vector<Status>{Status::Stopped});
}

TEST_F(DisplayStreamTest, AnAnimatedScreenIsTakenOnAverageNoMoreOftenThanTheFrameTime) {
    startServer(320, 240);
    ScreenAnimator animator(*server, 100, {10, 10, 50, 50});
    Recorder recorder;
    auto stream = makeStream(recorder, 320, 240);
    ASSERT_TRUE(stream);
    ASSERT_TRUE(stream->start());
    ASSERT_TRUE(recorder.waitForCount(Status::Complete, 30));
    stream->stopAndWait();
    std::vector<uint64_t> taken;
    for (const Report& report : recorder.reports()) {
        if (report.status == Status::Complete) {
            taken.push_back(report.time);
        }
    }
    // Any stretch of time t holds at most 2 + t / frame time pictures, no two closer than a quarter frame time.
    for (size_t first = 0; first < taken.size(); ++first) {
        for (size_t last = first + 1; last < taken.size(); ++last) {
            ASSERT_LE((last - first + 1) * kMinimumFrameNs, 2 * kMinimumFrameNs + taken[last] - taken[first])
                << "pictures " << first << ".." << last;
        }
        if (first > 0) {
            EXPECT_GE(taken[first] - taken[first - 1], kMinimumFrameNs / 4);
        }
    }
    EXPECT_EQ(recorder.count(Status::Idle), 0u);
    EXPECT_EQ(recorder.count(Status::Dropped), 0u);
}

TEST_F(DisplayStreamTest, AChangeSoonAfterAPictureIsTakenWithoutWaitingAFrameTime) {
    startServer(320, 240);
    // A long frame time, so that waiting one out shows: the first change after a picture is taken as it comes (a
    // quarter frame time after that picture at the earliest), the next waits for the average.
    DisplayStream::Properties properties;
    properties.minimumFrameTime = 2;
    const uint64_t frameNs = 2'000'000'000;
    Recorder recorder;
    auto stream = makeStream(recorder, 320, 240, PixelFormat::BGRA32, properties);
    ASSERT_TRUE(stream);
    ASSERT_TRUE(stream->start());
    ASSERT_TRUE(recorder.waitForCount(Status::Complete, 1));
    ASSERT_EQ(server->run("xsetroot -solid '#204080'").exitCode, 0);
    ASSERT_TRUE(recorder.waitForCount(Status::Complete, 2));
    EXPECT_EQ(pixel(*recorder.last(), 10, 10).at(2), 0x20);
    ASSERT_EQ(server->run("xsetroot -solid '#408020'").exitCode, 0);
    ASSERT_TRUE(recorder.waitForCount(Status::Complete, 3));
    EXPECT_EQ(pixel(*recorder.last(), 10, 10).at(2), 0x40);
    stream->stopAndWait();
    std::vector<uint64_t> taken;
    for (const Report& report : recorder.reports()) {
        if (report.status == Status::Complete) {
            taken.push_back(report.time);
        }
    }
    ASSERT_EQ(taken.size(), 3u);
    EXPECT_GE(taken[1] - taken[0], frameNs / 4);
    EXPECT_LT(taken[1] - taken[0], frameNs);
    EXPECT_GE(taken[2] - taken[0], frameNs);
}

TEST_F(DisplayStreamTest, HeldPicturesAreNeverOverwrittenAndAFullPoolDrops) {
    startServer(320, 240);
    ScreenAnimator animator(*server, 100, {0, 0, 320, 240});
    Recorder recorder(2); // holds both pictures of the pool
    DisplayStream::Properties properties;
    properties.queueDepth = 2;
    auto stream = makeStream(recorder, 320, 240, PixelFormat::BGRA32, properties);
    ASSERT_TRUE(stream);
    ASSERT_TRUE(stream->start());
    ASSERT_TRUE(recorder.waitForCount(Status::Complete, 1));
    const auto first = recorder.last();
    const std::vector<uint8_t> copy(first->baseAddress(0), first->baseAddress(0) + first->bytesPerRow(0) * 240);
    ASSERT_TRUE(recorder.waitForCount(Status::Dropped, 1));
    EXPECT_EQ(recorder.count(Status::Complete), 2u);

    // One picture let go: the stream goes on in that one alone, and the first stays as it was.
    recorder.setKeep(0);
    ASSERT_TRUE(recorder.waitForCount(Status::Complete, 8));
    stream->stopAndWait();
    EXPECT_EQ(std::memcmp(first->baseAddress(0), copy.data(), copy.size()), 0);
    EXPECT_NE(recorder.last(), first);
}

TEST_F(DisplayStreamTest, ScalesConvertsAndLetterboxes) {
    startServer(640, 480);
    ASSERT_EQ(server->run("xsetroot -solid '#3366cc'").exitCode, 0);
    // #3366cc in full-range BT.601: Y = 98.4, Cb = 187.6, Cr = 94.2.
    struct Case {
        const char* what;
        PixelFormat format;
        int32_t width, height;
        bool keepAspect;
        int32_t pictureLeft, pictureRight; // columns [left, right) show the screen, the rest is black
    } cases[] = {
        {"BGRA halved", PixelFormat::BGRA32, 320, 240, true, 0, 320},
        {"BGRA stretched", PixelFormat::BGRA32, 320, 120, false, 0, 320},
        {"BGRA letterboxed", PixelFormat::BGRA32, 320, 120, true, 80, 240},
        {"420f at full size", PixelFormat::BiPlanar420FullRange, 640, 480, false, 0, 640},
        {"420f letterboxed", PixelFormat::BiPlanar420FullRange, 320, 120, true, 80, 240},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder recorder;
        DisplayStream::Properties properties;
        properties.preserveAspectRatio = c.keepAspect;
        auto stream = makeStream(recorder, c.width, c.height, c.format, properties);
        ASSERT_TRUE(stream);
        ASSERT_TRUE(stream->start());
        ASSERT_TRUE(recorder.waitForCount(Status::Complete, 1));
        stream->stopAndWait();
        const auto picture = recorder.last();
        ASSERT_EQ(picture->format(), c.format);
        ASSERT_EQ(picture->width(), c.width);
        ASSERT_EQ(picture->height(), c.height);
        for (int32_t row = 0; row < c.height; row += 7) {
            for (int32_t column = 0; column < c.width; column += 3) {
                const bool inside = column >= c.pictureLeft && column < c.pictureRight;
                if (c.format == PixelFormat::BGRA32) {
                    const std::vector<uint8_t> expected =
                        inside ? std::vector<uint8_t>{0xcc, 0x66, 0x33, 0xFF} : std::vector<uint8_t>{0, 0, 0, 0xFF};
                    ASSERT_EQ(pixel(*picture, column, row), expected) << column << "," << row;
                } else {
                    const uint8_t luma = picture->baseAddress(0)[row * picture->bytesPerRow(0) + column];
                    const uint8_t* chroma =
                        picture->baseAddress(1) + row / 2 * picture->bytesPerRow(1) + column / 2 * 2;
                    ASSERT_NEAR(luma, inside ? 98 : 0, 2) << column << "," << row;
                    ASSERT_NEAR(chroma[0], inside ? 188 : 128, 2) << column << "," << row;
                    ASSERT_NEAR(chroma[1], inside ? 94 : 128, 2) << column << "," << row;
                }
            }
        }
    }
}

TEST_F(DisplayStreamTest, AStreamOfOneMonitorIgnoresTheOther) {
    // Xvfb shows one monitor whatever it is asked, so two are named for it: the left and right halves.
    startServer(640, 240);
    const Display left{101, "LEFT", true, Rect{{0, 0}, {320, 240}}};
    const Display right{102, "RIGHT", false, Rect{{320, 0}, {320, 240}}};
    DisplayService::setDisplaysForTesting(std::vector<Display>{left, right});
    ASSERT_EQ(server->run("xsetroot -mod 5 3 -fg '#ff8000' -bg '#0040c0'").exitCode, 0);
    Recorder recorder;
    auto stream = DisplayStream::create(right.id, 320, 240, PixelFormat::BGRA32, {}, recorder.handler());
    ASSERT_TRUE(stream);
    ASSERT_TRUE(stream->start());
    ASSERT_TRUE(recorder.waitForCount(Status::Complete, 1));
    ASSERT_TRUE(testsupport::writePicturePng(*recorder.last(), dir / "ours.png"));
    ASSERT_TRUE(testsupport::importRoot(*server, dir / "import.png", {320, 0, 320, 240}));
    EXPECT_EQ(testsupport::differingPixels(dir / "ours.png", dir / "import.png"), 0);

    {
        ScreenAnimator animator(*server, 100, {0, 0, 300, 240});
        ASSERT_TRUE(recorder.waitForCount(Status::Idle, 1));
        std::this_thread::sleep_for(300ms);
    }
    EXPECT_EQ(recorder.count(Status::Complete), 1u);
    ScreenAnimator animator(*server, 100, {330, 0, 10, 10});
    EXPECT_TRUE(recorder.waitForCount(Status::Complete, 3));
}

TEST_F(DisplayStreamTest, EveryStartEndsWithOneStoppedReport) {
    startServer(320, 240);
    Recorder recorder;
    auto stream = makeStream(recorder, 320, 240);
    ASSERT_TRUE(stream);
    EXPECT_FALSE(stream->stop()); // not running
    for (int run = 1; run <= 3; ++run) {
        ASSERT_TRUE(stream->start());
        EXPECT_FALSE(stream->start());
        stream->stopAndWait();
        EXPECT_EQ(recorder.count(Status::Stopped), static_cast<size_t>(run));
        EXPECT_EQ(recorder.reports().back().status, Status::Stopped);
    }
    stream->stopAndWait(); // not running: returns at once
    EXPECT_EQ(recorder.count(Status::Error), 0u);
}

// An owner told of the stop may start again at once, while the stream thread is still inside the handler.
TEST_F(DisplayStreamTest, AStartRightAfterStoppedIsHeardSucceeds) {
    startServer(320, 240);
    std::promise<void> stoppedHeard;
    std::atomic<bool> first{true};
    auto stream =
        DisplayStream::create(displayId, 320, 240, PixelFormat::BGRA32, {},
                              [&](Status status, uint64_t, const std::shared_ptr<PixelBuffer>&) {
                                  if (status == Status::Stopped && first.exchange(false)) {
                                      stoppedHeard.set_value();
                                      std::this_thread::sleep_for(std::chrono::milliseconds(200)); // still handling it
                                  }
                              });
    ASSERT_TRUE(stream);
    ASSERT_TRUE(stream->start());
    ASSERT_TRUE(stream->stop());
    stoppedHeard.get_future().wait();
    EXPECT_TRUE(stream->start());
    stream->stopAndWait();
}

TEST_F(DisplayStreamTest, ALostServerIsAnErrorFollowedByStopped) {
    startServer(320, 240);
    Recorder recorder;
    // While it reports Stopped, the stream that ended on its own has nothing left to stop.
    std::atomic<DisplayStream*> self{nullptr};
    std::atomic<int> stopWhileStopping{-1};
    const DisplayStream::FrameHandler record = recorder.handler();
    auto stream = DisplayStream::create(displayId, 320, 240, PixelFormat::BGRA32, {},
                                        [&](Status status, uint64_t time, const std::shared_ptr<PixelBuffer>& picture) {
                                            if (status == Status::Stopped && self.load() != nullptr) {
                                                stopWhileStopping = self.load()->stop() ? 1 : 0;
                                            }
                                            record(status, time, picture);
                                        });
    ASSERT_TRUE(stream);
    self = stream.get();
    ASSERT_TRUE(stream->start());
    ASSERT_TRUE(recorder.waitForCount(Status::Complete, 1));
    server.reset();
    ASSERT_TRUE(recorder.waitForCount(Status::Stopped, 1));
    const std::vector<Report> reports = recorder.reports();
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports[reports.size() - 2].status, Status::Error);
    EXPECT_EQ(Recorder::countIn(reports, Status::Error), 1u);
    EXPECT_EQ(stopWhileStopping.load(), 0);
    EXPECT_FALSE(stream->stop());
    EXPECT_FALSE(stream->start()); // the connection is gone
}

TEST_F(DisplayStreamTest, AServerThatStopsAnsweringNeitherHangsTheStreamNorItsStop) {
    startServer(320, 240);
    DisplayStream::Properties properties;
    properties.showCursor = true;

    // Stopped while waiting for the server: no error, only the end.
    Recorder stopped;
    auto first = makeStream(stopped, 320, 240, PixelFormat::BGRA32, properties);
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->start());
    ASSERT_TRUE(stopped.waitForCount(Status::Complete, 1));
    ::kill(server->pid(), SIGSTOP);
    std::this_thread::sleep_for(200ms);
    first->stopAndWait();
    EXPECT_EQ(stopped.count(Status::Error), 0u);
    EXPECT_EQ(stopped.count(Status::Stopped), 1u);
    ::kill(server->pid(), SIGCONT);

    // Left waiting with a question out: the server counts as gone after a bounded wait. A long frame time makes
    // the question come only after the server was stopped: the pointer's move is reported at once, but the
    // pointer is asked for only when the next picture may be taken (a quarter frame time after the first).
    properties.minimumFrameTime = 20;
    Recorder abandoned;
    auto second = makeStream(abandoned, 320, 240, PixelFormat::BGRA32, properties);
    ASSERT_TRUE(second);
    ASSERT_TRUE(second->start());
    ASSERT_TRUE(abandoned.waitForCount(Status::Complete, 1));
    ASSERT_EQ(server->run("xdotool mousemove 17 19").exitCode, 0);
    ::kill(server->pid(), SIGSTOP);
    EXPECT_TRUE(abandoned.waitForCount(Status::Stopped, 1, 30s));
    EXPECT_EQ(abandoned.count(Status::Error), 1u);
    EXPECT_EQ(abandoned.count(Status::Complete), 1u);
    ::kill(server->pid(), SIGCONT);
}

// xrandr changes the screen's size while the stream runs and while it is stopped: the next pictures show the
// screen at its new size, as import sees it, at the output size the stream's rule gives; without a rule the output
// keeps its size. A display that is gone ends the stream with an error.
TEST_F(DisplayStreamTest, AScreenSizeChangeIsFollowedAtOnce) {
    startServer(640, 480);
    ASSERT_TRUE(testsupport::addScreenMode(*server, 320, 240));
    ASSERT_EQ(server->run("xsetroot -mod 4 4 -fg '#ff8000' -bg '#0040c0'").exitCode, 0);
    DisplayStream::Properties following;
    following.outputSizeFor = [](int32_t width, int32_t height) { return std::make_pair(width, height); };
    Recorder recorder;
    auto stream = makeStream(recorder, 640, 480, PixelFormat::BGRA32, following);
    Recorder fixedRecorder;
    auto fixed = makeStream(fixedRecorder, 640, 480);
    ASSERT_TRUE(stream && fixed);
    ASSERT_TRUE(stream->start());
    ASSERT_TRUE(fixed->start());
    ASSERT_TRUE(recorder.waitForCount(Status::Complete, 1));
    ASSERT_TRUE(fixedRecorder.waitForCount(Status::Complete, 1));

    // Waits picture by picture until one has the size.
    auto waitForSize = [](Recorder& from, int width, int height) {
        for (int attempt = 0; attempt < 300; ++attempt) {
            const size_t seen = from.count(Status::Complete);
            auto last = from.last();
            if (last && last->width() == width && last->height() == height) {
                return true;
            }
            from.waitForCount(Status::Complete, seen + 1, 100ms);
        }
        return false;
    };
    struct Step {
        int width, height;
        bool whileStopped;
    } steps[] = {{320, 240, false}, {640, 480, true}, {320, 240, true}, {640, 480, false}};
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(step.width) + "x" + std::to_string(step.height) +
                     (step.whileStopped ? " while stopped" : " while running"));
        if (step.whileStopped) {
            stream->stopAndWait();
        }
        ASSERT_TRUE(testsupport::setScreenMode(*server, step.width, step.height));
        if (step.whileStopped) {
            ASSERT_TRUE(stream->start());
        }
        ASSERT_TRUE(waitForSize(recorder, step.width, step.height));
        ASSERT_TRUE(testsupport::writePicturePng(*recorder.last(), dir / "ours.png"));
        ASSERT_TRUE(testsupport::importRoot(*server, dir / "import.png"));
        EXPECT_EQ(testsupport::differingPixels(dir / "ours.png", dir / "import.png"), 0);
        EXPECT_EQ(recorder.count(Status::Error), 0u);
    }
    // The stream without a rule went on at its size all along.
    ASSERT_TRUE(fixedRecorder.last());
    EXPECT_EQ(fixedRecorder.last()->width(), 640);
    EXPECT_EQ(fixedRecorder.last()->height(), 480);
    EXPECT_EQ(fixedRecorder.count(Status::Error), 0u);

    // A display no longer listed after a change.
    Display other{displayId + 1, "elsewhere", true, Rect{{0, 0}, {320, 240}}};
    DisplayService::setDisplaysForTesting(std::vector<Display>{other});
    ASSERT_TRUE(testsupport::setScreenMode(*server, 320, 240));
    EXPECT_TRUE(recorder.waitForCount(Status::Error, 1));
    EXPECT_TRUE(recorder.waitForCount(Status::Stopped, 1));
}

TEST_F(DisplayStreamTest, RefusesWhatItCannotStream) {
    struct Case {
        const char* what;
        uint32_t display;
        PixelFormat format;
        int32_t width, height;
        int32_t queueDepth;
        bool handler;
    };
    const Case cases[] = {
        {"no display 0", 0, PixelFormat::BGRA32, 320, 240, 3, true},
        {"an unknown display", 4242, PixelFormat::BGRA32, 320, 240, 3, true},
        {"a display beyond the screen", 103, PixelFormat::BGRA32, 320, 240, 3, true},
        {"ARGB pictures", 101, PixelFormat::ARGB32, 320, 240, 3, true},
        {"no picture size", 101, PixelFormat::BGRA32, 0, 240, 3, true},
        {"an oversized picture", 101, PixelFormat::BGRA32, 320, PixelBuffer::kMaxDimension + 1, 3, true},
        {"no buffer", 101, PixelFormat::BGRA32, 320, 240, 0, true},
        {"no handler", 101, PixelFormat::BGRA32, 320, 240, 3, false},
    };
    auto tryAll = [&](bool expectAll) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            DisplayStream::Properties properties;
            properties.queueDepth = c.queueDepth;
            auto stream = DisplayStream::create(c.display, c.width, c.height, c.format, properties,
                                                c.handler ? DisplayStream::FrameHandler([](auto, auto, const auto&) {})
                                                          : DisplayStream::FrameHandler());
            EXPECT_FALSE(stream);
        }
        // The display all of them name otherwise streams.
        auto fine = DisplayStream::create(101, 320, 240, PixelFormat::BGRA32, {}, [](auto, auto, const auto&) {});
        EXPECT_EQ(static_cast<bool>(fine), expectAll);
    };
    DisplayService::setDisplaysForTesting(std::vector<Display>{{101, "A", true, Rect{{0, 0}, {320, 240}}},
                                                               {103, "FAR", false, Rect{{300, 0}, {320, 240}}}});
    unsetenv("DISPLAY");
    tryAll(false); // no X server at all
    startServer(320, 240);
    tryAll(true);
}

} // namespace

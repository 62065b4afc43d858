// The two earlier H.264 renderers shown in the remote-view picture view: pictures of a stream ffmpeg made, their
// snapshots (a PNG in Downloads after a wait with a limit, an 800 x 600 JPEG on the desktop), and the self tests'
// record files with every length bounded.

#include "tests/ui/UiTestApp.h"

#include "app/media/H264RecordFile.h"
#include "app/media/VideoH264Render.h"
#include "app/media/VideoH264Render2.h"
#include "app/media/VideoH264Render3.h"
#include "app/ui/kit/MainQueueBinding.h"
#include "app/ui/windows/QVRemoteViewRenderView.h"
#include "source/Utils/ErrorCode.h"
#include "tests/media/H264TestSupport.h"
#include "tests/support/Shell.h"

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>

NIMBRA_OFFSCREEN_APPLICATION()

namespace {

using uitest::waitUntil;

// SMPTE bars at 4:3, cut into access units with 4-byte start codes.
struct Clip {
    testsupport::TempDir dir;
    std::vector<std::vector<uint8_t>> units;
    Clip() {
        const std::string path = dir / "bars.h264";
        h264test::sh("ffmpeg -v error -y -f lavfi -i smptebars=size=320x240:rate=10 -frames:v 4 -c:v libx264 -bf 0 "
                     "-g 2 -threads 1 " +
                     testsupport::quote(path));
        const std::vector<uint8_t> bytes = h264test::readBytes(path);
        size_t at = 0;
        for (const std::string& size :
             h264test::probeValues(h264test::sh("ffprobe -v error -show_entries packet=size -of default=nw=0 " +
                                                testsupport::quote(path)),
                                   "size")) {
            units.push_back(h264test::withLongStartCodes(bytes.data() + at, std::stoul(size)));
            at += std::stoul(size);
        }
    }
    media::NaluLocation find(const char* type) const {
        return media::VideoH264Render3::GetNaluSize(units[0].data(), static_cast<int32_t>(units[0].size()), 0, type);
    }
    const uint8_t* at(const media::NaluLocation& location) const { return units[0].data() + *location.startIndex; }
    // The clip as a self test's record file: a 24-byte header before each unit.
    std::string records(const std::string& name) const {
        std::vector<uint8_t> file;
        uint64_t time = 0;
        for (size_t i = 0; i < units.size(); ++i) {
            uint8_t header[24] = {};
            header[8] = i % 2 == 0 ? 1 : 0;
            time += 100;
            for (int b = 0; b < 8; ++b) {
                header[12 + b] = static_cast<uint8_t>(time >> (8 * b));
            }
            const auto length = static_cast<uint32_t>(units[i].size());
            for (int b = 0; b < 4; ++b) {
                header[20 + b] = static_cast<uint8_t>(length >> (8 * b));
            }
            file.insert(file.end(), header, header + 24);
            file.insert(file.end(), units[i].begin(), units[i].end());
        }
        const std::string path = dir / name;
        testsupport::writeFile(path, file.data(), file.size());
        return path;
    }
};

const Clip& clip() {
    static Clip shared;
    return shared;
}

struct Host {
    kit::MainQueueBinding binding;
    testsupport::TempDir home;
    std::unique_ptr<QVRemoteViewRenderView> view = std::make_unique<QVRemoteViewRenderView>();
    Host() {
        setenv("NIMBRA_DOWNLOAD_DIR", (home / "Downloads").c_str(), 1);
        setenv("NIMBRA_DESKTOP_DIR", (home / "Desktop").c_str(), 1);
        view->resize(640, 360);
        view->awakeFromNib();
    }
    std::vector<std::string> files(const std::string& folder) const {
        std::vector<std::string> names;
        if (DIR* dir = opendir((home / folder).c_str())) {
            while (dirent* entry = readdir(dir)) {
                if (entry->d_name[0] != '.') {
                    names.emplace_back(entry->d_name);
                }
            }
            closedir(dir);
        }
        return names;
    }
};

bool blue(QRgb pixel) {
    return qRed(pixel) < 30 && qGreen(pixel) < 30 && qBlue(pixel) > 220;
}

TEST(EarlierRenderersTest, TheSecondRendererShowsItsPicturesAndSavesTheNextOneWithinItsLimit) {
    Host host;
    const Clip& c = clip();
    media::VideoH264Render2 render;
    const media::NaluLocation sps = c.find("sps");
    const media::NaluLocation pps = c.find("pps");
    ASSERT_EQ(render.openWithSps(c.at(sps), *sps.dataSize, c.at(pps), *pps.dataSize), 0);
    EXPECT_EQ(render.openWithSps(c.at(sps), *sps.dataSize, c.at(pps), *pps.dataSize), PLX::eErrorCodeBusy);
    EXPECT_EQ(render.setSps(c.at(sps), *sps.dataSize), PLX::eErrorCodeBusy);
    render.setView(host.view->renderHost());
    for (size_t i = 0; i < 2; ++i) {
        ASSERT_EQ(render.decode(c.units[i].data(), static_cast<int32_t>(c.units[i].size()), 100 * i, 0), 0);
    }
    ASSERT_TRUE(waitUntil([&] { return host.view->displayLayer()->shownCount() > 0; }));
    QTest::qWait(50);
    // A 4:3 picture in the 16:9 view, on the renderer's blue.
    const QImage shot = uitest::grabImage(*host.view);
    EXPECT_TRUE(blue(shot.pixel(20, 180)));
    EXPECT_FALSE(blue(shot.pixel(320, 60)));

    // The snapshot waits for the next picture, which the main thread shows while another thread waits.
    // Written by the waiting thread while the main thread watches it.
    std::atomic<int32_t> result{1};
    std::thread waiter([&] { result = render.snapshot(); });
    QTest::qWait(100);
    ASSERT_EQ(render.decode(c.units[2].data(), static_cast<int32_t>(c.units[2].size()), 300, 0), 0);
    ASSERT_TRUE(waitUntil([&] { return result != 1; }));
    waiter.join();
    EXPECT_EQ(result, 0);
    const std::vector<std::string> saved = host.files("Downloads");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].substr(saved[0].size() - 4), ".png");
    EXPECT_NE(h264test::sh("file -b " + testsupport::quote(host.home / ("Downloads/" + saved[0]))).find("PNG image"),
              std::string::npos);

    // Without a further picture the wait ends at its limit with the time-out code.
    std::thread late([&] { result = render.snapshot(); });
    late.join();
    EXPECT_EQ(result, PLX::eErrorCodeTimeout);
    render.close();
    EXPECT_EQ(render.spsCapacity(), 0);
}

TEST(EarlierRenderersTest, TheFirstRendererShowsItsPicturesAndSnapshotsThemOnTheDesktop) {
    Host host;
    const Clip& c = clip();
    media::VideoH264Render render;
    const media::NaluLocation sps = c.find("sps");
    const media::NaluLocation pps = c.find("pps");
    ASSERT_EQ(render.openWithSps(c.at(sps), *sps.dataSize, c.at(pps), *pps.dataSize), 0);
    EXPECT_EQ(render.render(c.units[0].data(), static_cast<int32_t>(c.units[0].size()), 0, true),
              PLX::eErrorCodeNotInitialized);
    EXPECT_EQ(render.snapshot(), PLX::eErrorCodeNotExist);
    render.setView(host.view->renderHost());
    EXPECT_EQ(render.setPps(c.at(pps), *pps.dataSize), PLX::eErrorCodeBusy);
    for (size_t i = 0; i < c.units.size(); ++i) {
        ASSERT_EQ(render.render(c.units[i].data(), static_cast<int32_t>(c.units[i].size()), 100 * i, i % 2 == 0), 0);
    }
    ASSERT_TRUE(waitUntil([&] { return host.view->displayLayer()->shownCount() > 0; }));
    ASSERT_EQ(render.snapshot(), 0);
    ASSERT_EQ(render.snapshot(), 0);
    EXPECT_EQ(host.files("Desktop"), (std::vector<std::string>{"snapshot.jpg"}));
    const std::string identified =
        h264test::sh("identify -format '%m %wx%h' " + testsupport::quote(host.home / "Desktop/snapshot.jpg"));
    EXPECT_EQ(identified, "JPEG 800x600");
    render.close();
}

TEST(EarlierRenderersTest, RecordFilesAreReadWithEveryLengthBounded) {
    const Clip& c = clip();
    testsupport::TempDir dir;
    std::vector<uint8_t> header(24, 0);
    const auto file = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
        testsupport::writeFile(dir / name, bytes.data(), bytes.size());
        return dir / name;
    };
    std::vector<uint8_t> tooLong = header;
    tooLong[20] = 1;
    tooLong[22] = 0x20; // 2 MiB + 1
    std::vector<uint8_t> shortPayload = header;
    shortPayload[20] = 100;
    shortPayload.resize(24 + 10);
    struct Case {
        const char* name;
        std::string path;
        int32_t result;
        const char* line;
        size_t records;
    };
    const std::vector<Case> cases{
        {"missing", dir / "none", PLX::eErrorCodeNotExist, "E Render Test: FILE NOT EXIST!", 0},
        {"short header", file("short", {1, 2, 3}), PLX::eErrorCodeIO, "E Render Test: READ ERROR! 3 != 24", 0},
        {"too long", file("long", tooLong), PLX::eErrorCodeIO, "E Render Test: RECORD TOO LONG! 2097153", 0},
        {"short payload", file("payload", shortPayload), PLX::eErrorCodeIO, "E Render Test: READ ERROR! 10 != 100", 0},
        {"the clip", c.records("clip.rec"), 0, nullptr, c.units.size()},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        h264test::LoggedLines logged;
        size_t records = 0;
        EXPECT_EQ(
            media::H264RecordFile::play(test.path, "Render", 0, [&](media::H264RecordFile::Record) { ++records; }),
            test.result);
        EXPECT_EQ(records, test.records);
        if (test.line != nullptr) {
            EXPECT_TRUE(logged.contains(test.line));
        }
    }
}

TEST(EarlierRenderersTest, TheSelfTestPlaysItsRecordFileIntoTheView) {
    Host host;
    h264test::LoggedLines logged;
    media::VideoH264Render2::test(nullptr, clip().records("self.rec"));
    EXPECT_TRUE(logged.contains("E NO RENDER VIEW."));
    media::VideoH264Render2::test(host.view->renderHost(), clip().records("self.rec"));
    ASSERT_TRUE(waitUntil([&] { return logged.contains("I VideoH264Render2 Test: 0"); }));
    ASSERT_TRUE(waitUntil([&] { return host.view->displayLayer()->shownCount() > 0; }));
    // The test keeps its renderer: a second start does nothing; its snapshot saves the next picture or times out.
    media::VideoH264Render2::test(host.view->renderHost(), "/nonexistent");
    int32_t result = 1;
    std::thread([&] { result = media::VideoH264Render2::test2(); }).join();
    EXPECT_EQ(result, PLX::eErrorCodeTimeout);
    EXPECT_FALSE(logged.contains("E VideoH264Render2 Test: FILE NOT EXIST!"));
}

TEST(EarlierRenderersTest, TheFirstRenderersSelfTestShowsEveryRecordAndSnapshotsItOnTheDesktop) {
    Host host;
    h264test::LoggedLines logged;
    // A failed run keeps no renderer, so there is nothing to snapshot and a new run may start.
    media::VideoH264Render::test(host.view->renderHost(), "/nonexistent");
    ASSERT_TRUE(waitUntil([&] { return logged.contains("I VideoH264Render Test: -987"); }));
    EXPECT_EQ(media::VideoH264Render::test2(), PLX::eErrorCodeNotExist);

    media::VideoH264Render::test(host.view->renderHost(), clip().records("first.rec"));
    ASSERT_TRUE(waitUntil([&] { return logged.contains("I VideoH264Render Test: 0"); }));
    const std::vector<std::string> lines = logged.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.starts_with("I VideoH264Render: >>>>>> "); }),
              static_cast<long>(clip().units.size()));
    ASSERT_TRUE(waitUntil([&] { return host.view->displayLayer()->shownCount() > 0; }));
    EXPECT_EQ(media::VideoH264Render::test2(), 0);
    EXPECT_TRUE(logged.contains("I >>>>>>SNAPSHOT: 0"));
    EXPECT_EQ(host.files("Desktop"), (std::vector<std::string>{"snapshot.jpg"}));
}

} // namespace

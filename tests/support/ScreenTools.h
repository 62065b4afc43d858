#pragma once

// Screen capture checked from outside: ImageMagick's view of a test X server's screen, pictures compared pixel by
// pixel with `compare -metric AE`, and a helper process that keeps part of the screen changing.
//
//     testsupport::ScreenAnimator animator(*server, 100, {0, 0, 64, 64});   // 100 new colours a second
//     ASSERT_TRUE(testsupport::importRoot(*server, dir / "root.png"));
//     EXPECT_EQ(testsupport::differingPixels(dir / "ours.png", dir / "root.png"), 0);

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/codec/PixelBuffer.h"
#include "platform/codec/PngEncoder.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Shell.h"
#include "tests/support/XServer.h"

namespace testsupport {

struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Writes a 'BGRA' picture as an RGB PNG file (the fourth byte left out); false when it cannot.
inline bool writePicturePng(const platform::codec::PixelBuffer& picture, const std::string& path) {
    const std::optional<std::vector<uint8_t>> png = platform::codec::PngEncoder::encode(picture);
    if (!png) {
        return false;
    }
    writeFile(path, png->data(), png->size());
    return true;
}

// `import -window root` of the server, cropped to `area` when it has a size, as a PNG file.
inline bool importRoot(const XServer& server, const std::string& path, ScreenRect area = {}) {
    std::string crop;
    if (area.width > 0) {
        crop = " -crop " + std::to_string(area.width) + "x" + std::to_string(area.height) + "+" +
               std::to_string(area.x) + "+" + std::to_string(area.y) + " +repage";
    }
    return server.run("import -window root" + crop + " " + path).exitCode == 0;
}

// Pixels that differ between two picture files, by `compare -metric AE`; -1 when compare cannot tell.
inline long differingPixels(const std::string& first, const std::string& second) {
    const CommandResult result = run("compare -metric AE " + first + " " + second + " null: 2>&1");
    try {
        return std::stol(result.output);
    } catch (...) {
        return -1;
    }
}

// An image file's pixels as 8-bit RGB triples, rows top down, through ImageMagick.
inline std::vector<uint8_t> rgbPixels(const std::string& path) {
    TempDir dir;
    const std::string raw = dir / "pixels.rgb";
    if (run("convert " + path + " -depth 8 rgb:" + raw).exitCode != 0) {
        return {};
    }
    const std::string bytes = readFile(raw);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// The helper program built in tests/support: found from the build folder a test knows, or, in a benchmark, from the
// program's own place (build/bench/.. /tests/support).
inline std::string supportProgram(const std::string& name) {
#ifdef NIMBRA_BINARY_DIR
    return std::string(NIMBRA_BINARY_DIR) + "/tests/support/" + name;
#else
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "tests/support" / name)
        .string();
#endif
}

// Keeps a rectangle of the server's root window changing colour `rate` times a second while it lives.
class ScreenAnimator {
public:
    ScreenAnimator(const XServer& server, int rate, ScreenRect area) {
        mProcess.start({"env", "DISPLAY=" + server.display(), supportProgram("screen_animator"), std::to_string(rate),
                        std::to_string(area.x), std::to_string(area.y), std::to_string(area.width),
                        std::to_string(area.height)},
                       mDir / "animator.log");
    }
    ~ScreenAnimator() { stop(); }
    ScreenAnimator(const ScreenAnimator&) = delete;
    ScreenAnimator& operator=(const ScreenAnimator&) = delete;

    void stop() {
        if (mProcess.running()) {
            mProcess.signal(SIGTERM);
            mProcess.wait();
        }
    }

private:
    TempDir mDir;
    ChildProcess mProcess;
};

} // namespace testsupport

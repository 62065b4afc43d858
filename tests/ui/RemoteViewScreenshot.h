#pragma once

// The remote-view window as the X server shows it: a screenshot taken with ImageMagick's import, the check that a
// 4:3 picture of SMPTE bars is fitted into the window's picture area, and the frame of a clip (as ffmpeg decodes
// it) that a picture shows.

#include "tests/support/Shell.h"
#include "tests/ui/UiTestApp.h"

#include <QImage>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace uitest {

inline bool near(QRgb got, QRgb expected, int slack) {
    return std::abs(qRed(got) - qRed(expected)) <= slack && std::abs(qGreen(got) - qGreen(expected)) <= slack &&
           std::abs(qBlue(got) - qBlue(expected)) <= slack;
}

inline QImage screenshot(QWidget& window) {
    testsupport::TempDir dir;
    const std::string path = dir / "window.png";
    EXPECT_EQ(ApplicationEnvironment::server()
                  .run("import -window " + std::to_string(window.winId()) + " png:" + path)
                  .exitCode,
              0);
    return QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
}

// The picture area is 800 x 450 below a 28-point bar; a 4:3 picture takes 600 x 450 in its middle, with black bars
// of 100 either side. Waits for the first of the seven bars, then checks them all and the black sides.
inline void expectFittedBars(QWidget& window) {
    const std::vector<QRgb> bars{0xffc0c0c0, 0xffc0c000, 0xff00c0c0, 0xff00c000, 0xffc000c0, 0xffc00000, 0xff0000c0};
    const int y = 28 + 120;
    QImage shot;
    ASSERT_TRUE(waitUntil([&] {
        shot = screenshot(window);
        return near(shot.pixel(100 + 600 / 14, y), bars[0], 40);
    }));
    for (size_t i = 0; i < bars.size(); ++i) {
        const int x = 100 + static_cast<int>((2 * i + 1) * 600 / 14);
        EXPECT_TRUE(near(shot.pixel(x, y), bars[i], 40)) << x << " " << std::hex << shot.pixel(x, y);
    }
    EXPECT_TRUE(near(shot.pixel(50, y), 0xff000000, 8));
    EXPECT_TRUE(near(shot.pixel(750, y), 0xff000000, 8));
}

// The mean absolute difference of two pictures of the same size over their red, green and blue, 0 to 255; 255 for
// pictures of different sizes.
inline double meanDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.isNull()) {
        return 255;
    }
    const QImage left = a.convertToFormat(QImage::Format_RGB32);
    const QImage right = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int y = 0; y < left.height(); ++y) {
        const auto* l = reinterpret_cast<const QRgb*>(left.constScanLine(y));
        const auto* r = reinterpret_cast<const QRgb*>(right.constScanLine(y));
        for (int x = 0; x < left.width(); ++x) {
            sum += std::abs(qRed(l[x]) - qRed(r[x])) + std::abs(qGreen(l[x]) - qGreen(r[x])) +
                   std::abs(qBlue(l[x]) - qBlue(r[x]));
        }
    }
    return sum / (3.0 * left.width() * left.height());
}

// Every frame ffmpeg decodes from the clip, scaled to `size`.
inline std::vector<QImage> decodedFrames(const std::string& clip, const QSize& size) {
    testsupport::TempDir dir;
    const testsupport::CommandResult result = testsupport::run(
        "ffmpeg -v error -i " + testsupport::quote(clip) + " -vf scale=" + std::to_string(size.width()) + ":" +
        std::to_string(size.height()) + " -f image2 " + testsupport::quote(dir / "frame%04d.png") + " 2>&1");
    EXPECT_EQ(result.exitCode, 0) << result.output;
    std::vector<QImage> frames;
    for (int n = 1;; ++n) {
        char name[32];
        std::snprintf(name, sizeof(name), "frame%04d.png", n);
        QImage frame(QString::fromStdString(dir / name));
        if (frame.isNull()) {
            break;
        }
        frames.push_back(frame.convertToFormat(QImage::Format_RGB32));
    }
    return frames;
}

// The frame of the clip a picture shows: its index and their difference (the smallest of all frames').
struct FrameMatch {
    int frame = -1;
    double difference = 255;
};

inline FrameMatch bestMatch(const QImage& picture, const std::vector<QImage>& frames) {
    FrameMatch best;
    for (size_t n = 0; n < frames.size(); ++n) {
        const double difference = meanDifference(picture, frames[n]);
        if (difference < best.difference) {
            best = {static_cast<int>(n), difference};
        }
    }
    return best;
}

} // namespace uitest

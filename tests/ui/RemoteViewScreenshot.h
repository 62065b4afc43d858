#pragma once

// The remote-view window as the X server shows it: a screenshot taken with ImageMagick's import, and the check that
// a 4:3 picture of SMPTE bars is fitted into the window's picture area.

#include "tests/support/Shell.h"
#include "tests/ui/UiTestApp.h"

#include <QImage>
#include <QWidget>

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

} // namespace uitest

// The off-screen image renderer: bounds and formats, images drawn anew at every drawing, PNG and JPEG data checked
// by pngcheck and djpeg, the y-up drawing, the blend modes against ImageMagick, and the failures outside a pass.

#include "tests/ui/UiTestApp.h"

#include "app/ui/windows/MacGraphicsImageRenderer.h"
#include "tests/support/Shell.h"

#include <QPainter>

#include <cstdlib>
#include <string>
#include <vector>

NIMBRA_OFFSCREEN_APPLICATION()

namespace {

using Context = MacGraphicsImageRendererContext;
using BlendMode = Context::BlendMode;

std::string runOk(const std::string& command) {
    const testsupport::CommandResult result = testsupport::run(command + " 2>&1");
    EXPECT_EQ(result.exitCode, 0) << command << "\n" << result.output;
    return result.output;
}

std::string save(const testsupport::TempDir& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = dir / name;
    testsupport::writeFile(path, bytes.data(), bytes.size());
    return path;
}

QImage decode(const std::vector<uint8_t>& bytes) {
    return QImage::fromData(bytes.data(), static_cast<int>(bytes.size())).convertToFormat(QImage::Format_ARGB32);
}

// Captured warnings of the renderer.
std::vector<std::string>& warnings() {
    static std::vector<std::string> lines;
    return lines;
}

void recordWarning(QtMsgType, const QMessageLogContext&, const QString& text) {
    warnings().push_back(text.toStdString());
}

TEST(MacGraphicsImageRendererTest, RenderersTakeTheirBoundsAndWriteThemIntoTheirFormat) {
    const MacGraphicsImageRenderer fromSize(platform::Size{40, 30});
    EXPECT_TRUE(fromSize.allowsImageOutput());
    EXPECT_EQ(fromSize.bounds().origin.x, 0);
    EXPECT_EQ(fromSize.format()->bounds.size.width, 40);
    EXPECT_EQ(fromSize.format()->scale, 2.0);

    auto shared = std::make_shared<MacGraphicsImageRendererFormat>();
    const MacGraphicsImageRenderer first(platform::Rect{{5, 7}, {20, 10}}, shared);
    EXPECT_EQ(first.bounds().origin.x, 5);
    EXPECT_EQ(first.bounds().origin.y, 7);
    const MacGraphicsDrawnImage image = first.renderImage([](Context&) {});
    EXPECT_EQ(image.size(), QSize(20, 10));
    // A second renderer with the same format: the first now draws at the second's size.
    const MacGraphicsImageRenderer second(platform::Size{64, 48}, shared);
    EXPECT_EQ(image.size(), QSize(64, 48));
    const std::optional<std::vector<uint8_t>> png = first.renderPNGData([](Context&) {});
    ASSERT_TRUE(png);
    EXPECT_EQ(decode(*png).size(), QSize(64, 48));
}

TEST(MacGraphicsImageRendererTest, AnImageRunsItsStepsEachTimeItIsDrawnWithYGrowingUpward) {
    const MacGraphicsImageRenderer renderer(platform::Size{100, 50});
    int passes = 0;
    const MacGraphicsDrawnImage image = renderer.renderImage([&passes](Context& context) {
        ++passes;
        context.cgContext()->setBrush(QColor(255, 0, 0));
        EXPECT_TRUE(context.fillRect(platform::Rect{{0, 0}, {10, 10}}));
    });
    EXPECT_EQ(passes, 0);
    QImage target(200, 100, QImage::Format_ARGB32);
    target.fill(Qt::white);
    {
        QPainter painter(&target);
        image.draw(painter, QRectF(0, 0, 200, 100));
    }
    EXPECT_EQ(passes, 1);
    // The square drawn at the origin lands at the bottom left, scaled twice.
    EXPECT_EQ(target.pixel(5, 95), qRgb(255, 0, 0));
    EXPECT_EQ(target.pixel(25, 95), qRgb(255, 255, 255));
    EXPECT_EQ(target.pixel(5, 5), qRgb(255, 255, 255));
    const std::optional<QImage> bitmap = image.bitmap(QSize(100, 50));
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(passes, 2);
    EXPECT_EQ(bitmap->pixel(2, 47), qRgb(255, 0, 0));
    EXPECT_EQ(qAlpha(bitmap->pixel(50, 25)), 0);
}

TEST(MacGraphicsImageRendererTest, PngAndJpegDataPassTheirCheckers) {
    testsupport::TempDir dir;
    const MacGraphicsImageRenderer renderer(platform::Size{64, 32});
    const auto steps = [](Context& context) {
        context.cgContext()->setBrush(QColor(0, 128, 255));
        context.fillRect(platform::Rect{{0, 0}, {64, 32}});
        context.cgContext()->setPen(QPen(Qt::white, 2));
        context.strokeRect(platform::Rect{{8, 8}, {48, 16}});
    };
    const std::optional<std::vector<uint8_t>> png = renderer.renderPNGData(steps);
    ASSERT_TRUE(png);
    EXPECT_NE(runOk("pngcheck " + testsupport::quote(save(dir, "p.png", *png))).find("(64x32, 32-bit RGB+alpha"),
              std::string::npos);
    EXPECT_EQ(decode(*png).pixel(1, 1), qRgb(0, 128, 255));

    const std::optional<std::vector<uint8_t>> best = renderer.renderJPEGData(1.0, steps);
    const std::optional<std::vector<uint8_t>> small = renderer.renderJPEGData(0.1, steps);
    ASSERT_TRUE(best && small);
    EXPECT_LT(small->size(), best->size());
    const std::string ppm = dir / "j.ppm";
    runOk("djpeg -outfile " + testsupport::quote(ppm) + " " + testsupport::quote(save(dir, "j.jpg", *best)));
    const QImage fromDjpeg(QString::fromStdString(ppm));
    ASSERT_EQ(fromDjpeg.size(), QSize(64, 32));
    const QRgb corner = fromDjpeg.pixel(1, 1);
    EXPECT_LE(std::abs(qRed(corner) - 0) + std::abs(qGreen(corner) - 128) + std::abs(qBlue(corner) - 255), 12);
}

// The blend of a fill over a drawn colour, against ImageMagick's compose operator of the same name.
TEST(MacGraphicsImageRendererTest, BlendModesMatchImageMagickAndLeaveTheContextsModeAsItWas) {
    struct Case {
        BlendMode mode;
        const char* compose;
    };
    const QColor below(200, 100, 50);
    const QColor above(100, 150, 250);
    for (const Case& c : {Case{BlendMode::Multiply, "multiply"}, Case{BlendMode::Screen, "screen"}}) {
        SCOPED_TRACE(c.compose);
        const MacGraphicsImageRenderer renderer(platform::Size{8, 8});
        QPainter::CompositionMode before = QPainter::CompositionMode_Clear;
        QPainter::CompositionMode after = QPainter::CompositionMode_Source;
        const std::optional<std::vector<uint8_t>> png = renderer.renderPNGData([&](Context& context) {
            QPainter* painter = context.cgContext();
            painter->setBrush(below);
            context.fillRect(platform::Rect{{0, 0}, {8, 8}});
            painter->setBrush(above);
            painter->setPen(QPen(above, 1));
            before = painter->compositionMode();
            context.fillRectWithBlendMode(platform::Rect{{0, 0}, {8, 8}}, c.mode);
            context.strokeRectWithBlendMode(platform::Rect{{2, 2}, {4, 4}}, c.mode);
            after = painter->compositionMode();
        });
        ASSERT_TRUE(png);
        EXPECT_EQ(before, after);
        const std::string expected =
            runOk("convert -size 1x1 xc:'" + below.name().toStdString() + "' xc:'" + above.name().toStdString() +
                  "' -compose " + c.compose + " -composite -depth 8 txt:- | tail -1 | grep -o '#[0-9A-F]\\{6\\}'");
        const QColor magick(QString::fromStdString(expected.substr(0, 7)));
        const QRgb ours = decode(*png).pixel(0, 0);
        EXPECT_LE(std::abs(qRed(ours) - magick.red()), 1) << expected;
        EXPECT_LE(std::abs(qGreen(ours) - magick.green()), 1) << expected;
        EXPECT_LE(std::abs(qBlue(ours) - magick.blue()), 1) << expected;
    }
}

TEST(MacGraphicsImageRendererTest, ContextOperationsFailOutsideADrawingPass) {
    warnings().clear();
    const QtMessageHandler previous = qInstallMessageHandler(recordWarning);
    const Context context;
    EXPECT_EQ(context.cgContext(), nullptr);
    EXPECT_FALSE(context.fillRect(platform::Rect{{0, 0}, {1, 1}}));
    EXPECT_FALSE(context.strokeRectWithBlendMode(platform::Rect{{0, 0}, {1, 1}}, BlendMode::Screen));
    EXPECT_FALSE(context.clipToRect(platform::Rect{{0, 0}, {1, 1}}));
    EXPECT_FALSE(context.currentImage());
    // Drawn into a painter that has no bitmap, the picture so far cannot be read.
    const MacGraphicsImageRenderer renderer(platform::Size{4, 4});
    std::optional<QImage> inWindow;
    QImage target(4, 4, QImage::Format_ARGB32);
    {
        QPainter painter(&target);
        renderer.renderImage([&inWindow](Context& drawing) { inWindow = drawing.currentImage(); })
            .draw(painter, QRectF(0, 0, 4, 4));
    }
    EXPECT_FALSE(inWindow);
    // In a data pass it can, at the format's size.
    std::optional<QImage> inBitmap;
    ASSERT_TRUE(renderer.renderPNGData([&inBitmap](Context& drawing) {
        drawing.clipToRect(platform::Rect{{0, 0}, {2, 4}});
        drawing.fillRect(platform::Rect{{0, 0}, {4, 4}});
        inBitmap = drawing.currentImage();
    }));
    qInstallMessageHandler(previous);
    ASSERT_TRUE(inBitmap);
    EXPECT_EQ(inBitmap->size(), QSize(4, 4));
    EXPECT_EQ(qAlpha(inBitmap->pixel(0, 0)), 255);
    EXPECT_EQ(qAlpha(inBitmap->pixel(3, 0)), 0);
    EXPECT_EQ(warnings(), (std::vector<std::string>{
                              "Unavailable cgContext while drawing", "Unavailable cgContext while drawing",
                              "Unavailable cgContext while drawing", "Unavailable cgContext while drawing",
                              "Unavailable cgContext while drawing", "Cannot retrieve cgImage from current context"}));
    // An empty picture gives no data.
    const MacGraphicsImageRenderer empty(platform::Size{0, 10});
    EXPECT_FALSE(empty.renderPNGData([](Context&) {}));
    EXPECT_FALSE(empty.renderJPEGData(0.5, [](Context&) {}));
}

} // namespace

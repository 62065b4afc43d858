// test-labels: gui
// The windows on a real X server, driven as a user would: pointer and keys from xdotool (XTest), pictures from
// ImageMagick's import.

#include "tests/ui/UiTestApp.h"
#include "tests/ui/XvfbInput.h"

#include "app/ui/kit/WindowPlacement.h"
#include "app/ui/main/QVButton2.h"
#include "app/ui/main/QVDialog2.h"
#include "app/ui/main/QVLoading.h"
#include "app/ui/main/QVWindowController.h"
#include "tests/support/Shell.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include <cstdlib>

#include <string>
#include <vector>

NIMBRA_XVFB_APPLICATION()

namespace {

using uitest::ApplicationEnvironment;
using uitest::settle;
using uitest::showActive;
using uitest::xdotool;

// The window as the X server shows it.
QImage screenshot(QWidget& window) {
    testsupport::TempDir dir;
    const std::string path = dir / "window.png";
    const auto result =
        ApplicationEnvironment::server().run("import -window " + std::to_string(window.winId()) + " png:" + path);
    EXPECT_EQ(result.exitCode, 0);
    return QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
}

bool near(QColor got, QColor expected, int tolerance) {
    return std::abs(got.red() - expected.red()) <= tolerance && std::abs(got.green() - expected.green()) <= tolerance &&
           std::abs(got.blue() - expected.blue()) <= tolerance;
}

// Screenshots until the pixel shows the colour (drawing reaches the server a little after the change); the last one.
QImage screenshotShowing(QWidget& window, QPoint at, QColor expected, int tolerance = 0) {
    QImage shot;
    uitest::waitUntil([&] {
        shot = screenshot(window);
        return near(shot.pixelColor(at), expected, tolerance);
    });
    return shot;
}

void expectColor(const QImage& image, QPoint at, QColor expected, int tolerance = 0) {
    const QColor got = image.pixelColor(at);
    EXPECT_NEAR(got.red(), expected.red(), tolerance) << at.x() << "," << at.y();
    EXPECT_NEAR(got.green(), expected.green(), tolerance) << at.x() << "," << at.y();
    EXPECT_NEAR(got.blue(), expected.blue(), tolerance) << at.x() << "," << at.y();
}

TEST(WindowsOnXvfbTest, AButtonPressedDraggedOutAndReleasedSendsNothingAndAClickSendsOnce) {
    QWidget window;
    window.resize(300, 200);
    QVButton2 button(QRect(50, 50, 120, 40), &window);
    button.setBackgroundColorForNormal(QColor(16, 109, 239));
    button.setBackgroundColorForPressed(QColor(11, 79, 174));
    button.updateAppearance();
    int actions = 0;
    QObject::connect(&button, &QVButton2::action, [&] { ++actions; });
    showActive(window);

    xdotool(window, "mousemove --window %w 110 70 mousedown 1");
    ASSERT_TRUE(uitest::waitUntil([&] { return button.mouseDown(); }));
    expectColor(screenshotShowing(window, QPoint(60, 55), QColor(11, 79, 174)), QPoint(60, 55), QColor(11, 79, 174));
    xdotool(window, "mousemove --window %w 250 150");
    ASSERT_TRUE(uitest::waitUntil([&] { return !button.mouseDown(); }));
    xdotool(window, "mousemove --window %w 110 70");
    settle();
    EXPECT_FALSE(button.mouseDown()) << "coming back does not restore the press";
    xdotool(window, "mouseup 1");
    settle();
    EXPECT_EQ(actions, 0);
    expectColor(screenshotShowing(window, QPoint(60, 55), QColor(16, 109, 239)), QPoint(60, 55), QColor(16, 109, 239));

    xdotool(window, "mousemove --window %w 110 70 click 1");
    ASSERT_TRUE(uitest::waitUntil([&] { return actions == 1; }));
    settle();
    EXPECT_EQ(actions, 1);
}

TEST(WindowsOnXvfbTest, TheLoadingOverlayTakesTypingAndClicksFromTheControlsBeneath) {
    QWidget window;
    window.resize(300, 200);
    auto* field = new QLineEdit(&window);
    field->setGeometry(10, 10, 200, 30);
    auto* button = new QPushButton("Connect", &window);
    button->setGeometry(10, 60, 100, 30);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    auto* loading = new QVLoading(QRect(0, 0, 300, 200), &window);
    showActive(window);
    field->setFocus();

    loading->show();
    loading->hide();
    loading->show();
    loading->progressIndicator()->startAnimation();
    xdotool(window, "type --delay 20 abc");
    xdotool(window, "mousemove --window %w 50 75 click 1");
    settle();
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(clicks, 0);

    // The same input with the overlay gone reaches the controls.
    loading->progressIndicator()->stopAnimation();
    loading->hide();
    xdotool(window, "mousemove --window %w 50 25 click 1 type --delay 20 abc");
    xdotool(window, "mousemove --window %w 50 75 click 1");
    ASSERT_TRUE(uitest::waitUntil([&] { return clicks == 1 && field->text() == "abc"; }))
        << field->text().toStdString() << " " << clicks;
}

TEST(WindowsOnXvfbTest, TheMessageBoxDrawsItsColoursAndAnswersRealKeys) {
    QVWindowController controller;
    QWidget& window = *controller.window();
    auto* dialog = new QVDialog2(QRect(QPoint(0, 0), QVWindowController::kMainWindowContentSize), &window);
    std::vector<std::string> ran;
    const auto showMessage = [&] {
        dialog->setIconType(1);
        dialog->setButtonCount(2);
        dialog->setOnOkClick([&](QVDialog2*) { ran.push_back("ok"); });
        dialog->setOnCancelClick([&](QVDialog2*) { ran.push_back("cancel"); });
        dialog->btnOk()->setTitle("OK");
        dialog->btnCancel()->setTitle("Cancel");
        dialog->setTextStringValue("Disconnect from the receiver?");
        dialog->updateLayout();
        dialog->show();
    };
    showMessage();
    showActive(window);

    // The backdrop: its colour at 196/255 over the window's grey.
    const auto over = [](int colour, int grey) { return (colour * 196 + grey * (255 - 196) + 127) / 255; };
    const QColor backdrop(over(4, 241), over(49, 241), over(76, 241));
    const QImage shot = screenshotShowing(window, QPoint(5, 5), backdrop, 2);
    expectColor(shot, QPoint(5, 5), backdrop, 2);
    const QPoint panel = dialog->box()->mapTo(&window, QPoint(4, 4));
    expectColor(shot, panel, QColor(4, 49, 76));
    const QPoint ok = dialog->btnOk()->mapTo(&window, QPoint(4, dialog->btnOk()->height() / 2));
    expectColor(shot, ok, QColor(16, 109, 239));

    for (const auto& [keys, expected] : {std::pair{"Return", "ok"}, std::pair{"ctrl+Return", "ok"},
                                         std::pair{"Escape", "cancel"}, std::pair{"ctrl+Escape", "cancel"}}) {
        ran.clear();
        if (!dialog->isVisible()) {
            showMessage();
        }
        xdotool(window, std::string("key ") + keys);
        ASSERT_TRUE(uitest::waitUntil([&] { return !ran.empty(); })) << keys;
        settle();
        EXPECT_EQ(ran, (std::vector<std::string>{expected})) << keys;
        EXPECT_FALSE(dialog->isVisible()) << keys;
    }
}

TEST(WindowsOnXvfbTest, TheMainWindowMovesWhenItsBackgroundIsDragged) {
    QVWindowController controller;
    QWidget& window = *controller.window();
    showActive(window);
    settle();
    const QPoint before = window.frameGeometry().topLeft();
    xdotool(window, "mousemove --window %w 200 300 mousedown 1");
    settle();
    xdotool(window, "mousemove_relative --sync 30 20");
    xdotool(window, "mousemove_relative --sync 30 20");
    settle();
    xdotool(window, "mouseup 1");
    ASSERT_TRUE(uitest::waitUntil([&] { return window.frameGeometry().topLeft() == before + QPoint(60, 40); }))
        << window.frameGeometry().topLeft().x() << "," << window.frameGeometry().topLeft().y();
    EXPECT_EQ(window.size(), QVWindowController::kMainWindowContentSize);
}

// A window placed over its owner opens centred on it, moved only as far as the screen asks, and names the owner
// to the window system.
TEST(WindowsOnXvfbTest, AWindowPlacedOverItsOwnerOpensCentredOnItOnTheScreenAndBelongsToIt) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Where the window's frame lies across: centred on the owner's, or against the screen's left or right edge.
    enum class Across { Centred, Left, Right };
    struct Case {
        const char* what;
        QPoint owner;
        Across across;
    };
    const Case cases[] = {
        {"room around the owner", {300, 100}, Across::Centred},
        {"owner in the top left corner", {0, 0}, Across::Left},
        {"owner in the bottom right corner", {screen.right() - 400, screen.bottom() - 340}, Across::Right},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget owner;
        owner.setFixedSize(400, 300);
        owner.move(c.owner);
        showActive(owner);
        QWidget window;
        window.setFixedSize(500, 200);
        kit::placeOver(window, &owner);
        window.show();
        ASSERT_TRUE(uitest::waitExposed(window));
        settle();
        EXPECT_EQ(window.windowType(), Qt::Dialog);
        const QRect frame = window.frameGeometry();
        const QRect ownerFrame = owner.frameGeometry();
        // Give or take the borders of a frame, which the window manager adds after the window has been placed.
        constexpr int kBorders = 4;
        EXPECT_NEAR(frame.center().y(), ownerFrame.center().y(), kBorders);
        switch (c.across) {
        case Across::Centred:
            EXPECT_NEAR(frame.center().x(), ownerFrame.center().x(), kBorders);
            break;
        case Across::Left:
            EXPECT_EQ(frame.left(), screen.left());
            break;
        case Across::Right:
            EXPECT_NEAR(frame.right(), screen.right(), kBorders);
            EXPECT_LE(frame.right(), screen.right());
            break;
        }
        const std::string named = ApplicationEnvironment::server()
                                      .run("xprop -id " + std::to_string(window.winId()) + " WM_TRANSIENT_FOR")
                                      .output;
        ASSERT_NE(named.find("# 0x"), std::string::npos) << named;
        EXPECT_EQ(std::stoul(named.substr(named.find("# ") + 2), nullptr, 16), owner.winId()) << named;
    }
}

} // namespace

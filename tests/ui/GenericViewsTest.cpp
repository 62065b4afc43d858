// The panels, the image view and the image button: their one-time look, which input they swallow, and the
// button's three looks and press tracking.

#include "tests/ui/UiTestApp.h"

#include "app/ui/kit/PlainLabel.h"
#include "app/ui/main/QVButton2.h"
#include "app/ui/main/QVImageView.h"
#include "app/ui/main/QVView.h"
#include "app/ui/main/QVView2.h"

#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>

#include <optional>

NIMBRA_OFFSCREEN_APPLICATION()

namespace {

// Counts the presses that reach it, so a test sees which ones a child let through.
class PressCounter : public QWidget {
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

TEST(GenericViewsTest, EachPanelStartsWithItsOwnLookAndSetsItsLayerUpOnce) {
    QVView view;
    QVView2 view2;
    QVImageView image;
    struct Case {
        kit::LayerView* view;
        QColor background;
        QColor border;
    };
    for (const Case& c : {Case{&view, Qt::white, Qt::black}, Case{&view2, Qt::white, Qt::transparent},
                          Case{&image, Qt::transparent, Qt::transparent}}) {
        EXPECT_EQ(c.view->backgroundColor(), c.background);
        EXPECT_EQ(c.view->borderColor(), c.border);
        EXPECT_EQ(c.view->borderWidth(), 0);
        EXPECT_EQ(c.view->cornerRadius(), 0);
        EXPECT_FALSE(c.view->initialied());
        EXPECT_FALSE(c.view->layer().present) << "made bare: no look before awakeFromNib";
    }
    EXPECT_TRUE(view.mouseDownCanMoveWindow());
    EXPECT_FALSE(view2.mouseDownCanMoveWindow());
    EXPECT_TRUE(image.mouseDownCanMoveWindow());
}

TEST(GenericViewsTest, APanelDrawsTheLookItHadAtSetUpAndIgnoresLaterChanges) {
    QVView bare;
    bare.resize(20, 20);
    bare.setBackgroundColor(QColor(10, 78, 112));
    EXPECT_EQ(uitest::grabImage(bare).pixelColor(10, 10).alpha(), 0) << "no layer yet";
    bare.awakeFromNib();
    EXPECT_EQ(uitest::grabImage(bare).pixelColor(10, 10), QColor(10, 78, 112));
    bare.setBackgroundColor(Qt::red);
    bare.awakeFromNib(); // once only
    EXPECT_EQ(uitest::grabImage(bare).pixelColor(10, 10), QColor(10, 78, 112));

    QVView framed(QRect(0, 0, 20, 20), nullptr);
    EXPECT_TRUE(framed.initialied());
    EXPECT_EQ(uitest::grabImage(framed).pixelColor(10, 10), QColor(Qt::white)) << "made with a frame: at once";

    QVView2 bordered;
    bordered.resize(20, 20);
    bordered.setBorderColor(Qt::blue);
    bordered.setBorderWidth(2);
    bordered.awakeFromNib();
    const QImage drawn = uitest::grabImage(bordered);
    EXPECT_EQ(drawn.pixelColor(0, 10), QColor(Qt::blue)) << "border inside the bounds";
    EXPECT_EQ(drawn.pixelColor(10, 10), QColor(Qt::white));
}

TEST(GenericViewsTest, QVViewAndQVImageViewSwallowInputWhileQVView2PassesItOn) {
    PressCounter parent;
    parent.resize(300, 100);
    QVView view(QRect(0, 0, 100, 100), &parent);
    QVView2 view2(QRect(100, 0, 100, 100), &parent);
    QVImageView image(QRect(200, 0, 100, 100), &parent);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent, uitest::kWindowWait));
    QTest::mouseClick(parent.windowHandle(), Qt::LeftButton, {}, QPoint(50, 50));
    QTest::mouseClick(parent.windowHandle(), Qt::LeftButton, {}, QPoint(250, 50));
    EXPECT_EQ(parent.presses, 0);
    QTest::mouseClick(parent.windowHandle(), Qt::LeftButton, {}, QPoint(150, 50));
    EXPECT_EQ(parent.presses, 1);
}

TEST(GenericViewsTest, AShortcutThatReachesQVImageViewIsClaimed) {
    QWidget window;
    QVImageView image(QRect(0, 0, 50, 50), &window);
    QWidget other(&window);
    other.setGeometry(50, 0, 50, 50);
    other.setFocusPolicy(Qt::StrongFocus);
    image.setFocusPolicy(Qt::StrongFocus);
    int activated = 0;
    QShortcut shortcut(QKeySequence(Qt::CTRL | Qt::Key_K), &window);
    QObject::connect(&shortcut, &QShortcut::activated, [&] { ++activated; });
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, uitest::kWindowWait));

    other.setFocus();
    QTest::keyClick(window.windowHandle(), Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(activated, 1) << "the shortcut works elsewhere in the window";
    image.setFocus();
    QTest::keyClick(window.windowHandle(), Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(activated, 1);
}

// Images of one colour, so the image a button shows can be read from its centre pixel.
QPixmap swatch(const QColor& color) {
    QPixmap pixmap(10, 10);
    pixmap.fill(color);
    return pixmap;
}

const QColor kNormalImage(200, 0, 0);
const QColor kPressedImage(0, 200, 0);
const QColor kDisabledImage(0, 0, 200);
const QColor kNormalBackground(16, 109, 239);
const QColor kPressedBackground(11, 79, 174);
const QColor kDisabledBackground(10, 78, 112);

TEST(QVButton2Test, EachStateShowsTheLookItsPropertiesGive) {
    struct Case {
        const char* name;
        bool normalImage, pressedImage, disabledImage;
        bool normalBackground, pressedBackground, disabledBackground;
        bool enabled, pressed;
        std::optional<QColor> image;      // centre pixel, before alpha; none: no image
        std::optional<QColor> background; // corner pixel, before alpha; none: no fill
        double alpha;
    };
    const Case cases[] = {
        {"normal", true, true, true, true, true, true, true, false, kNormalImage, kNormalBackground, 1.0},
        {"pressed", true, true, true, true, true, true, true, true, kPressedImage, kPressedBackground, 1.0},
        {"pressed without pressed looks", true, false, false, true, false, false, true, true, kNormalImage,
         kNormalBackground, 1.0},
        {"pressed with nothing set", false, false, false, false, false, false, true, true, std::nullopt, std::nullopt,
         1.0},
        {"disabled, normal image only", true, false, false, false, false, false, false, false, kNormalImage,
         std::nullopt, 0.5},
        {"disabled with a disabled image", true, false, true, true, false, false, false, false, kDisabledImage,
         kNormalBackground, 1.0},
        {"disabled with a disabled colour", true, false, false, true, false, true, false, false, kNormalImage,
         kDisabledBackground, 1.0},
        {"disabled, normal colour only", false, false, false, true, false, false, false, false, std::nullopt,
         kNormalBackground, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVButton2 button;
        button.resize(40, 40);
        if (c.normalImage)
            button.setImageForNormal(swatch(kNormalImage));
        if (c.pressedImage)
            button.setImageForPressed(swatch(kPressedImage));
        if (c.disabledImage)
            button.setImageForDisabled(swatch(kDisabledImage));
        if (c.normalBackground)
            button.setBackgroundColorForNormal(kNormalBackground);
        if (c.pressedBackground)
            button.setBackgroundColorForPressed(kPressedBackground);
        if (c.disabledBackground)
            button.setBackgroundColorForDisabled(kDisabledBackground);
        button.awakeFromNib();
        if (c.pressed) {
            QMouseEvent press(QEvent::MouseButtonPress, QPointF(20, 20), QPointF(20, 20), Qt::LeftButton,
                              Qt::LeftButton, {});
            QCoreApplication::sendEvent(&button, &press);
            ASSERT_TRUE(button.mouseDown());
        }
        button.setEnabled(c.enabled);
        EXPECT_DOUBLE_EQ(button.alphaValue(), c.alpha);

        const QImage drawn = uitest::grabImage(button);
        const int alpha = qRound(255 * c.alpha);
        const auto expectPixel = [&](int x, int y, const std::optional<QColor>& color) {
            const QColor got = drawn.pixelColor(x, y);
            if (!color) {
                EXPECT_EQ(got.alpha(), 0) << x << "," << y;
                return;
            }
            EXPECT_NEAR(got.alpha(), alpha, 1) << x << "," << y;
            // Colours come back un-premultiplied; at half alpha they may be one step off.
            EXPECT_NEAR(got.red(), color->red(), 2) << x << "," << y;
            EXPECT_NEAR(got.green(), color->green(), 2) << x << "," << y;
            EXPECT_NEAR(got.blue(), color->blue(), 2) << x << "," << y;
        };
        expectPixel(2, 2, c.background);
        expectPixel(20, 20, c.image ? c.image : c.background);
    }
}

TEST(QVButton2Test, TitleColoursFollowTheBackgroundRulesAndTheTitleIsPlainText) {
    QVButton2 button;
    button.setTitle("<b>x</b>");
    button.setTextColorForNormal(QColor(Qt::green));
    button.awakeFromNib();
    EXPECT_EQ(button.titleColor(), QColor(Qt::black)) << "no normal background: the title keeps its colour";
    button.setBackgroundColorForNormal(kNormalBackground);
    button.setBackgroundColorForDisabled(kDisabledBackground);
    button.setTextColorForDisabled(QColor(Qt::gray));
    button.updateAppearance();
    EXPECT_EQ(button.titleColor(), QColor(Qt::green));
    button.setEnabled(false);
    EXPECT_EQ(button.titleColor(), QColor(Qt::gray));
    EXPECT_EQ(button.title(), "<b>x</b>");
}

// Presses through the window, as the platform delivers them.
struct ButtonWindow {
    QWidget window;
    QVButton2* button = new QVButton2(QRect(20, 20, 60, 30), &window);
    int actions = 0;

    ButtonWindow() {
        window.resize(200, 100);
        button->setBackgroundColorForNormal(kNormalBackground);
        button->setBackgroundColorForPressed(kPressedBackground);
        button->updateAppearance();
        QObject::connect(button, &QVButton2::action, [this](QVButton2* sender) {
            EXPECT_EQ(sender, button);
            ++actions;
        });
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window, uitest::kWindowWait));
    }
    void press(QPoint at) { QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, at); }
    void move(QPoint to) { QTest::mouseMove(window.windowHandle(), to); }
    void release(QPoint at) { QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, at); }
};

TEST(QVButton2Test, AReleaseSendsTheActionOnlyWhenThePressBeganInsideAndNeverLeft) {
    const QPoint inside(50, 35);
    const QPoint outside(150, 80);
    ButtonWindow w;
    w.press(inside);
    EXPECT_TRUE(w.button->mouseDown());
    EXPECT_EQ(w.button->layer().backgroundColor, kPressedBackground);
    w.release(inside);
    EXPECT_EQ(w.actions, 1);
    EXPECT_FALSE(w.button->mouseDown());
    EXPECT_EQ(w.button->layer().backgroundColor, kNormalBackground);

    w.press(inside);
    w.move(outside);
    EXPECT_FALSE(w.button->mouseDown()) << "leaving cancels the press";
    w.move(inside);
    EXPECT_FALSE(w.button->mouseDown()) << "coming back does not restore it";
    w.release(inside);
    EXPECT_EQ(w.actions, 1);

    w.button->setEnabled(false);
    w.press(inside);
    EXPECT_FALSE(w.button->mouseDown());
    w.release(inside);
    EXPECT_EQ(w.actions, 1);
}

TEST(QVButton2Test, AButtonNobodyListensToTakesPressesQuietly) {
    QWidget window;
    QVButton2 button(QRect(0, 0, 40, 40), &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, uitest::kWindowWait));
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_FALSE(button.mouseDown());
}

TEST(PlainLabelTest, MarkupIsShownAsTheCharactersItIsMadeOf) {
    kit::PlainLabel label("<b>x</b>");
    label.adjustSize();
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    // Drawn as text, the tags take room: the inked width is that of all eight characters, not of one bold x.
    const QImage drawn = uitest::grabImage(label);
    int left = drawn.width();
    int right = -1;
    const QColor background = drawn.pixelColor(0, 0);
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            if (drawn.pixelColor(x, y) != background) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    const QFontMetrics metrics(label.font());
    ASSERT_GT(right, left);
    EXPECT_GT(right - left, 3 * metrics.horizontalAdvance("x"));
    EXPECT_NEAR(right - left, metrics.horizontalAdvance("<b>x</b>"), metrics.horizontalAdvance("x"));
}

} // namespace

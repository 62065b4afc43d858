// The window kit's stand-ins: the main queue on the Qt loop, modal runs, the controller factory, y-up frames,
// named images, window texts and notices handed to the GUI thread.

#include "tests/ui/UiTestApp.h"

#include "app/ui/kit/Frames.h"
#include "app/ui/kit/Images.h"
#include "app/ui/kit/MainQueueBinding.h"
#include "app/ui/kit/MainThreadNotices.h"
#include "app/ui/kit/Modal.h"
#include "app/ui/kit/Texts.h"
#include "app/ui/kit/WindowController.h"
#include "app/ui/kit/WindowFactory.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/LocalizedText.h"

#include <QTimer>

#include <atomic>
#include <thread>
#include <vector>

NIMBRA_OFFSCREEN_APPLICATION()

namespace {

using platform::dispatch::Queue;

TEST(MainQueueBindingTest, BlocksFromAnyThreadRunInOrderOnTheGuiThreadOnlyWhileBound) {
    std::vector<int> ran;
    std::atomic<bool> offGuiThread{false};
    Queue::main().async([&] { ran.push_back(0); }); // queued before the binding exists
    {
        kit::MainQueueBinding binding;
        std::thread poster([&] {
            for (int i = 1; i <= 3; ++i) {
                Queue::main().async([&, i] {
                    offGuiThread = offGuiThread || QThread::currentThread() != qApp->thread();
                    ran.push_back(i);
                });
            }
        });
        poster.join();
        ASSERT_TRUE(uitest::waitUntil([&] { return ran.size() == 4; }));
        EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3}));
        EXPECT_FALSE(offGuiThread);

        // A block queued by a block runs on a later turn of the loop, not lost.
        Queue::main().async([&] { Queue::main().async([&] { ran.push_back(5); }); });
        ASSERT_TRUE(uitest::waitUntil([&] { return ran.size() == 5; }));
    }
    Queue::main().async([&] { ran.push_back(6); });
    QTest::qWait(50);
    EXPECT_EQ(ran.size(), 5u) << "no binding, no drain";
    platform::dispatch::drainMainQueue();
    EXPECT_EQ(ran.back(), 6);
}

TEST(ModalTest, StopIsQueuedSoTheStoppingHandlerFinishesFirst) {
    QWidget window;
    std::vector<std::string> order;
    QTimer::singleShot(0, &window, [&] {
        EXPECT_TRUE(kit::Modal::isRunning());
        kit::Modal::stop(7);
        order.push_back("handler went on after stop");
    });
    const int response = kit::Modal::run(&window);
    order.push_back("run returned");
    EXPECT_EQ(response, 7);
    EXPECT_EQ(order, (std::vector<std::string>{"handler went on after stop", "run returned"}));
    EXPECT_FALSE(kit::Modal::isRunning());
    EXPECT_TRUE(window.isVisible()) << "the opener closes the window";
    kit::Modal::stop(); // no run: nothing
}

TEST(ModalTest, StopEndsTheInnermostRunAndAWindowThatGoesAwayEndsItsOwn) {
    QWidget outer;
    auto* inner = new QWidget();
    int innerResponse = -1;
    QTimer::singleShot(0, &outer, [&] {
        QTimer::singleShot(0, inner, [&] { kit::Modal::stop(2); });
        innerResponse = kit::Modal::run(inner);
        // The inner window is destroyed during the next run; that run ends with 0.
        auto* doomed = new QWidget();
        QTimer::singleShot(0, doomed, [doomed] { delete doomed; });
        EXPECT_EQ(kit::Modal::run(doomed), 0);
        kit::Modal::stop(1);
    });
    EXPECT_EQ(kit::Modal::run(&outer), 1);
    EXPECT_EQ(innerResponse, 2);
    delete inner;
}

class Sample : public QObject {
    Q_OBJECT
};

TEST(WindowFactoryTest, MakesAFreshControllerByIdentifierAndNoneForAnUnknownOneOrAnotherKind) {
    kit::WindowFactory::add("SampleWindowController", [] { return std::make_unique<kit::WindowController>(); });
    kit::WindowFactory::add("Sample", [] { return std::make_unique<Sample>(); });
    auto first = kit::WindowFactory::make<kit::WindowController>("SampleWindowController");
    auto second = kit::WindowFactory::make<kit::WindowController>("SampleWindowController");
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(kit::WindowFactory::make("NoSuchWindowController"), nullptr);
    EXPECT_EQ(kit::WindowFactory::make<kit::WindowController>("Sample"), nullptr);
    EXPECT_NE(kit::WindowFactory::make<Sample>("Sample"), nullptr);
}

TEST(FramesTest, YUpFramesBecomeQtRectanglesAndBack) {
    struct Case {
        platform::Rect frame;
        double container;
        QRect qt;
    };
    const Case cases[] = {
        {{{0, 0}, {50, 20}}, 100, QRect(0, 80, 50, 20)},    // bottom edge
        {{{10, 80}, {50, 20}}, 100, QRect(10, 0, 50, 20)},  // top edge
        {{{25, 25}, {50, 50}}, 100, QRect(25, 25, 50, 50)}, // centred: the same either way
        {{{0, 10.5}, {10, 20}}, 100, QRect(0, 70, 10, 20)}, // halves round edges, keeping the height
        {{{0, 0}, {10, 10}}, 0, QRect(0, -10, 10, 10)},     // an empty container
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kit::toQt(c.frame, c.container), c.qt) << c.frame.origin.y;
    }
    EXPECT_EQ(kit::fromQt(QRectF(10, 0, 50, 20), 100), (platform::Rect{{10, 80}, {50, 20}}));

    QWidget parent;
    parent.resize(200, 100);
    QWidget child(&parent);
    kit::setFrame(child, {{5, 10}, {30, 20}});
    EXPECT_EQ(child.geometry(), QRect(5, 70, 30, 20));
    EXPECT_EQ(kit::frame(child), (platform::Rect{{5, 10}, {30, 20}}));
}

TEST(ImagesTest, NamedImagesAndTheirPressedAndDisabledFormsComeFromTheResources) {
    EXPECT_EQ(kit::namedImage("IconError2").size(), QSize(48, 48));
    const kit::ButtonImages connect = kit::namedButtonImages("BtnConnect");
    ASSERT_FALSE(connect.normal.isNull() || connect.pressed.isNull() || connect.disabled.isNull());
    // Three drawings, not one loaded three times.
    const QImage normal = connect.normal.toImage();
    EXPECT_NE(normal, connect.pressed.toImage());
    EXPECT_NE(normal, connect.disabled.toImage());
    EXPECT_TRUE(kit::namedImage("NoSuchImage").isNull());
    EXPECT_TRUE(kit::namedImage("").isNull());
    const kit::ButtonImages partial = kit::namedButtonImages("IconOk2");
    EXPECT_FALSE(partial.normal.isNull());
    EXPECT_TRUE(partial.pressed.isNull() && partial.disabled.isNull());
}

TEST(TextsTest, TheResourceTableIsTheProcessTableAndAMissingKeyShowsItself) {
    platform::LocalizedText::install({});
    EXPECT_EQ(kit::text("CANCEL"), "CANCEL");
    kit::installWindowTexts();
    EXPECT_EQ(kit::text("CANCEL"), "Cancel");
    // The application core reads the same table.
    EXPECT_EQ(platform::LocalizedText::lookup("CANCEL"), "Cancel");
    EXPECT_EQ(kit::text("NO_SUCH_KEY"), "NO_SUCH_KEY");
}

TEST(MainThreadNoticesTest, AHandlerGetsACopyOnTheGuiThreadAndNothingOnceItsWindowObjectIsGone) {
    kit::MainQueueBinding binding;
    platform::NotificationCenter center;
    auto observer = std::make_unique<QObject>();
    std::vector<std::string> seen;
    bool onGuiThread = true;
    kit::observeOnMainThread(
        observer.get(), "DeviceListChanged",
        [&](const platform::Notification& notice) {
            onGuiThread = onGuiThread && QThread::currentThread() == qApp->thread();
            seen.push_back(*notice.userInfo.getString("UID"));
        },
        center);
    std::thread([&] {
        platform::Dictionary payload{{"UID", platform::Value(std::string("receiver-1"))}};
        center.post("DeviceListChanged", payload);
        payload.set("UID", platform::Value(std::string("changed after posting")));
    }).join();
    ASSERT_TRUE(uitest::waitUntil([&] { return seen.size() == 1; }));
    EXPECT_EQ(seen[0], "receiver-1");
    EXPECT_TRUE(onGuiThread);

    // Posted, then the window object goes before the GUI thread gets to it.
    std::thread([&] { center.post("DeviceListChanged", {{"UID", platform::Value(std::string("late"))}}); }).join();
    observer.reset();
    QTest::qWait(50);
    center.post("DeviceListChanged", {{"UID", platform::Value(std::string("after"))}});
    QTest::qWait(50);
    EXPECT_EQ(seen.size(), 1u);
}

} // namespace

#include "KitTest.moc"

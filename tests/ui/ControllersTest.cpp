// View and window controllers: when their views and windows are made, the appearance steps, and segues.

#include "tests/ui/UiTestApp.h"

#include "app/ui/kit/ViewController.h"
#include "app/ui/kit/WindowController.h"
#include "app/ui/main/QVWindow.h"
#include "app/ui/main/QVWindowController.h"

#include <QPointer>

#include <string>
#include <vector>

NIMBRA_OFFSCREEN_APPLICATION()

namespace {

class RecordingViewController : public kit::ViewController {
public:
    std::vector<std::string> steps;

protected:
    void viewDidLoad() override { steps.push_back("didLoad"); }
    void viewWillAppear() override { steps.push_back("willAppear"); }
    void viewDidAppear() override { steps.push_back("didAppear"); }
    void viewWillDisappear() override { steps.push_back("willDisappear"); }
    void viewDidDisappear() override { steps.push_back("didDisappear"); }
};

TEST(ViewControllerTest, LoadsOnceAndAppearsAndDisappearsWithItsWindow) {
    kit::WindowController controller;
    auto content = std::make_unique<RecordingViewController>();
    RecordingViewController* recorder = content.get();
    EXPECT_FALSE(recorder->isViewLoaded());
    controller.setContentViewController(std::move(content));
    ASSERT_TRUE(recorder->isViewLoaded());
    EXPECT_EQ(recorder->view(), recorder->view());
    EXPECT_EQ(recorder->view()->window(), controller.window()) << "the content fills the window";

    controller.showWindow();
    EXPECT_EQ(recorder->steps, (std::vector<std::string>{"didLoad", "willAppear"})) << "did comes a turn later";
    ASSERT_TRUE(uitest::waitUntil([&] { return recorder->steps.size() == 3; }));
    controller.window()->hide();
    controller.showWindow();
    ASSERT_TRUE(uitest::waitUntil([&] { return recorder->steps.size() == 6; }));
    EXPECT_EQ(recorder->steps, (std::vector<std::string>{"didLoad", "willAppear", "didAppear", "willDisappear",
                                                         "didDisappear", "willAppear"}));
    ASSERT_TRUE(uitest::waitUntil([&] { return recorder->steps.size() == 7; }));
    EXPECT_EQ(recorder->steps.back(), "didAppear");
}

TEST(ViewControllerTest, AViewWithoutAParentDiesWithItsController) {
    QPointer<QWidget> view;
    {
        RecordingViewController controller;
        view = controller.view();
    }
    EXPECT_TRUE(view.isNull());
}

class CountingWindowController : public kit::WindowController {
public:
    int loads = 0;
    std::vector<std::string> steps;

    bool shouldPerformSegue(const QString& identifier, QObject* sender) override {
        steps.push_back("should " + identifier.toStdString());
        return kit::WindowController::shouldPerformSegue(identifier, sender);
    }
    void prepareForSegue(const QString& identifier, QObject*) override {
        steps.push_back("prepare " + identifier.toStdString());
    }

protected:
    void windowDidLoad() override { ++loads; }
};

TEST(WindowControllerTest, MakesItsWindowOnFirstUseAndRunsOnlySeguesItKnows) {
    CountingWindowController controller;
    EXPECT_FALSE(controller.isWindowLoaded());
    QWidget* window = controller.window();
    EXPECT_EQ(controller.window(), window);
    EXPECT_EQ(controller.loads, 1);

    QObject* seenSender = nullptr;
    controller.addSegue("ShowSettings", [&](QObject* sender) {
        seenSender = sender;
        controller.steps.push_back("segue");
    });
    controller.performSegue("ShowSettings", &controller);
    controller.performSegue("Unknown", nullptr);
    EXPECT_EQ(controller.steps,
              (std::vector<std::string>{"should ShowSettings", "prepare ShowSettings", "segue", "should Unknown"}));
    EXPECT_EQ(seenSender, &controller);
}

TEST(QVWindowControllerTest, GivesItsLoadedWindowTheNormalLevelAndTheGreyBackgroundAndAllowsEverySegue) {
    QVWindowController controller;
    auto* window = qobject_cast<QVWindow*>(controller.window());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->backgroundColor(), QColor(241, 241, 241));
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(uitest::grabImage(*window).pixelColor(5, 5), QColor(241, 241, 241));

    // The base knows no segue of that name and would refuse.
    EXPECT_FALSE(controller.kit::WindowController::shouldPerformSegue("NoSuchSegue", nullptr));
    EXPECT_TRUE(controller.shouldPerformSegue("NoSuchSegue", nullptr));

    // Made with a window, the controller adopts it as it is.
    QVWindowController adopting(std::make_unique<QVWindow>(QSize(100, 100)));
    EXPECT_EQ(qobject_cast<QVWindow*>(adopting.window())->backgroundColor(), QColor(Qt::transparent));
}

} // namespace

// test-labels: gui
// Pointer input through the X test extension on a private Xvfb, read back by xdotool and xinput as any other X
// client would see it.
#include "platform/events/XTestPointerInjector.h"
#include "tests/support/PointerWatch.h"
#include "tests/support/XServer.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using Event = platform::PointerInjector::Event;
using Button = platform::PointerInjector::Button;
using Wheel = platform::PointerInjector::Wheel;
using Lines = std::vector<std::string>;

class XTestPointerInjectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        testsupport::XServer::Options options;
        options.width = 640;
        options.height = 480;
        server = testsupport::XServer::start(options, error);
        ASSERT_NE(server, nullptr) << error;
        injector = platform::XTestPointerInjector::open(server->display());
        ASSERT_NE(injector, nullptr);
        watch = std::make_unique<testsupport::PointerWatch>(*server);
        ASSERT_TRUE(watch->ready()) << watch->log();
    }

    std::unique_ptr<testsupport::XServer> server;
    std::unique_ptr<platform::XTestPointerInjector> injector;
    std::unique_ptr<testsupport::PointerWatch> watch;
};

TEST_F(XTestPointerInjectorTest, MovesPressesAndTurnsTheWheelInOrder) {
    const size_t mark = watch->lines().size();
    ASSERT_TRUE(
        injector->post({Event::moveTo({200, 150}), Event::press(Button::Left), Event::release(Button::Left),
                        Event::press(Button::Right), Event::release(Button::Right), Event::press(Button::Middle),
                        Event::release(Button::Middle), Event::wheelClick(Wheel::Up), Event::wheelClick(Wheel::Down),
                        Event::moveTo({300.4, 99.6})}));
    ASSERT_TRUE(watch->waitFor("move 300 100", mark)) << testing::PrintToString(watch->lines(mark));
    EXPECT_EQ(watch->lines(mark), (Lines{"move 200 150", "press 1", "release 1", "press 3", "release 3", "press 2",
                                         "release 2", "press 4", "release 4", "press 5", "release 5", "move 300 100"}));
    EXPECT_EQ(watch->position(), "300 100");
}

TEST_F(XTestPointerInjectorTest, AHeldButtonStaysDownUntilReleased) {
    ASSERT_TRUE(injector->post({Event::moveTo({20, 30}), Event::press(Button::Left)}));
    EXPECT_TRUE(testsupport::eventually([&] { return watch->buttonsDown() == Lines{"1"}; }, std::chrono::seconds(10)));
    ASSERT_TRUE(injector->post({Event::moveTo({40, 60})}));
    ASSERT_TRUE(watch->waitFor("move 40 60"));
    EXPECT_EQ(watch->buttonsDown(), Lines{"1"});
    ASSERT_TRUE(injector->post({Event::release(Button::Left)}));
    EXPECT_TRUE(testsupport::eventually([&] { return watch->buttonsDown().empty(); }, std::chrono::seconds(10)));
}

// Positions beyond what the protocol carries go to the nearest edge instead of wrapping round.
TEST_F(XTestPointerInjectorTest, FarPositionsStopAtTheScreenEdge) {
    ASSERT_TRUE(injector->post({Event::moveTo({-70000, 1e9})}));
    EXPECT_TRUE(testsupport::eventually([&] { return watch->position() == "0 479"; }, std::chrono::seconds(10)))
        << watch->position();
}

TEST(XTestPointerInjectorOpenTest, NoServerNoInjector) {
    std::string display = ":4093";
    while (std::filesystem::exists("/tmp/.X11-unix/X" + display.substr(1))) {
        display = ":" + std::to_string(std::stoi(display.substr(1)) + 1);
    }
    EXPECT_EQ(platform::XTestPointerInjector::open(display), nullptr);
}

} // namespace

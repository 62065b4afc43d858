// Remote input replay: sequences of a receiver's mouse and touch records against the exact pointer events they post,
// on a 1024 x 768 main display, so record fractions n/1024 and 3n/768 land on whole display points.

#include "app/core/RemoteInputReplay.h"
#include "tests/core/RecordingPointerInjector.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace {

using coretest::RecordingPointerInjector;
using Lines = std::vector<std::string>;
using Record = std::variant<PLX::HIDMouseEvent, PLX::HIDTouchEvent>;

constexpr uint32_t kMove = PLX::kHIDMouseMove;
constexpr uint32_t kLeftDown = PLX::kHIDMouseLeftDown;
constexpr uint32_t kLeftUp = PLX::kHIDMouseLeftUp;
constexpr uint32_t kRightDown = PLX::kHIDMouseRightDown;
constexpr uint32_t kRightUp = PLX::kHIDMouseRightUp;
constexpr uint32_t kMiddleDown = PLX::kHIDMouseOtherDown;
constexpr uint32_t kMiddleUp = PLX::kHIDMouseOtherUp;
constexpr int32_t kBegan = 0;
constexpr int32_t kEnded = 1;
constexpr int32_t kMoved = 2;

const platform::Rect kDisplay{{0, 0}, {1024, 768}};

// A record at display point (x, y).
Record mouse(uint64_t timestamp, uint32_t flags, double x, double y) {
    PLX::HIDMouseEvent event;
    event.timestamp = timestamp;
    event.flags = flags;
    event.x = static_cast<float>(x / 1024);
    event.y = static_cast<float>(y / 768);
    return event;
}

Record touch(uint64_t timestamp, uint8_t count, int32_t state, double x, double y) {
    PLX::HIDTouchEvent event;
    event.timestamp = timestamp;
    event.count = count;
    for (int i = 0; i < count && i < PLX::kHIDMaxTouchPoints; ++i) {
        // Only the first point counts; the others are placed elsewhere to show it.
        event.points[i] = PLX::HIDTouchPoint{static_cast<uint8_t>(i), 0, i == 0 ? state : kBegan,
                                             static_cast<float>((x + 100 * i) / 1024), static_cast<float>(y / 768)};
    }
    return event;
}

void feed(RemoteInputReplay& replay, const std::vector<Record>& records) {
    for (const Record& record : records) {
        if (const auto* m = std::get_if<PLX::HIDMouseEvent>(&record)) {
            replay.clientMouseEvent(*m);
        } else {
            replay.clientTouchEvent(std::get<PLX::HIDTouchEvent>(record));
        }
    }
}

struct Case {
    const char* name;
    std::vector<Record> records;
    Lines posted;
};

void expectCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        RecordingPointerInjector injector;
        RemoteInputReplay replay(injector, kDisplay);
        feed(replay, c.records);
        EXPECT_EQ(injector.lines(), c.posted) << c.name;
    }
}

// The events of one mouse click at (x, y): each record puts the pointer where it happens.
Lines click(const std::string& at) {
    return {"move " + at, "press left", "move " + at, "release left"};
}

Lines operator+(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(RemoteInputReplayTest, MouseRecordsPressMoveAndReleaseOneButtonAtATime) {
    expectCases({
        {"left click", {mouse(0, kLeftDown, 300, 150), mouse(80, kLeftUp, 300, 150)}, click("300 150")},
        {"right press while the left is held: ignored, and so is its release",
         {mouse(0, kLeftDown, 300, 150), mouse(20, kRightDown, 400, 300), mouse(40, kRightUp, 400, 300),
          mouse(60, kLeftUp, 310, 150)},
         {"move 300 150", "press left", "move 310 150", "release left"}},
        {"a move while the right button is held drags with it",
         {mouse(0, kRightDown, 100, 120), mouse(10, kMove, 200, 240), mouse(20, kRightUp, 200, 240)},
         {"move 100 120", "press right", "move 200 240", "move 200 240", "release right"}},
        {"middle press, drag and release",
         {mouse(0, kMiddleDown, 10, 30), mouse(10, kMove, 20, 60), mouse(20, kMiddleUp, 30, 90)},
         {"move 10 30", "press middle", "move 20 60", "move 30 90", "release middle"}},
        {"moves without a press", {mouse(0, kMove, 0, 0), mouse(10, kMove, 512, 384)}, {"move 0 0", "move 512 384"}},
        {"press and move in one record move once",
         {mouse(0, kLeftDown | kMove, 64, 96), mouse(10, kMove | kLeftUp, 128, 192)},
         {"move 64 96", "press left", "move 128 192", "release left"}},
        {"release of a button not pressed", {mouse(0, kLeftUp, 1, 3), mouse(5, kRightUp, 1, 3)}, {}},
    });
}

// The window system counts clicks from their time and place, so a double click needs exactly the two clicks the
// records give: nothing is added however quick the second one is.
TEST(RemoteInputReplayTest, DoubleClicksPostNoClicksBeyondTheRecordedOnes) {
    const std::string at = "512 384";
    expectCases({
        {"second release 150 ms after the first",
         {mouse(0, kLeftDown, 512, 384), mouse(100, kLeftUp, 512, 384), mouse(150, kLeftDown, 512, 384),
          mouse(250, kLeftUp, 512, 384)},
         click(at) + click(at)},
        {"second release 300 ms after the first, then a third quick click",
         {mouse(0, kLeftDown, 512, 384), mouse(100, kLeftUp, 512, 384), mouse(300, kLeftDown, 512, 384),
          mouse(400, kLeftUp, 512, 384), mouse(450, kLeftDown, 512, 384), mouse(500, kLeftUp, 512, 384)},
         click(at) + click(at) + click(at)},
        {"right double click",
         {mouse(0, kRightDown, 512, 384), mouse(50, kRightUp, 512, 384), mouse(100, kRightDown, 512, 384),
          mouse(150, kRightUp, 512, 384)},
         {"move 512 384", "press right", "move 512 384", "release right", "move 512 384", "press right", "move 512 384",
          "release right"}},
    });
}

TEST(RemoteInputReplayTest, OneFingerTapsClickAndMovesOfFivePointsDrag) {
    const Lines tap = {"move 512 384", "move 512 384", "press left", "release left"};
    expectCases({
        {"a tap jumps to the finger and clicks where it lifts",
         {touch(0, 1, kBegan, 512, 384), touch(90, 1, kEnded, 512, 384)},
         tap},
        {"second tap 200 ms after the first: the second click of a double click",
         {touch(0, 1, kBegan, 512, 384), touch(60, 1, kEnded, 512, 384), touch(150, 1, kBegan, 512, 384),
          touch(260, 1, kEnded, 512, 384)},
         tap + tap},
        {"second tap 300 ms after the first: a click all the same",
         {touch(0, 1, kBegan, 512, 384), touch(60, 1, kEnded, 512, 384), touch(250, 1, kBegan, 512, 384),
          touch(360, 1, kEnded, 512, 384)},
         tap + tap},
        {"moved 4.9 points: a click where it lifts",
         {touch(0, 1, kBegan, 512, 384), touch(30, 1, kMoved, 516.9, 384), touch(60, 1, kEnded, 516.9, 384)},
         {"move 512 384", "move 516.9 384", "press left", "release left"}},
        {"moved 5.0 points: press where it began, drag, release where it lifts",
         {touch(0, 1, kBegan, 512, 384), touch(30, 1, kMoved, 517, 384), touch(60, 1, kEnded, 517, 384)},
         {"move 512 384", "move 512 384", "press left", "move 517 384", "move 517 384", "release left"}},
        {"a purely horizontal drag stops following until both coordinates change",
         {touch(0, 1, kBegan, 512, 384), touch(10, 1, kMoved, 517, 384), touch(20, 1, kMoved, 530, 384),
          touch(30, 1, kMoved, 540, 384), touch(40, 1, kMoved, 550, 390), touch(50, 1, kEnded, 550, 390)},
         {"move 512 384", "move 512 384", "press left", "move 517 384", "move 550 390", "move 550 390",
          "release left"}},
        {"a second finger during a drag releases the button where it is",
         {touch(0, 1, kBegan, 100, 96), touch(10, 1, kMoved, 120, 96), touch(20, 2, kMoved, 130, 99),
          touch(40, 2, kEnded, 130, 99)},
         {"move 100 96", "move 100 96", "press left", "move 120 96", "move 130 99", "release left", "move 130 99",
          "press right", "release right"}},
        {"a second touch while one is in progress is ignored",
         {touch(0, 1, kBegan, 10, 30), touch(5, 1, kBegan, 500, 300), touch(10, 1, kEnded, 10, 30)},
         {"move 10 30", "move 10 30", "press left", "release left"}},
    });
}

TEST(RemoteInputReplayTest, TwoFingerTapsRightClickAndMovesScroll) {
    const Lines rightClick = {"move 512 384", "press right", "release right"};
    expectCases({
        {"lifted after 999 ms", {touch(1000, 2, kBegan, 512, 384), touch(1999, 2, kEnded, 512, 384)}, rightClick},
        {"lifted after 1000 ms", {touch(1000, 2, kBegan, 512, 384), touch(2000, 2, kEnded, 512, 384)}, {}},
        {"lifted 5 points away", {touch(1000, 2, kBegan, 512, 384), touch(1100, 2, kEnded, 517, 384)}, {}},
        {"a one-finger touch becoming two fingers taps from there",
         {touch(0, 1, kBegan, 500, 300), touch(10, 2, kBegan, 512, 384), touch(20, 2, kEnded, 512, 384)},
         Lines{"move 500 300"} + rightClick},
        {"moving down 3 points every 20 ms: one wheel click up each",
         {touch(1000, 2, kBegan, 512, 300), touch(1020, 2, kMoved, 512, 303), touch(1040, 2, kMoved, 512, 306),
          touch(1060, 2, kMoved, 512, 309), touch(1080, 2, kEnded, 512, 309)},
         {"wheel up", "wheel up", "wheel up"}},
        {"moving up 3 points every 20 ms: wheel down",
         {touch(1000, 2, kBegan, 512, 300), touch(1020, 2, kMoved, 512, 297), touch(1040, 2, kMoved, 512, 294)},
         {"wheel down", "wheel down"}},
        {"1 point a record never scrolls",
         {touch(1000, 2, kBegan, 512, 300), touch(1020, 2, kMoved, 512, 301), touch(1040, 2, kMoved, 512, 302),
          touch(1060, 2, kMoved, 512, 303)},
         {}},
        {"records 5 ms apart: only those 11 ms after the last acted-on one count",
         {touch(1000, 2, kBegan, 512, 300), touch(1005, 2, kMoved, 512, 303), touch(1010, 2, kMoved, 512, 306),
          touch(1015, 2, kMoved, 512, 309), touch(1020, 2, kMoved, 512, 312)},
         {"wheel up", "wheel up"}},
        {"a new two-finger touch scrolls from where it began, not from where the last one ended",
         {touch(1000, 2, kBegan, 512, 600), touch(1020, 2, kMoved, 512, 609), touch(1040, 2, kEnded, 512, 609),
          touch(2000, 2, kBegan, 512, 300), touch(2020, 2, kMoved, 512, 303)},
         {"wheel up", "wheel up"}},
    });
}

TEST(RemoteInputReplayTest, RecordsItCannotUseChangeNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    PLX::HIDMouseEvent nanPress = std::get<PLX::HIDMouseEvent>(mouse(0, kLeftDown, 0, 0));
    nanPress.x = nan;
    PLX::HIDMouseEvent infiniteMove = std::get<PLX::HIDMouseEvent>(mouse(0, kMove, 0, 0));
    infiniteMove.y = -infinity;
    PLX::HIDTouchEvent nanTouch = std::get<PLX::HIDTouchEvent>(touch(0, 1, kBegan, 0, 0));
    nanTouch.points[0].y = nan;
    expectCases({
        {"no points or three points",
         {touch(0, 0, kBegan, 512, 384), touch(0, 3, kBegan, 512, 384), touch(10, 3, kEnded, 512, 384)},
         {}},
        {"point states 3 and 4", {touch(0, 1, 3, 512, 384), touch(0, 1, 4, 512, 384)}, {}},
        {"moves and ends without a touch", {touch(0, 1, kMoved, 512, 384), touch(10, 2, kEnded, 512, 384)}, {}},
        {"coordinates that are no numbers", {nanPress, infiniteMove, nanTouch, mouse(10, kLeftUp, 8, 6)}, {}},
        {"a dropped record leaves the press in progress alone",
         {mouse(0, kLeftDown, 8, 6), nanPress, mouse(10, kLeftUp, 8, 6)},
         click("8 6")},
    });
}

TEST(RemoteInputReplayTest, PositionsStayOnTheMainDisplayAndCountFromItsCorner) {
    RecordingPointerInjector injector;
    RemoteInputReplay replay(injector, platform::Rect{{1920, 200}, {1024, 768}});
    feed(replay, {mouse(0, kMove, 512, 384), mouse(1, kMove, 1024 * 7, -768.0 * 3), mouse(2, kMove, -5, 768),
                  touch(3, 1, kBegan, 1024, 768 * 1.5)});
    EXPECT_EQ(injector.lines(), (Lines{"move 2432 584", "move 2943 200", "move 1920 967", "move 2943 967"}));

    replay.setDisplay(platform::Rect{{0, 0}, {0, 0}});
    feed(replay, {mouse(4, kMove, 10, 10), touch(5, 1, kEnded, 10, 10)});
    EXPECT_EQ(injector.lines().size(), 4u);
}

TEST(RemoteInputReplayTest, ResetReleasesWhatIsHeldAndStartsAfresh) {
    struct ResetCase {
        const char* name;
        std::vector<Record> before;
        Lines released;
        std::vector<Record> after;
        Lines afterPosted;
    };
    const ResetCase cases[] = {
        {"left held by the mouse", {mouse(0, kLeftDown, 8, 6)}, {"release left"}, {mouse(10, kLeftUp, 8, 6)}, {}},
        {"right held by the mouse",
         {mouse(0, kRightDown, 8, 6)},
         {"release right"},
         {mouse(10, kLeftDown, 16, 12)},
         {"move 16 12", "press left"}},
        {"left held by a one-finger drag",
         {touch(0, 1, kBegan, 100, 96), touch(10, 1, kMoved, 110, 99)},
         {"release left"},
         {touch(20, 1, kEnded, 110, 99)},
         {}},
        {"nothing held", {mouse(0, kMove, 8, 6)}, {}, {touch(10, 1, kBegan, 16, 12)}, {"move 16 12"}},
    };
    for (const ResetCase& c : cases) {
        RecordingPointerInjector injector;
        RemoteInputReplay replay(injector, kDisplay);
        feed(replay, c.before);
        const size_t before = injector.lines().size();
        replay.reset();
        Lines posted = injector.lines();
        EXPECT_EQ(Lines(posted.begin() + static_cast<long>(before), posted.end()), c.released) << c.name;
        EXPECT_TRUE(injector.held().empty()) << c.name;
        const size_t afterReset = posted.size();
        feed(replay, c.after);
        posted = injector.lines();
        EXPECT_EQ(Lines(posted.begin() + static_cast<long>(afterReset), posted.end()), c.afterPosted) << c.name;
    }
}

// The HID read thread and the thread that ends the session meet in one replay: whatever order they land in, the
// reset that comes last leaves no button down.
TEST(RemoteInputReplayTest, AResetFromAnotherThreadLeavesNoButtonDown) {
    RecordingPointerInjector injector;
    RemoteInputReplay replay(injector, kDisplay);
    std::atomic<bool> done{false};
    std::thread reader([&] {
        for (uint64_t t = 0; t < 2000; t += 4) {
            feed(replay, {mouse(t, kLeftDown, 100, 99), mouse(t + 1, kMove, 200, 198), mouse(t + 2, kLeftUp, 300, 297),
                          touch(t + 3, 1, t % 8 == 0 ? kBegan : kMoved, 400, 300 + static_cast<double>(t % 24))});
        }
        done = true;
    });
    while (!done.load()) {
        replay.reset();
        std::this_thread::yield();
    }
    reader.join();
    replay.reset();
    EXPECT_TRUE(injector.held().empty());
}

} // namespace

// test-labels: gui
// The window service against the X tools' own view of the same windows (wmctrl, xwininfo, xprop, xdotool, import),
// on a private Xvfb with and without the openbox window manager. The windows come from test_window, which sets
// class, name, process, icon, geometry and fill as each test chooses.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/codec/PngEncoder.h"
#include "platform/graphics/WindowImageSource.h"
#include "platform/graphics/WindowService.h"
#include "tests/support/TestWindowProcess.h"
#include "tests/support/WindowManagerFixture.h"

using platform::Rect;
using platform::WindowDescription;
using platform::WindowService;
using platform::WindowType;
using platform::codec::PixelBuffer;
using testsupport::TestWindowProcess;

namespace {

// How many pixels differ from the pattern; the first one found goes to `where`.
int patternMismatches(const PixelBuffer& picture, std::string& where) {
    int mismatches = 0;
    for (int32_t y = 0; y < picture.height(); ++y) {
        for (int32_t x = 0; x < picture.width(); ++x) {
            if (!testsupport::showsWindowPatternAt(picture, x, y) && mismatches++ == 0) {
                where = std::to_string(x) + "," + std::to_string(y);
            }
        }
    }
    return mismatches;
}

std::pair<int32_t, int32_t> sizeOf(const PixelBuffer& picture) {
    return {picture.width(), picture.height()};
}

std::vector<uint32_t> numbersOf(const std::vector<WindowDescription>& windows) {
    std::vector<uint32_t> numbers;
    for (const WindowDescription& window : windows) {
        numbers.push_back(window.number);
    }
    return numbers;
}

// Keeps the numbers that are among `ours`, in their order.
std::vector<uint32_t> onlyOurs(const std::vector<uint32_t>& numbers, const std::vector<uint32_t>& ours) {
    std::vector<uint32_t> kept;
    for (uint32_t number : numbers) {
        if (std::find(ours.begin(), ours.end(), number) != ours.end()) {
            kept.push_back(number);
        }
    }
    return kept;
}

class WindowServiceTest : public testsupport::WindowManagerFixture<800, 600> {
protected:
    // The X screen's top-level windows as `xwininfo -root -tree` lists them (front to back), each client window
    // replaced by the top-level window that holds it: its window manager frame, or itself.
    std::vector<uint32_t> xwininfoFrontToBack(const std::vector<uint32_t>& clients) {
        const std::string tree = x->run("xwininfo -root -tree").output;
        std::map<uint32_t, size_t> positionOfTop;
        std::map<uint32_t, uint32_t> topOf;
        const std::regex line(R"(^( +)(0x[0-9a-f]+) )");
        std::istringstream lines(tree);
        std::string text;
        uint32_t currentTop = 0;
        // The root's own line and its children are indented by 2 and 5 spaces; deeper windows by more.
        for (std::smatch match; std::getline(lines, text);) {
            if (!std::regex_search(text, match, line)) {
                continue;
            }
            const auto id = static_cast<uint32_t>(std::stoul(match[2], nullptr, 16));
            if (match[1].length() == 5) {
                currentTop = id;
                positionOfTop.emplace(id, positionOfTop.size());
            }
            if (match[1].length() >= 5) {
                topOf[id] = currentTop;
            }
        }
        std::vector<std::pair<size_t, uint32_t>> placed;
        for (uint32_t client : clients) {
            if (topOf.count(client) != 0) {
                placed.emplace_back(positionOfTop[topOf[client]], client);
            }
        }
        std::sort(placed.begin(), placed.end());
        std::vector<uint32_t> order;
        for (const auto& [position, client] : placed) {
            order.push_back(client);
        }
        return order;
    }

    // Absolute position and size of a window as xwininfo reports them.
    Rect xwininfoBounds(const TestWindowProcess& window) {
        const std::string info = x->run("xwininfo -id " + window.hexWindow()).output;
        auto field = [&](const std::string& name) {
            std::smatch match;
            const std::regex pattern(name + R"(: +(-?\d+))");
            return std::regex_search(info, match, pattern) ? std::stod(match[1]) : -1.0;
        };
        return Rect{{field("Absolute upper-left X"), field("Absolute upper-left Y")},
                    {field("Width"), field("Height")}};
    }
};

TEST_P(WindowServiceTest, ListsTheWindowsFrontToBackAsTheXToolsSeeThem) {
    TestWindowProcess::Options a{.instance = "alpha", .className = "Alpha", .name = "Alpha ü", .pid = "101"};
    a.width = 200, a.height = 100, a.x = 10, a.y = 20;
    TestWindowProcess::Options b{.instance = "beta", .className = "Beta", .name = "Beta", .pid = "202"};
    b.width = 150, b.height = 120, b.x = 300, b.y = 40;
    TestWindowProcess::Options c{.instance = "gamma", .className = "Gamma", .name = "Gamma", .pid = "101"};
    c.width = 100, c.height = 80, c.x = 50, c.y = 200;
    TestWindowProcess::Options popup{.name = "popup", .overrideRedirect = true};
    TestWindowProcess::Options hidden{.name = "hidden", .unmapped = true};
    auto first = open(a), second = open(b), third = open(c), over = open(popup), withdrawn = open(hidden);
    ASSERT_TRUE(first && second && third && over && withdrawn);
    const std::vector<uint32_t> ours = {first->window(), second->window(), third->window(), over->window(),
                                        withdrawn->window()};

    // The last one mapped is in front; override-redirect and unmapped windows are nobody's windows.
    const std::vector<uint32_t> expected = {third->window(), second->window(), first->window()};
    std::vector<WindowDescription> windows;
    ASSERT_TRUE(testsupport::eventually(
        [&] {
            windows = WindowService::windows();
            return onlyOurs(numbersOf(windows), ours) == expected;
        },
        std::chrono::seconds(10)))
        << testing::PrintToString(onlyOurs(numbersOf(windows), ours));
    EXPECT_EQ(xwininfoFrontToBack(expected), expected);

    const std::map<uint32_t, std::pair<const TestWindowProcess*, const TestWindowProcess::Options*>> made = {
        {first->window(), {first.get(), &a}},
        {second->window(), {second.get(), &b}},
        {third->window(), {third.get(), &c}}};
    for (const WindowDescription& window : windows) {
        const auto found = made.find(window.number);
        if (found == made.end()) {
            continue;
        }
        const auto& [process, options] = found->second;
        SCOPED_TRACE(options->name);
        EXPECT_EQ(window.name, options->name);
        EXPECT_EQ(window.ownerName, options->className);
        EXPECT_EQ(window.ownerPid, std::stoi(options->pid));
        EXPECT_TRUE(window.onScreen);
        EXPECT_EQ(window.type, WindowType::Normal);
        EXPECT_EQ(window.bounds, xwininfoBounds(*process));
        EXPECT_EQ(window.bounds.size,
                  (platform::Size{static_cast<double>(options->width), static_cast<double>(options->height)}));
        const std::optional<WindowDescription> one = WindowService::window(window.number);
        ASSERT_TRUE(one);
        EXPECT_EQ(one->name, window.name);
        EXPECT_EQ(one->bounds, window.bounds);
    }
    EXPECT_FALSE(WindowService::window(over->window()));
    EXPECT_FALSE(WindowService::window(withdrawn->window()));

    if (windowManager()) {
        // wmctrl reads the window manager's list: number, desktop, process, host, title.
        std::vector<std::string> listed;
        std::istringstream lines(x->run("wmctrl -lp").output);
        for (std::string line; std::getline(lines, line);) {
            std::smatch match;
            if (std::regex_match(line, match, std::regex(R"((0x[0-9a-f]+) +-?\d+ +(\d+) +\S+ (.*))"))) {
                const auto number = static_cast<uint32_t>(std::stoul(match[1], nullptr, 16));
                if (made.count(number) != 0) {
                    listed.push_back(std::to_string(number) + " " + match[2].str() + " " + match[3].str());
                }
            }
        }
        std::vector<std::string> ourView;
        for (const WindowDescription& window : windows) {
            if (made.count(window.number) != 0) {
                ourView.push_back(std::to_string(window.number) + " " + std::to_string(window.ownerPid) + " " +
                                  window.name);
            }
        }
        std::sort(listed.begin(), listed.end());
        std::sort(ourView.begin(), ourView.end());
        EXPECT_EQ(ourView, listed);
    }

    // Raising the back window brings it to the front of the list.
    ASSERT_EQ(x->run("xdotool windowraise " + std::to_string(first->window())).exitCode, 0);
    const std::vector<uint32_t> raised = {first->window(), third->window(), second->window()};
    EXPECT_TRUE(testsupport::eventually([&] { return onlyOurs(numbersOf(WindowService::windows()), ours) == raised; },
                                        std::chrono::seconds(10)))
        << testing::PrintToString(onlyOurs(numbersOf(WindowService::windows()), ours));
    EXPECT_EQ(xwininfoFrontToBack(expected), raised);
}

TEST_P(WindowServiceTest, DescribesTitlesClassesProcessesAndTypes) {
    // The expected process: the window's own program, as the server knows it.
    constexpr int32_t kOwnProcess = -2;
    std::string longName;
    for (int i = 0; i < 3000; ++i) {
        longName += "\xC3\xA9"; // é: the text is cut at 4096 bytes, between two characters
    }
    const struct Case {
        const char* what;
        TestWindowProcess::Options options;
        std::string name, ownerName;
        int32_t pid;
        WindowType type;
        bool desktopElement;
    } cases[] = {
        {"UTF-8 title",
         {.name = "Grüße – 東京", .pid = "77"},
         "Grüße – 東京",
         "TestWindow",
         77,
         WindowType::Normal,
         false},
        {"Latin-1 title in WM_NAME only",
         {.name = "caf\xE9", .legacyName = true, .pid = "78"},
         "café",
         "TestWindow",
         78,
         WindowType::Normal,
         false},
        {"title beyond 4096 bytes",
         {.name = longName, .pid = "79"},
         longName.substr(0, 4096),
         "TestWindow",
         79,
         WindowType::Normal,
         false},
        {"no _NET_WM_PID, no class half: the server names the process",
         {.instance = "lonely", .className = "", .pid = "none"},
         "test window",
         "lonely",
         kOwnProcess,
         WindowType::Normal,
         false},
        {"a dialog", {.type = "dialog"}, "test window", "TestWindow", -1, WindowType::Dialog, false},
        {"a dock", {.type = "dock"}, "test window", "TestWindow", -1, WindowType::Dock, true},
        {"a splash screen", {.type = "splash"}, "test window", "TestWindow", -1, WindowType::Splash, true},
        {"a notification", {.type = "notification"}, "test window", "TestWindow", -1, WindowType::Notification, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto window = open(c.options);
        ASSERT_TRUE(window);
        std::optional<WindowDescription> described;
        ASSERT_TRUE(testsupport::eventually([&] { return (described = WindowService::window(window->window())); },
                                            std::chrono::seconds(10)));
        EXPECT_EQ(described->name, c.name);
        EXPECT_EQ(described->ownerName, c.ownerName);
        if (c.pid == kOwnProcess) {
            EXPECT_EQ(described->ownerPid, window->pid());
        } else if (c.pid >= 0) {
            EXPECT_EQ(described->ownerPid, c.pid);
        } else {
            EXPECT_GT(described->ownerPid, 0);
        }
        EXPECT_EQ(described->type, c.type);
        EXPECT_EQ(WindowService::isDesktopElement(described->type), c.desktopElement);
    }
}

TEST_P(WindowServiceTest, IconsAreTheLargestWellFormedOneAndMakeValidPng) {
    testsupport::TempDir dir;
    auto plain = open({.pid = "303"});
    auto iconic = open({.pid = "303", .icon = "16x16:ff0000ff,48x32:8000ff00,8x8:ffffffff"});
    auto bare = open({.pid = "304"});
    // Not managed by a window manager, which would put an icon of its own in place of a malformed one.
    auto unmanaged = open({.unmapped = true});
    ASSERT_TRUE(plain && iconic && bare && unmanaged);

    const std::shared_ptr<PixelBuffer> icon = WindowService::icon(iconic->window());
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width(), 48);
    EXPECT_EQ(icon->height(), 32);
    const uint8_t* pixel = icon->baseAddress(0) + 5 * icon->bytesPerRow(0) + 7 * 4;
    EXPECT_EQ((std::array<uint8_t, 4>{pixel[0], pixel[1], pixel[2], pixel[3]}),
              (std::array<uint8_t, 4>{0x00, 0xFF, 0x00, 0x80}));
    const std::optional<std::vector<uint8_t>> png = platform::codec::PngEncoder::encode(*icon);
    ASSERT_TRUE(png);
    testsupport::writeFile(dir / "icon.png", png->data(), png->size());
    const testsupport::CommandResult check = testsupport::run("pngcheck " + testsupport::quote(dir / "icon.png"));
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_NE(check.output.find("(48x32,"), std::string::npos) << check.output;

    // The application's icon is the first found among its windows, front to back.
    std::shared_ptr<PixelBuffer> applicationIcon = WindowService::applicationIcon(303);
    ASSERT_TRUE(applicationIcon);
    EXPECT_EQ(applicationIcon->width(), 48);
    EXPECT_EQ(applicationIcon->height(), 32);
    if (!windowManager()) {
        // openbox gives every window without an icon one of its own; without it, a window may have none, and the
        // application's icon comes from the window behind.
        ASSERT_EQ(x->run("xdotool windowraise " + std::to_string(plain->window())).exitCode, 0);
        ASSERT_TRUE(testsupport::eventually(
            [&] { return !WindowService::windows().empty() && WindowService::windows()[0].number == plain->window(); },
            std::chrono::seconds(10)));
        EXPECT_FALSE(WindowService::icon(plain->window()));
        applicationIcon = WindowService::applicationIcon(303);
        ASSERT_TRUE(applicationIcon);
        EXPECT_EQ(applicationIcon->height(), 32);
        EXPECT_FALSE(WindowService::applicationIcon(304));
    }
    EXPECT_FALSE(WindowService::applicationIcon(305));
    EXPECT_FALSE(WindowService::icon(unmanaged->window()));

    // Entries that promise more pixels than the property holds, or sides beyond 1024, are not read.
    const struct {
        const char* what;
        const char* items;
        bool valid;
    } entries[] = {{"cut short", "40,40,1,2,3", false},
                   {"too large", "2000,2,1,2,3,4", false},
                   {"zero width", "0,4", false},
                   {"one good entry, then one cut short", "1,2,4278190335,4278190335,9,9,1", true}};
    for (const auto& entry : entries) {
        SCOPED_TRACE(entry.what);
        ASSERT_EQ(x->run("xprop -id " + unmanaged->hexWindow() + " -f _NET_WM_ICON 32c -set _NET_WM_ICON " +
                         std::string(entry.items))
                      .exitCode,
                  0);
        const std::shared_ptr<PixelBuffer> read = WindowService::icon(unmanaged->window());
        EXPECT_EQ(read != nullptr, entry.valid);
        if (read) {
            EXPECT_EQ(sizeOf(*read), (std::pair<int32_t, int32_t>{1, 2}));
        }
    }
}

TEST_P(WindowServiceTest, PicturesShowTheWindowAloneAsImportDoes) {
    testsupport::TempDir dir;
    TestWindowProcess::Options options{.name = "pictured"};
    options.width = 241, options.height = 173, options.x = 30, options.y = 40;
    auto window = open(options);
    ASSERT_TRUE(window);

    const std::unique_ptr<platform::WindowImage> image = WindowService::image(window->window());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 241);
    EXPECT_EQ(image->height(), 173);
    EXPECT_EQ(image->bitsPerPixel(), 32);
    const std::shared_ptr<PixelBuffer> picture = image->toPixelBuffer();
    ASSERT_TRUE(picture);
    EXPECT_EQ(pixelsDifferingFromImport(*picture, *window, dir), 0) << "pixels that differ from import's picture";

    // Uncovered, the window is read as the screen shows it; a window laid over it takes nothing away from the picture
    // of the one beneath, read from the picture the server then keeps off screen, until nothing has covered it for a
    // while.
    std::unique_ptr<platform::WindowImageSource> source = platform::WindowImageSource::open(window->window());
    ASSERT_TRUE(source);
    std::string where;
    int mismatches = -1;
    const auto picturesShowThePattern = [&](bool offScreen) {
        return testsupport::eventually(
            [&] {
                const std::unique_ptr<platform::WindowImage> again = source->image();
                const std::shared_ptr<PixelBuffer> whole = again ? again->toPixelBuffer() : nullptr;
                mismatches = whole ? patternMismatches(*whole, where) : -1;
                return mismatches == 0 && source->offScreen() == offScreen;
            },
            std::chrono::seconds(10));
    };
    EXPECT_TRUE(picturesShowThePattern(false)) << mismatches << " pixels differ, the first at " << where;
    TestWindowProcess::Options cover{.name = "cover", .fill = "ff0000"};
    cover.width = 120, cover.height = 90, cover.x = 150, cover.y = 100;
    auto covering = open(cover);
    ASSERT_TRUE(covering);
    // The covered part is drawn by the program once the server keeps the picture off screen.
    EXPECT_TRUE(picturesShowThePattern(true)) << mismatches << " pixels differ, the first at " << where;
    covering->end();
    EXPECT_TRUE(picturesShowThePattern(false)) << mismatches << " pixels differ, the first at " << where;
    // Partly off the screen, as covered.
    ASSERT_EQ(x->run("xdotool windowmove " + window->hexWindow() + " 700 40").exitCode, 0);
    EXPECT_TRUE(picturesShowThePattern(true)) << mismatches << " pixels differ, the first at " << where;

    // No picture of a window that is not on screen, or that has gone.
    auto withdrawn = open({.unmapped = true});
    ASSERT_TRUE(withdrawn);
    EXPECT_FALSE(WindowService::image(withdrawn->window()));
    const uint32_t gone = window->window();
    window->end();
    EXPECT_TRUE(testsupport::eventually([&] { return !WindowService::image(gone) && !source->image(); },
                                        std::chrono::seconds(10)));
    EXPECT_FALSE(source->description());
}

TEST_P(WindowServiceTest, BringsAllWindowsOfAnApplicationToTheFront) {
    TestWindowProcess::Options back{.name = "app back", .pid = "501"};
    back.x = 10, back.y = 10;
    TestWindowProcess::Options front{.name = "app front", .pid = "501"};
    front.x = 60, front.y = 60;
    TestWindowProcess::Options other{.name = "other", .pid = "502"};
    other.x = 110, other.y = 110;
    auto appBack = open(back), appFront = open(front), stranger = open(other);
    ASSERT_TRUE(appBack && appFront && stranger);
    const std::vector<uint32_t> ours = {appBack->window(), appFront->window(), stranger->window()};
    ASSERT_EQ(x->run("xdotool windowactivate --sync " + std::to_string(stranger->window()) +
                     " 2>/dev/null || "
                     "xdotool windowfocus --sync " +
                     std::to_string(stranger->window()))
                  .exitCode,
              0);
    ASSERT_TRUE(
        testsupport::eventually([&] { return activeWindow() == stranger->window(); }, std::chrono::seconds(10)));
    if (windowManager()) {
        // A minimised window is brought back too.
        ASSERT_EQ(x->run("xdotool windowminimize --sync " + std::to_string(appBack->window())).exitCode, 0);
        ASSERT_TRUE(testsupport::eventually(
            [&] {
                const auto described = WindowService::window(appBack->window());
                return described && !described->onScreen;
            },
            std::chrono::seconds(10)));
    }
    const std::optional<WindowDescription> appWindow = WindowService::window(appFront->window());
    ASSERT_TRUE(appWindow);
    EXPECT_FALSE(WindowService::isApplicationActive(*appWindow));

    EXPECT_TRUE(WindowService::bringToFront(501));
    const std::vector<uint32_t> expected = {appFront->window(), appBack->window(), stranger->window()};
    EXPECT_TRUE(testsupport::eventually([&] { return activeWindow() == appFront->window(); }, std::chrono::seconds(10)))
        << activeWindow();
    EXPECT_TRUE(testsupport::eventually([&] { return onlyOurs(numbersOf(WindowService::windows()), ours) == expected; },
                                        std::chrono::seconds(10)))
        << testing::PrintToString(onlyOurs(numbersOf(WindowService::windows()), ours));
    EXPECT_EQ(xwininfoFrontToBack(ours), expected);
    const std::optional<WindowDescription> broughtBack = WindowService::window(appBack->window());
    ASSERT_TRUE(broughtBack);
    EXPECT_TRUE(broughtBack->onScreen);
    // Every window of the active application counts as active; another application's does not.
    EXPECT_TRUE(WindowService::isApplicationActive(*broughtBack));
    const std::optional<WindowDescription> strangerWindow = WindowService::window(stranger->window());
    ASSERT_TRUE(strangerWindow);
    EXPECT_FALSE(WindowService::isApplicationActive(*strangerWindow));

    EXPECT_FALSE(WindowService::bringToFront(99999));
    EXPECT_FALSE(WindowService::bringToFront(0));
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutWindowManager, WindowServiceTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Openbox" : "NoWindowManager";
                         });

TEST(WindowServiceWithoutServerTest, AnswersAreEmpty) {
    unsetenv("DISPLAY");
    EXPECT_TRUE(WindowService::windows().empty());
    EXPECT_FALSE(WindowService::window(0x400000));
    EXPECT_FALSE(WindowService::image(0x400000));
    EXPECT_FALSE(WindowService::icon(0x400000));
    EXPECT_FALSE(WindowService::applicationIcon(1));
    EXPECT_FALSE(WindowService::bringToFront(1));
    EXPECT_FALSE(platform::WindowImageSource::open(0x400000));
}

} // namespace

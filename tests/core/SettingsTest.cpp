// The facade's settings in the user defaults, and the saved window position.
#include "app/core/QV.h"
#include "app/core/QVNotificationNames.h"
#include "app/core/WindowPosition.h"

#include "platform/foundation/SystemLog.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/UserAccount.h"
#include "tests/core/CoreTestHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <vector>

namespace {

using coretest::CoreTestHome;
using namespace QVNotificationNames;
using testsupport::quote;

const std::vector<const char*> kSettingsKeys = {kSettingsDisplayName, kSettingsAutoProjection, kSettingsAutoUnmute,
                                                kSettingsAutoCheckNewVersion, kSettingsBookmarkListFilePath};

platform::UserDefaults& defaults() {
    return platform::UserDefaults::standard();
}

std::string defaultsFile() {
    return CoreTestHome::config() + "/" + platform::UserDefaults::kFileName;
}

// One member of the settings file as jq reads it.
std::string jqRead(const std::string& filter) {
    return testsupport::run("jq -r " + quote(filter) + " " + quote(defaultsFile())).output;
}

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* key : kSettingsKeys) {
            defaults().remove(key);
        }
        defaults().synchronize();
        platform::setSystemLogSink([this](const std::string& line) { mSystemLog.push_back(line); });
    }
    void TearDown() override {
        QV::stop();
        platform::setSystemLogSink({});
        WindowPosition::setMover({});
        std::filesystem::remove(CoreTestHome::documents() + "/" + WindowPosition::kFileName);
    }

    std::vector<std::string> mSystemLog;
};

TEST_F(SettingsTest, WithNothingStoredTheDefaultsApplyAndThePathIsWrittenBack) {
    QV* facade = QV::start();
    ASSERT_NE(facade, nullptr);
    const std::string fullName = platform::UserAccount::fullName();
    const std::string favourites = CoreTestHome::documents() + "/FavoriteList.json";
    EXPECT_EQ(facade->getDisplayName(), fullName);
    EXPECT_FALSE(facade->isAutoProjection());
    EXPECT_FALSE(facade->isAutoUnmute());
    EXPECT_TRUE(facade->isAutoCheckNewVersion());
    EXPECT_EQ(facade->getBookmarkListFilePath(), favourites);

    EXPECT_EQ(jqRead(".SettingsBookmarkListFilePath.string"), favourites + "\n");
    EXPECT_EQ(jqRead(".SettingsAutoProjection"), "null\n");
    EXPECT_EQ(mSystemLog,
              (std::vector<std::string>{"DISPLAY NAME: " + fullName, "AUTO PROJECTION: 0", "AUTO CHECK NEW VERSION: 1",
                                        "BOOKMARK LIST FILE PATH: " + favourites}));
}

TEST_F(SettingsTest, SettersStoreTypedValuesThatTheNextStartReads) {
    QV* facade = QV::start();
    ASSERT_NE(facade, nullptr);
    facade->setAutoProjection(true);
    facade->setAutoUnmute(true);
    facade->setAutoCheckNewVersion(false);
    facade->setDisplayName("Ann \"Presenter\" Ørsted");
    facade->setBookmarkListFilePath("/elsewhere/list.json");
    EXPECT_EQ(jqRead(".SettingsAutoProjection.bool"), "true\n");
    EXPECT_EQ(jqRead(".SettingsAutoCheckNewVersion.bool"), "false\n");
    EXPECT_EQ(jqRead(".SettingsDisplayName.string"), "Ann \"Presenter\" Ørsted\n");

    QV::stop();
    // A second reader of the file, as after a restart of the program.
    platform::UserDefaults reread(defaultsFile());
    EXPECT_EQ(reread.boolForKey(kSettingsAutoUnmute), true);
    EXPECT_EQ(reread.boolForKey(kSettingsAutoCheckNewVersion), false);

    facade = QV::start();
    ASSERT_NE(facade, nullptr);
    EXPECT_TRUE(facade->isAutoProjection());
    EXPECT_TRUE(facade->isAutoUnmute());
    EXPECT_FALSE(facade->isAutoCheckNewVersion());
    EXPECT_EQ(facade->getDisplayName(), "Ann \"Presenter\" Ørsted");
    EXPECT_EQ(facade->getBookmarkListFilePath(), "/elsewhere/list.json");

    // None is stored as the empty text, which reads as "not set".
    facade->setDisplayName(std::nullopt);
    EXPECT_EQ(jqRead(".SettingsDisplayName.string"), "\n");
    EXPECT_EQ(facade->getDisplayName(), platform::UserAccount::fullName());
    facade->setBookmarkListFilePath(std::nullopt);
    EXPECT_EQ(facade->getBookmarkListFilePath(), "");
}

// A setting of another type than the facade writes is not taken for false (or for a name).
TEST_F(SettingsTest, AValueOfAnotherTypeCountsAsAbsent) {
    defaults().set(kSettingsAutoCheckNewVersion, "false");
    defaults().set(kSettingsAutoProjection, 1);
    defaults().set(kSettingsDisplayName, true);
    defaults().synchronize();
    QV* facade = QV::start();
    ASSERT_NE(facade, nullptr);
    EXPECT_TRUE(facade->isAutoCheckNewVersion());
    EXPECT_FALSE(facade->isAutoProjection());
    EXPECT_EQ(facade->getDisplayName(), platform::UserAccount::fullName());
}

TEST_F(SettingsTest, TheWindowMovesToTheSavedPosition) {
    struct Case {
        std::optional<std::string> file;
        std::optional<platform::Point> atStartup;
        std::optional<platform::Point> whenLaunched;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"{\"x\":120,\"y\":-40}", platform::Point{120, -40}, platform::Point{120, -40}},
        {"{\"x\":12.9,\"y\":7,\"w\":1}", platform::Point{12, 7}, platform::Point{12, 7}},
        // Only "x": the start-up leaves the window, the later move takes y as 0.
        {"{\"x\":30}", std::nullopt, platform::Point{30, 0}},
        {"{\"x\":\"30\",\"y\":5}", std::nullopt, platform::Point{0, 5}},
        {"{\"x\":1,", std::nullopt, std::nullopt},
        {"[1,2]", std::nullopt, std::nullopt},
        // Latin-1 bytes are no UTF-8: only the later move, which reads the file as Latin-1, takes them.
        {"{\"x\":3,\"y\":4,\"name\":\"caf\xe9\"}", std::nullopt, platform::Point{3, 4}},
    };
    std::vector<platform::Point> moves;
    WindowPosition::setMover([&](platform::Point origin) {
        moves.push_back(origin);
        return true;
    });
    const std::string path = CoreTestHome::documents() + "/" + WindowPosition::kFileName;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.value_or("(no file)"));
        std::filesystem::remove(path);
        if (c.file) {
            testsupport::writeFile(path, *c.file);
        }
        moves.clear();
        QV* facade = QV::start();
        ASSERT_NE(facade, nullptr);
        EXPECT_EQ(moves, c.atStartup ? std::vector<platform::Point>{*c.atStartup} : std::vector<platform::Point>{});
        moves.clear();
        QV::ChangePosition();
        EXPECT_EQ(moves,
                  c.whenLaunched ? std::vector<platform::Point>{*c.whenLaunched} : std::vector<platform::Point>{});
        QV::stop();
    }
}

// Where the user left the main window is where the next start puts it: both readers take the saved origin.
TEST_F(SettingsTest, TheSavedWindowPositionIsWhereTheNextStartMovesTheWindow) {
    const std::string path = CoreTestHome::documents() + "/" + WindowPosition::kFileName;
    std::vector<platform::Point> moves;
    WindowPosition::setMover([&](platform::Point origin) {
        moves.push_back(origin);
        return true;
    });
    for (const platform::Point origin : {platform::Point{300, 140}, platform::Point{-12, 7.6}}) {
        QV* facade = QV::start();
        ASSERT_NE(facade, nullptr);
        ASSERT_TRUE(facade->saveWindowPosition(origin));
        QV::stop();
        const platform::Point whole{std::round(origin.x), std::round(origin.y)};
        EXPECT_EQ(testsupport::run("jq -c . " + quote(path)).output,
                  "{\"x\":" + std::to_string(int(whole.x)) + ",\"y\":" + std::to_string(int(whole.y)) + "}\n");
        moves.clear();
        ASSERT_NE(QV::start(), nullptr);
        QV::ChangePosition();
        EXPECT_EQ(moves, (std::vector<platform::Point>{whole, whole}));
        QV::stop();
    }
}

// The windows store some settings without writing them out; the program's end writes them, so that a quit by the
// keyboard or the close button loses nothing.
TEST_F(SettingsTest, WhatTheWindowsStoredIsWrittenWhenTheProgramEnds) {
    ASSERT_NE(QV::start(), nullptr);
    defaults().set("SettingsAutoCheck", false);
    defaults().set(kSettingsDisplayName, "Typed Name");
    EXPECT_EQ(jqRead(".SettingsAutoCheck"), "null\n");
    QV::stop();
    platform::UserDefaults reread(defaultsFile());
    EXPECT_EQ(reread.boolForKey("SettingsAutoCheck"), false);
    EXPECT_EQ(reread.stringForKey(kSettingsDisplayName), "Typed Name");
    defaults().remove("SettingsAutoCheck");
    defaults().synchronize();
}

} // namespace

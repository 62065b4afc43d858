// The favourites file: its exact layout (against golden files, with cmp), its escapes (against jq), its reader,
// a damaged file kept aside and replaced, and the facade's loading of it into the device manager.
#include "app/core/FavoriteListFile.h"

#include "app/core/QV.h"
#include "platform/foundation/SystemLog.h"
#include "source/Utils/CentralStore.h"
#include "source/Utils/ErrorCode.h"
#include "source/session/CentralStoreKeys.h"
#include "source/session/RG.h"
#include "tests/core/CoreTestHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace {

using coretest::CoreTestHome;
using State = FavoriteListFile::State;
using testsupport::quote;

std::string fixture(const std::string& name) {
    return std::string(NIMBRA_SOURCE_DIR) + "/tests/core/fixtures/" + name;
}

bool sameFile(const std::string& a, const std::string& b) {
    return testsupport::run("cmp -s " + quote(a) + " " + quote(b)).exitCode == 0;
}

// The entries as jq reads them from the file, each text followed by a NUL.
std::string jqEntries(const std::string& path) {
    return testsupport::run("jq -j '.FavoriteList[] | .Name, \"\\u0000\", .IP, \"\\u0000\", (.MAC // \"(none)\"), "
                            "\"\\u0000\"' " +
                            quote(path))
        .output;
}

const std::vector<FavoriteEntry> kThree = {
    {"Room 1", "127.0.0.5", "00:11:22:33:44:55"}, {"Lab", "127.0.0.7", ""}, {"Same", "127.0.0.9", "127.0.0.9"}};
const std::vector<FavoriteEntry> kEscapes = {{"Quote \"A\" \\ back", "127.0.0.1", "a\\b"},
                                             {"Tab\tNew\nLine\r\x01\x1f\b\f\x7f", "127.0.0.2", ""},
                                             {"Café 日本 😀 /slash", "127.0.0.3", "é"}};

class FavoriteListFileTest : public ::testing::Test {
protected:
    std::string path(const std::string& name = "FavoriteList.json") const { return mDir / name; }
    testsupport::TempDir mDir;
};

TEST_F(FavoriteListFileTest, WrittenFilesMatchTheGoldenFilesByteForByte) {
    const std::pair<std::vector<FavoriteEntry>, const char*> cases[] = {
        {{}, "favorites-empty.json"},
        {kThree, "favorites-three.json"},
        {kEscapes, "favorites-escapes.json"},
        // An entry that is not well-formed UTF-8 is left out.
        {{{"Bad \xff name", "127.0.0.4", ""}, kThree[0], kThree[1], {"x", "127.0.0.8\xc3", ""}, kThree[2]},
         "favorites-three.json"},
    };
    for (const auto& [entries, golden] : cases) {
        SCOPED_TRACE(golden);
        ASSERT_EQ(FavoriteListFile::write(path(), entries), PLX::eErrorCodeSuccess);
        EXPECT_TRUE(sameFile(path(), fixture(golden)));
        EXPECT_EQ(FavoriteListFile::format(entries), testsupport::readFile(fixture(golden)));
    }
}

// Both directions against jq: what we write reads back in jq unchanged, and what jq writes reads back here.
TEST_F(FavoriteListFileTest, TextsRoundTripThroughJq) {
    ASSERT_EQ(FavoriteListFile::write(path(), kEscapes), PLX::eErrorCodeSuccess);
    std::string expected;
    for (const FavoriteEntry& entry : kEscapes) {
        expected += entry.name + '\0' + entry.ip + '\0' + entry.mac + '\0';
    }
    EXPECT_EQ(jqEntries(path()), expected);

    for (size_t i = 0; i < kEscapes.size(); ++i) {
        setenv(("NAME" + std::to_string(i)).c_str(), kEscapes[i].name.c_str(), 1);
    }
    const auto made = testsupport::run(
        "jq -n '{FavoriteList: [{Name: env.NAME0, IP: \"127.0.0.1\", MAC: \"a\\\\b\"}, {Name: env.NAME1, IP: "
        "\"127.0.0.2\"}, {Name: env.NAME2, IP: \"127.0.0.3\", MAC: \"é\"}]}' > " +
        quote(path("from-jq.json")));
    ASSERT_EQ(made.exitCode, 0);
    const auto contents = FavoriteListFile::read(path("from-jq.json"));
    EXPECT_EQ(contents.state, State::Read);
    EXPECT_EQ(contents.entries, kEscapes);
}

TEST_F(FavoriteListFileTest, ReaderTakesWellFormedEntriesAndTellsDamage) {
    struct Case {
        std::string text;
        State state;
        std::vector<FavoriteEntry> entries;
    };
    const Case cases[] = {
        {R"({"FavoriteList":[{"Name":"A","IP":"127.0.0.1"},{"Name":"","IP":"127.0.0.2"},{"Name":"B","IP":""},)"
         R"({"Name":"C","IP":"127.0.0.3","MAC":""},{"Name":"D","IP":"127.0.0.4","MAC":7},"x",null,)"
         R"({"Name":5,"IP":"127.0.0.6"},{"IP":"127.0.0.7"},{"Name":"E","IP":"127.0.0.5","MAC":"aa"}],"More":1})",
         State::Read,
         {{"A", "127.0.0.1", ""}, {"C", "127.0.0.3", ""}, {"D", "127.0.0.4", ""}, {"E", "127.0.0.5", "aa"}}},
        {"{\"FavoriteList\":[]}", State::Read, {}},
        {"", State::Missing, {}},
        {"{\"FavoriteList\":{}}", State::Damaged, {}},
        {"{\"Favorites\":[]}", State::Damaged, {}},
        {"[{\"FavoriteList\":[]}]", State::Damaged, {}},
        {"{\"FavoriteList\":[{\"Name\":\"Caf\xe9\",\"IP\":\"127.0.0.1\"}]}", State::Damaged, {}},
        {"{\"FavoriteList\":[]}\n{}", State::Damaged, {}},
        {std::string("{\"FavoriteList\":[]}\0", 20), State::Damaged, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        testsupport::writeFile(path(), c.text);
        const auto contents = FavoriteListFile::read(path());
        EXPECT_EQ(contents.state, c.state);
        EXPECT_EQ(contents.entries, c.entries);
    }
    EXPECT_EQ(FavoriteListFile::read(path("none.json")).state, State::Missing);
    EXPECT_EQ(FavoriteListFile::read(mDir.path()).state, State::Missing);
}

// The files kept aside beside the favourites file, by name.
std::vector<std::string> keptAside(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind("FavoriteList.json.damaged-", 0) == 0) {
            names.push_back(entry.path());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct DamageCase {
    const char* what;
    std::string text;
    friend void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.what; }
};

std::vector<DamageCase> damageCases() {
    const std::string golden = testsupport::readFile(fixture("favorites-three.json"));
    std::string oversized = "{\"FavoriteList\":[\"" + std::string(FavoriteListFile::kMaxFileSize, 'x') + "\"]}";
    return {{"cut_short", golden.substr(0, golden.size() / 2)},
            {"not_json", "<html>favourites</html>"},
            {"no_list", "{\"Favorites\":[]}"},
            {"over_the_size_limit", oversized}};
}

class FavoriteListDamageTest : public FavoriteListFileTest, public ::testing::WithParamInterface<DamageCase> {};

// A damaged file is never lost and never blocks the favourites: it is kept aside under a new name, byte for byte,
// and a new file takes its place, so that a bookmark made afterwards is saved and read back by the next start.
TEST_P(FavoriteListDamageTest, ADamagedFileIsKeptAsideAndTheNextBookmarkIsSaved) {
    PLX::CentralStore::getInstance()->setBool(PLX::kKeyDeviceFinderBroadcastOpen, false, true);
    const std::string favourites = CoreTestHome::documents() + "/FavoriteList.json";
    testsupport::writeFile(favourites, GetParam().text);
    testsupport::writeFile(path("copy.json"), GetParam().text);
    std::vector<std::string> systemLog;
    platform::setSystemLogSink([&](const std::string& line) { systemLog.push_back(line); });

    QV* facade = QV::start();
    ASSERT_NE(facade, nullptr);
    const std::vector<std::string> aside = keptAside(CoreTestHome::documents());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(sameFile(aside[0], path("copy.json")));
    EXPECT_TRUE(sameFile(favourites, fixture("favorites-empty.json")));
    EXPECT_NE(
        std::find(systemLog.begin(), systemLog.end(),
                  "BOOKMARK LIST FILE DAMAGED: " + favourites + " KEPT AS " + aside[0] + "; A NEW ONE IS WRITTEN."),
        systemLog.end());
    // A bookmarked receiver, as the device manager saves it.
    EXPECT_EQ(facade->extracted("127.0.0.5", "00:11:22:33:44:55", "Room 1"), PLX::eErrorCodeSuccess);
    QV::stop();
    platform::setSystemLogSink({});
    EXPECT_EQ(jqEntries(favourites), std::string("Room 1") + '\0' + "127.0.0.5" + '\0' + "00:11:22:33:44:55" + '\0');

    facade = QV::start();
    ASSERT_NE(facade, nullptr);
    PLX::DeviceList devices;
    EXPECT_EQ(facade->getRG()->mDeviceManager->getBookmarkedDevices(true, &devices), PLX::eErrorCodeSuccess);
    EXPECT_EQ(devices.size(), 1u);
    EXPECT_EQ(keptAside(CoreTestHome::documents()), aside);
    QV::stop();
    PLX::CentralStore::getInstance()->removeKeyValue(PLX::kKeyDeviceFinderBroadcastOpen);
    for (const auto& entry : std::filesystem::directory_iterator(CoreTestHome::documents())) {
        std::filesystem::remove_all(entry.path());
    }
}

INSTANTIATE_TEST_SUITE_P(Damage, FavoriteListDamageTest, ::testing::ValuesIn(damageCases()),
                         [](const auto& info) { return std::string(info.param.what); });

// A file damaged while the program runs is kept aside by the writer, under a name of its own each time.
TEST_F(FavoriteListFileTest, TheWriterKeepsADamagedFileAsideBeforeWriting) {
    const std::string golden = testsupport::readFile(fixture("favorites-three.json"));
    for (int round = 0; round < 2; ++round) {
        testsupport::writeFile(path(), golden.substr(0, golden.size() / 2 + static_cast<size_t>(round)));
        EXPECT_EQ(FavoriteListFile::read(path()).state, State::Damaged);
        EXPECT_EQ(FavoriteListFile::write(path(), kThree), PLX::eErrorCodeSuccess);
        EXPECT_TRUE(sameFile(path(), fixture("favorites-three.json")));
    }
    const std::vector<std::string> aside = keptAside(mDir.path());
    ASSERT_EQ(aside.size(), 2u);
    std::vector<std::string> texts = {testsupport::readFile(aside[0]), testsupport::readFile(aside[1])};
    std::sort(texts.begin(), texts.end(), [](const auto& a, const auto& b) { return a.size() < b.size(); });
    EXPECT_EQ(texts[0], golden.substr(0, golden.size() / 2));
    EXPECT_EQ(texts[1], golden.substr(0, golden.size() / 2 + 1));
    // A file that is not damaged is written over, and nothing more is kept.
    EXPECT_EQ(FavoriteListFile::write(path(), {}), PLX::eErrorCodeSuccess);
    EXPECT_EQ(keptAside(mDir.path()).size(), 2u);
    EXPECT_FALSE(FavoriteListFile::replaceDamaged(path()));
}

TEST_F(FavoriteListFileTest, TheOtherWritersUseTheSameLayout) {
    EXPECT_EQ(QV::generateFavoriteListFile(path()), PLX::eErrorCodeSuccess);
    EXPECT_EQ(testsupport::readFile(path()), "{\"FavoriteList\":[]}");

    platform::Array list;
    for (const FavoriteEntry& entry : kThree) {
        list.push_back(platform::Dictionary{{"BookmarkedName", entry.name}, {"Address", entry.ip}, {"MAC", entry.mac}});
    }
    EXPECT_EQ(QV::saveBookmarkedList(list, path()), PLX::eErrorCodeSuccess);
    EXPECT_TRUE(sameFile(path(), fixture("favorites-three.json")));

    // A replaced file keeps its owner's access; a new one is readable by others as documents are.
    ASSERT_EQ(::chmod(path().c_str(), 0600), 0);
    EXPECT_EQ(FavoriteListFile::write(path(), {}), PLX::eErrorCodeSuccess);
    struct stat info {};
    ASSERT_EQ(::stat(path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_TRUE(sameFile(path(), fixture("favorites-empty.json")));
    EXPECT_EQ(FavoriteListFile::write(path("new.json"), {}), PLX::eErrorCodeSuccess);
    ASSERT_EQ(::stat(path("new.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);

    EXPECT_EQ(FavoriteListFile::write(mDir / "no-such-folder/list.json", {}), PLX::eErrorCodeAccess);
    // Nothing is left beside the files.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(mDir.path()), {}), 2);
}

// Each receiver of the file becomes a bookmarked receiver entered by address, keyed by its MAC or else its IP, and
// the device manager bridge writes the file anew from them: the entry without a name is gone and a receiver without
// a MAC carries an empty one.
TEST_F(FavoriteListFileTest, TheFacadeLoadsTheFileIntoTheDeviceManager) {
    PLX::CentralStore::getInstance()->setBool(PLX::kKeyDeviceFinderBroadcastOpen, false, true);
    const std::string favourites = CoreTestHome::documents() + "/FavoriteList.json";
    testsupport::writeFile(favourites,
                           "{\"FavoriteList\":[\n  {\"Name\":\"Room 1\", \"IP\":\"127.0.0.5\", \"MAC\":\"00:11\"},\n"
                           "  {\"Name\":\"Lab\", \"IP\":\"127.0.0.7\", \"MAC\":\"\"},\n"
                           "  {\"Name\":\"\", \"IP\":\"127.0.0.8\"},\n"
                           "  {\"Name\":\"Same\", \"IP\":\"127.0.0.9\"}\n]}\n");
    QV* facade = QV::start();
    ASSERT_NE(facade, nullptr);
    PLX::RG* rg = facade->getRG();
    const auto bookmarked = [&] {
        PLX::DeviceList devices;
        EXPECT_EQ(rg->mDeviceManager->getBookmarkedDevices(true, &devices), PLX::eErrorCodeSuccess);
        return devices;
    };
    const PLX::DeviceList devices = bookmarked();
    ASSERT_EQ(devices.size(), 3u);
    for (const auto& [uid, info] : devices) {
        EXPECT_TRUE(info.bookmarked) << uid;
        EXPECT_TRUE(info.manual) << uid;
        EXPECT_EQ(info.port, QV::kBookmarkPort) << uid;
        EXPECT_EQ(info.state, PLX::ePLXDeviceStateStandby) << uid;
    }
    EXPECT_EQ(testsupport::readFile(favourites),
              "{\"FavoriteList\":[\n  {\"Name\":\"Room 1\", \"IP\":\"127.0.0.5\", \"MAC\":\"00:11\"},\n"
              "  {\"Name\":\"Lab\", \"IP\":\"127.0.0.7\", \"MAC\":\"\"},\n"
              "  {\"Name\":\"Same\", \"IP\":\"127.0.0.9\", \"MAC\":\"\"}\n]}\n");
    // Loading again adds nothing new.
    facade->loadBookmarkList();
    EXPECT_EQ(bookmarked().size(), 3u);
    QV::stop();
    PLX::CentralStore::getInstance()->removeKeyValue(PLX::kKeyDeviceFinderBroadcastOpen);
    std::filesystem::remove(favourites);
}

} // namespace

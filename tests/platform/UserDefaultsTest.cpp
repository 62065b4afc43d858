// The user defaults: typed values that survive a restart in a JSON file that jq reads, written in one step.
#include "platform/foundation/UserDefaults.h"

#include "tests/support/Shell.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <thread>
#include <vector>

namespace {

using platform::Array;
using platform::Bytes;
using platform::Dictionary;
using platform::UserDefaults;
using platform::Value;
using testsupport::quote;

std::string jq(const std::string& filter, const std::string& path) {
    return testsupport::run("jq -c " + quote(filter) + " " + quote(path)).output;
}

class UserDefaultsTest : public ::testing::Test {
protected:
    std::string path() const { return mDir / "defaults.json"; }
    testsupport::TempDir mDir;
};

TEST_F(UserDefaultsTest, TypedValuesSurviveARestart) {
    const std::vector<std::pair<std::string, Value>> values = {
        {"Off", false},
        {"On", true},
        {"Negative", -42},
        {"Zero", 0},
        {"Big", std::numeric_limits<uint64_t>::max()},
        {"Small", std::numeric_limits<int64_t>::min()},
        {"Unsigned", 7u},
        {"Fraction", 0.1},
        {"Whole", 2.0},
        // Numbers a decimal reader may miss by one unit in the last place.
        {"Sum", 0.1 + 0.2},
        {"NextAfterOne", std::nextafter(1.0, 2.0)},
        {"Tiniest", std::numeric_limits<double>::denorm_min()},
        {"Largest", std::numeric_limits<double>::max()},
        {"Text", "Ann \"A\" \\ \n\x01 Ørsted 😀"},
        {"Empty", ""},
        {"Blob", Bytes{0, 1, 2, 0xFF, 0xFE}},
        {"NoBytes", Bytes{}},
        {"List", Array{1, "two", Value(), Array{false}, Dictionary{{"k", 3.5}}}},
        {"Map", Dictionary{{"inner", Dictionary{{"deep", Bytes{9}}}}, {"n", -1}}},
    };
    {
        UserDefaults defaults(path());
        for (const auto& [key, value] : values) {
            ASSERT_TRUE(defaults.set(key, value)) << key;
        }
        ASSERT_TRUE(defaults.synchronize());
    }
    UserDefaults reread(path());
    for (const auto& [key, value] : values) {
        EXPECT_EQ(reread.object(key), value) << key;
    }

    // Absent, false and a value of another type read differently.
    EXPECT_EQ(reread.boolForKey("Off"), false);
    EXPECT_EQ(reread.boolForKey("Missing"), std::nullopt);
    EXPECT_EQ(reread.boolForKey("Zero"), std::nullopt);
    EXPECT_EQ(reread.stringForKey("Text"), "Ann \"A\" \\ \n\x01 Ørsted 😀");
    EXPECT_EQ(reread.stringForKey("Blob"), std::nullopt);

    // The file is JSON that jq reads with the same values, and only the owner may read it.
    EXPECT_EQ(testsupport::run("jq -e . " + quote(path()) + " > /dev/null").exitCode, 0);
    EXPECT_EQ(jq(".Off", path()), "{\"bool\":false}\n");
    EXPECT_EQ(jq(".Negative.int", path()), "-42\n");
    EXPECT_EQ(jq(".Sum.double", path()), "\"0.30000000000000004\"\n");
    EXPECT_EQ(jq(".Text.string", path()), "\"Ann \\\"A\\\" \\\\ \\n\\u0001 Ørsted 😀\"\n");
    EXPECT_EQ(jq(".Blob.bytes", path()), "\"AAEC//4=\"\n");
    EXPECT_EQ(jq(".List.array[3]", path()), "{\"array\":[{\"bool\":false}]}\n");
    struct stat info {};
    ASSERT_EQ(::stat(path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(UserDefaultsTest, ValuesJsonCannotCarryAreRefused) {
    UserDefaults defaults(path());
    Value deep = 1;
    for (int i = 0; i <= UserDefaults::kMaxDepth; ++i) {
        deep = Array{deep};
    }
    const std::pair<std::string, Value> refused[] = {
        {"NaN", std::nan("")},  {"Infinite", Array{std::numeric_limits<double>::infinity()}},
        {"BadText", "caf\xe9"}, {"BadKey", Dictionary{{"\xff", 1}}},
        {"Deep", deep},         {"\xc3", 1},
    };
    for (const auto& [key, value] : refused) {
        EXPECT_FALSE(defaults.set(key, value)) << key;
        EXPECT_EQ(defaults.object(key), std::nullopt);
    }
    // Setting null removes the key.
    ASSERT_TRUE(defaults.set("Key", "value"));
    ASSERT_TRUE(defaults.set("Key", Value()));
    EXPECT_EQ(defaults.object("Key"), std::nullopt);
}

// The file is replaced in one step: nothing is left beside it, a failed write keeps the old file, and a file this
// program cannot read is reported and replaced at the next write.
TEST_F(UserDefaultsTest, WritesReplaceTheFileInOneStep) {
    UserDefaults defaults(path());
    defaults.set("A", 1);
    ASSERT_TRUE(defaults.synchronize());
    const std::string first = testsupport::readFile(path());
    EXPECT_TRUE(defaults.synchronize()); // nothing changed: nothing written

    UserDefaults unwritable(mDir / "missing-folder/defaults.json");
    unwritable.set("A", 1);
    EXPECT_FALSE(unwritable.synchronize());

    std::filesystem::create_directory(mDir / "blocked");
    UserDefaults blocked(mDir / "blocked");
    blocked.set("B", 2);
    EXPECT_FALSE(blocked.synchronize());
    EXPECT_TRUE(std::filesystem::is_directory(mDir / "blocked"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(mDir.path()), {}), 2);
    EXPECT_EQ(testsupport::readFile(path()), first);

    for (const std::string& damaged :
         {std::string("{\"A\":{\"int\":1}"), std::string("{\"A\":{\"int\":\"1\"}}"),
          std::string("{\"A\":{\"colour\":1}}"), std::string("[]"), std::string("{\"A\":{\"bytes\":\"AB=C\"}}")}) {
        testsupport::writeFile(path(), damaged);
        UserDefaults reader(path());
        EXPECT_EQ(reader.object("A"), std::nullopt) << damaged;
        reader.set("C", 3);
        EXPECT_TRUE(reader.synchronize());
        EXPECT_EQ(jq(".", path()), "{\"C\":{\"int\":3}}\n");
    }
}

// Several threads set and write at once (run under ThreadSanitizer); the file ends valid with every value.
TEST_F(UserDefaultsTest, ThreadsSetAndWriteAtOnce) {
    UserDefaults defaults(path());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&defaults, t] {
            for (int i = 0; i < 20; ++i) {
                defaults.set("T" + std::to_string(t), i);
                defaults.object("T" + std::to_string((t + 1) % 4));
                defaults.synchronize();
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(jq("[.T0.int, .T1.int, .T2.int, .T3.int]", path()), "[19,19,19,19]\n");
}

TEST(UserDefaultsStandardTest, TheApplicationsFileLiesInItsConfigurationFolder) {
    testsupport::TempDir config;
    setenv("NIMBRA_CONFIG_DIR", config.path().c_str(), 1);
    UserDefaults& defaults = UserDefaults::standard();
    unsetenv("NIMBRA_CONFIG_DIR");
    EXPECT_EQ(defaults.path(), config / "defaults.json");
    EXPECT_EQ(&UserDefaults::standard(), &defaults);
}

} // namespace

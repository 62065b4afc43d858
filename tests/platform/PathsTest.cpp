// The user's folders and the application's own, the build's name and version, and the window-text table.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/LocalizedText.h"
#include "platform/foundation/Paths.h"
#include "tests/support/Shell.h"

using platform::LocalizedText;
using platform::Paths;
using testsupport::TempDir;

namespace {

// Sets environment variables for one test and puts the old values back.
class Environment {
public:
    ~Environment() {
        for (const auto& [name, value] : mSaved) {
            value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
        }
    }
    void set(const std::string& name, const char* value) {
        if (!mSaved.count(name)) {
            const char* old = std::getenv(name.c_str());
            mSaved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        value ? setenv(name.c_str(), value, 1) : unsetenv(name.c_str());
    }

private:
    std::map<std::string, std::optional<std::string>> mSaved;
};

mode_t modeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? (info.st_mode & 07777) : 0;
}

class PathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"NIMBRA_DOCUMENTS_DIR", "NIMBRA_DOWNLOAD_DIR", "NIMBRA_CACHE_DIR", "NIMBRA_CONFIG_DIR",
                                 "NIMBRA_STATE_DIR", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
            env.set(name, nullptr);
        }
        env.set("HOME", home.path().c_str());
        env.set("XDG_CONFIG_HOME", nullptr);
    }
    Environment env;
    TempDir home;
};

TEST_F(PathsTest, DefaultsLieInTheHomeFolderAndAreCreated) {
    EXPECT_EQ(Paths::documentsDirectory(), home / "Documents");
    EXPECT_EQ(Paths::downloadsDirectory(), home / "Downloads");
    EXPECT_EQ(Paths::cacheDirectory(), home / ".cache/nimbra");
    EXPECT_EQ(Paths::configDirectory(), home / ".config/nimbra");
    EXPECT_EQ(Paths::stateDirectory(), home / ".local/state/nimbra");
    EXPECT_EQ(modeOf(home / "Documents"), 0755u);
    EXPECT_EQ(modeOf(home / ".cache/nimbra"), 0700u);
    EXPECT_EQ(modeOf(home / ".config/nimbra"), 0700u);
    EXPECT_EQ(modeOf(home / ".local/state/nimbra"), 0700u);
}

TEST_F(PathsTest, UserDirsFileAndOverridesAreHonoured) {
    testsupport::run("mkdir -p " + testsupport::quote(home / ".config"));
    testsupport::writeFile(home / ".config/user-dirs.dirs", "# written by xdg-user-dirs-update\n"
                                                            "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
                                                            "XDG_DOWNLOAD_DIR=\"$HOME/\"\n");
    EXPECT_EQ(Paths::documentsDirectory(), home / "Dokumente");
    // A folder set to the home folder itself counts as unset.
    EXPECT_EQ(Paths::downloadsDirectory(), home / "Downloads");

    TempDir other;
    env.set("NIMBRA_DOWNLOAD_DIR", (other / "d/").c_str());
    env.set("XDG_CACHE_HOME", (other / "cache").c_str());
    EXPECT_EQ(Paths::downloadsDirectory(), other / "d");
    EXPECT_EQ(Paths::cacheDirectory(), other / "cache/nimbra");
    env.set("XDG_STATE_HOME", (other / "state").c_str());
    EXPECT_EQ(Paths::stateDirectory(), other / "state/nimbra");
    env.set("NIMBRA_STATE_DIR", (other / "own-state").c_str());
    EXPECT_EQ(Paths::stateDirectory(), other / "own-state");
    // A relative override is not a place to write to; the default stands.
    env.set("NIMBRA_DOCUMENTS_DIR", "relative/docs");
    EXPECT_EQ(Paths::documentsDirectory(), home / "Dokumente");
}

TEST_F(PathsTest, AFolderThatCannotBeMadeGivesNone) {
    testsupport::writeFile(home / "file", "x");
    env.set("NIMBRA_DOCUMENTS_DIR", (home / "file/Documents").c_str());
    EXPECT_EQ(Paths::documentsDirectory(), "");
}

TEST(BundleTest, NameAndVersionComeFromTheBuild) {
    EXPECT_EQ(platform::Bundle::name(), "Nimbra");
    EXPECT_TRUE(
        ::testing::Matches(::testing::MatchesRegex("[0-9]+\\.[0-9]+\\.[0-9]+"))(platform::Bundle::shortVersion()));
    EXPECT_FALSE(platform::Bundle::buildVersion().empty());
    EXPECT_NE(platform::Bundle::executablePath().find("PathsTest"), std::string::npos);
}

TEST(LocalizedTextTest, StringsFileParsesAndAMissingKeyShowsTheKey) {
    const auto table = LocalizedText::parse("// window texts\n"
                                            "\"OK\" = \"OK\";\n"
                                            "  \"KICK_OUT\"=\"%s removed you: \\\"bye\\\"\\n\" ;\n"
                                            "\"BROKEN\" = \"no end;\n"
                                            "\"NO_SEMICOLON\" = \"x\"\n");
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table.at("KICK_OUT"), "%s removed you: \"bye\"\n");
    LocalizedText::install(table);
    EXPECT_EQ(LocalizedText::lookup("OK"), "OK");
    EXPECT_EQ(LocalizedText::lookup("CANCEL"), "CANCEL");
    LocalizedText::install({});
    EXPECT_EQ(LocalizedText::lookup("OK"), "OK");
    EXPECT_EQ(LocalizedText::lookup("KICK_OUT"), "KICK_OUT");
}

} // namespace

// The General tab with a real account: a user whose full name (the password database's comment field, made with
// useradd -c) is longer than a display name may be. The window, run as that user in a child process, shows the name
// cut with "..." and stores it whole when it closes.

#include "tests/ui/UiTestApp.h"

#include "app/ui/kit/MainQueueBinding.h"
#include "app/ui/kit/Texts.h"
#include "app/ui/windows/QVSettingsViewController.h"
#include "app/ui/windows/QVSettingsWindowController.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/UserAccount.h"
#include "tests/support/Shell.h"
#include "tests/ui/SettingsTestCore.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

NIMBRA_OFFSCREEN_APPLICATION()

namespace {

constexpr const char* kChildFolder = "NIMBRA_SETTINGS_CHILD_DIR";
// 34 characters.
constexpr const char* kFullName = "Bartholomew Maximilian Fairweather";

// A local account made for the test and removed with everything it owns at the end.
class TestUser {
public:
    explicit TestUser(const std::string& fullName) : mName("nbset" + std::to_string(getpid())) {
        mMade = testsupport::run("useradd -M -s /usr/sbin/nologin -c " + testsupport::quote(fullName) + " " + mName +
                                 " 2>&1")
                    .exitCode == 0;
    }
    ~TestUser() {
        if (mMade) {
            testsupport::run("userdel " + mName + " 2>&1");
        }
    }
    bool made() const { return mMade; }
    const std::string& name() const { return mName; }

private:
    std::string mName;
    bool mMade = false;
};

TEST(SettingsFullNameTest, ALongAccountNameShowsCutAndIsStoredWhole) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "making a test account needs root";
    }
    TestUser user(kFullName);
    ASSERT_TRUE(user.made());
    testsupport::TempDir folder;
    ASSERT_EQ(chmod(folder.path().c_str(), 0777), 0);
    // The account runs a copy of this program from the folder: the build folder may lie under one it cannot enter
    // (a clone under a folder of mode 0700).
    const std::string program = folder / "settings-child";
    std::error_code copied;
    std::filesystem::copy_file("/proc/self/exe", program, copied);
    ASSERT_FALSE(copied) << copied.message();
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    const std::string as = "cd " + testsupport::quote(folder.path()) + " && runuser -u " + user.name() + " -- ";
    if (testsupport::run(as + "test -x " + testsupport::quote(program)).exitCode != 0) {
        GTEST_SKIP() << "the test account cannot reach the temporary folder " << folder.path()
                     << " (is TMPDIR under a folder other users may not enter?)";
    }

    const testsupport::CommandResult child =
        testsupport::run(as + "env " + kChildFolder + "=" + testsupport::quote(folder.path()) +
                         " HOME=" + testsupport::quote(folder.path()) + " QT_QPA_PLATFORM=offscreen " +
                         testsupport::quote(program) + " --gtest_filter=SettingsFullNameChild.* 2>&1");
    ASSERT_EQ(child.exitCode, 0) << child.output;

    EXPECT_EQ(testsupport::readFile(folder / "shown.txt"), "Bartholomew Maximili...");
    platform::UserDefaults stored(folder / "defaults.json");
    EXPECT_EQ(stored.stringForKey("SettingsDisplayName"), std::string(kFullName));
}

// The window as the test account sees it; runs only as the child of the test above.
TEST(SettingsFullNameChild, OpenAndClose) {
    const char* folder = std::getenv(kChildFolder);
    if (folder == nullptr) {
        GTEST_SKIP() << "the child of SettingsFullNameTest";
    }
    kit::installWindowTexts();
    kit::MainQueueBinding mainQueue;
    auto core = std::make_shared<uitest::SettingsTestCore>(std::string(folder) + "/defaults.json");
    core->fullName = platform::UserAccount::fullName();
    ASSERT_EQ(core->fullName, kFullName);
    QVSettingsWindowController controller(core);
    controller.showWindow();
    QVSettingsViewController& settings = *controller.settingsViewController();
    testsupport::writeFile(std::string(folder) + "/shown.txt",
                           settings.tabGeneralContentView()->inputTextField()->text().toStdString());
    EXPECT_FALSE(settings.windowShouldClose());
    ASSERT_TRUE(core->defaults().synchronize());
}

} // namespace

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
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof(self) - 1), 0);

    const testsupport::CommandResult child = testsupport::run(
        "runuser -u " + user.name() + " -- env " + kChildFolder + "=" + testsupport::quote(folder.path()) +
        " HOME=" + testsupport::quote(folder.path()) + " QT_QPA_PLATFORM=offscreen " + testsupport::quote(self) +
        " --gtest_filter=SettingsFullNameChild.* 2>&1");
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

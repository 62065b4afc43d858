// The settings window: the tab it opens on, the General tab's name and switches, the About tab's update states, the
// close rule with its interrupt question, the dialog notices, and how the main window gets the window.

#include "tests/ui/UiTestApp.h"

#include "app/core/QVNotificationNames.h"
#include "app/ui/kit/Images.h"
#include "app/ui/kit/MainQueueBinding.h"
#include "app/ui/kit/Modal.h"
#include "app/ui/kit/ProgressIndicator.h"
#include "app/ui/kit/Texts.h"
#include "app/ui/kit/WindowFactory.h"
#include "app/ui/main/Graphemes.h"
#include "app/ui/windows/QVSettingsViewController.h"
#include "app/ui/windows/QVSettingsWindowController.h"
#include "app/ui/windows/SettingsFacadeCore.h"
#include "app/ui/windows/SettingsStoryboardSegue.h"
#include "tests/support/Shell.h"
#include "tests/ui/SettingsTestCore.h"

#include <QTimer>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

NIMBRA_OFFSCREEN_APPLICATION()

namespace {

using uitest::SettingsTestCore;

class SettingsWindowTest : public ::testing::Test {
protected:
    void SetUp() override { kit::installWindowTexts(); }

    // A settings window as the main window makes it, shown; the model's results are set first.
    QVSettingsViewController& open(int32_t checkResult = -1, std::optional<std::string> version = std::nullopt) {
        core->deviceList().setOtaVersionCheckResult(checkResult);
        core->deviceList().setOtaVersion(std::move(version));
        controller = std::make_unique<QVSettingsWindowController>(core);
        controller->showWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(controller->window(), uitest::kWindowWait));
        QCoreApplication::processEvents();
        return *controller->settingsViewController();
    }
    QVSettingsTabGeneralView& general() { return *controller->settingsViewController()->tabGeneralContentView(); }
    QVSettingsTabAboutView& about() { return *controller->settingsViewController()->tabAboutContentView(); }

    // A press and a release, each sending what the button's mask asks for.
    static void click(QWidget* button) { QTest::mouseClick(button, Qt::LeftButton); }
    // Runs the window modally while the steps run, and tells whether the run ended by itself.
    bool runModally(const std::function<void()>& steps) {
        bool ended = false;
        QTimer::singleShot(0, controller->window(), [&] {
            steps();
            QTimer::singleShot(500, controller->window(), [&] {
                if (kit::Modal::isRunning()) {
                    kit::Modal::stop(-1);
                }
            });
        });
        ended = kit::Modal::run(controller->window()) != -1;
        return ended;
    }
    std::optional<std::string> storedName() { return core->defaults().stringForKey("SettingsDisplayName"); }

    kit::MainQueueBinding mainQueue;
    std::shared_ptr<SettingsTestCore> core = std::make_shared<SettingsTestCore>();
    std::unique_ptr<QVSettingsWindowController> controller;
};

TEST_F(SettingsWindowTest, OpensOnTheAboutTabOnlyWhenTheLastCheckFoundANewerVersion) {
    struct Case {
        int32_t result;
        std::optional<std::string> version;
        bool about;
    };
    for (const Case& c : {Case{-1, std::nullopt, false}, Case{0, std::nullopt, false}, Case{1, "3.2.0", true},
                          Case{2, std::nullopt, true}}) {
        SCOPED_TRACE(c.result);
        QVSettingsViewController& settings = open(c.result, c.version);
        EXPECT_EQ(settings.tabAboutContentView()->isVisible(), c.about);
        EXPECT_EQ(settings.tabGeneralContentView()->isVisible(), !c.about);
        EXPECT_FALSE(settings.tabFavoriteContentView()->isVisible());
        EXPECT_FALSE(settings.tabFavorite()->isVisible()) << "the Favorite tab is never offered";
        EXPECT_EQ(settings.tabAbout()->titleColor(), c.about ? QVSettingsViewController::tabSelectedTitleColor()
                                                             : QVSettingsViewController::tabTitleColor());
    }
}

TEST_F(SettingsWindowTest, TheLoadingSpinnerTurnsInTheWindowsMiddle) {
    QVSettingsViewController& settings = open();
    settings.showLoadingView();
    ASSERT_TRUE(settings.loading()->isVisible());
    QWidget& shown = *controller->window();
    const QWidget* spinner = settings.loading()->progressIndicator();
    const QRect drawn(spinner->mapTo(&shown, QPoint(0, 0)), spinner->size());
    EXPECT_LE((drawn.center() - shown.rect().center()).manhattanLength(), 1);
    settings.hideLoadingView();
}

TEST_F(SettingsWindowTest, TabsSwitchOnThePressAndTheFavoriteViewStillShowsWhenSelected) {
    QVSettingsViewController& settings = open();
    QTest::mousePress(settings.tabAbout(), Qt::LeftButton);
    EXPECT_TRUE(settings.tabAboutContentView()->isVisible()) << "switched before the release";
    EXPECT_FALSE(settings.tabGeneralContentView()->isVisible());
    EXPECT_EQ(settings.tabGeneral()->titleColor(), QVSettingsViewController::tabTitleColor());
    QTest::mouseRelease(settings.tabAbout(), Qt::LeftButton);
    QTest::mousePress(settings.tabAbout(), Qt::LeftButton);
    EXPECT_TRUE(settings.tabAboutContentView()->isVisible()) << "pressing the selected tab keeps it";

    settings.selectTab(settings.tabFavorite());
    EXPECT_TRUE(settings.tabFavoriteContentView()->isVisible());
    EXPECT_FALSE(settings.tabAboutContentView()->isVisible());
    EXPECT_TRUE(settings.tabFavoriteContentView()->inputTextField()->text().isEmpty());
}

TEST_F(SettingsWindowTest, WithoutAStoredNameTheFieldShowsTheFullNameAndAnOrdinaryCloseStoresIt) {
    open();
    EXPECT_EQ(general().inputTextField()->text(), "Ann Example");
    EXPECT_TRUE(runModally([&] { controller->window()->close(); })) << "the close ended the modal run";
    EXPECT_TRUE(controller->window()->isVisible()) << "the window never closes itself";
    EXPECT_EQ(storedName(), "Ann Example");
    EXPECT_TRUE(core->deviceList().otaUpgradePaused());
    controller->close();
    EXPECT_FALSE(controller->window()->isVisible()) << "the main window's close after the run goes through";
}

TEST_F(SettingsWindowTest, ALongNameShowsCutButIsStoredWhole) {
    core->fullName = "Maximilian Alexander Wolfgang"; // 29 characters
    open();
    QVTextField2* field = general().inputTextField();
    EXPECT_EQ(field->text(), "Maximilian Alexander...");
    EXPECT_EQ(field->placeholderText(), "Maximilian Alexander");
    general().saveSettings();
    EXPECT_EQ(storedName(), "Maximilian Alexander Wolfgang") << "never the cut text on show";

    // A name the user types is stored as typed.
    field->setText("Room 4");
    general().controlTextDidEndEditing();
    EXPECT_EQ(storedName(), "Room 4");
    field->setText("");
    general().saveSettings();
    EXPECT_FALSE(storedName()) << "an empty field removes the name";
}

TEST_F(SettingsWindowTest, TypedNamesKeepTwentyUserPerceivedCharacters) {
    open();
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // one code point, two UTF-16 units
    const QString family = QString::fromUtf8("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"); // joined by a ZWJ
    const QString accented = QString::fromUtf8("e\xCC\x81");                                  // e and a combining acute
    const QString flag = QString::fromUtf8("\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7");               // two regional indicators
    struct Case {
        QString typed;
        QString kept;
    };
    const std::vector<Case> cases = {
        {emoji.repeated(20), emoji.repeated(20)},
        {emoji.repeated(21), emoji.repeated(20)},
        {family.repeated(21), family.repeated(20)},
        {accented.repeated(25), accented.repeated(20)},
        {flag.repeated(22), flag.repeated(20)},
        {QString("a").repeated(21), QString("a").repeated(20)},
        {QString("b").repeated(19), QString("b").repeated(19)},
    };
    QVTextField2* field = general().inputTextField();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        field->setText(c.typed);
        general().controlTextDidChange();
        EXPECT_EQ(field->text(), c.kept);
        EXPECT_EQ(Graphemes::count(field->text()), Graphemes::count(c.kept));
        general().controlTextDidEndEditing();
        EXPECT_EQ(storedName(), c.kept.toStdString());
    }
}

TEST_F(SettingsWindowTest, TheBoxesShowTheKeysTheApplicationFollowsAndTellTheFacade) {
    core->defaults().set("SettingsAutoUnmute", true);
    core->defaults().set("SettingsAutoProjection", "yes"); // another type reads as off
    open();
    EXPECT_FALSE(general().btnAutoProjection()->isOn());
    EXPECT_TRUE(general().btnAutoUnmute()->isOn()) << "the sound box shows the key the facade follows";

    QTest::mousePress(general().btnAutoProjection(), Qt::LeftButton);
    EXPECT_EQ(core->defaults().boolForKey("SettingsAutoProjection"), true);
    QTest::mouseRelease(general().btnAutoProjection(), Qt::LeftButton);
    click(general().btnAutoUnmute());
    EXPECT_EQ(core->defaults().boolForKey("SettingsAutoUnmute"), false);
    EXPECT_EQ(core->defaults().boolForKey("kSettingsAutoUnmute"), false);
    EXPECT_EQ(core->facadeCalls, (std::vector<std::string>{"autoProjection on", "autoUnmute off"}))
        << "one call per press, none on the release";
    EXPECT_EQ(general().btnAutoProjection()->image().toImage(), kit::namedImage("SettingsCheckBoxYellow").toImage());
    EXPECT_EQ(general().btnAutoUnmute()->image().toImage(), kit::namedImage("SettingsCheckBox").toImage());
}

TEST_F(SettingsWindowTest, TheAboutTabShowsTheLastCheckResult) {
    struct Case {
        int32_t result;
        std::optional<std::string> version;
        int state;
        QString message;
    };
    const QString newVersion = kit::text("SETTINGS_TAB_ABOUT_NEW_VERSION_AVAILABLE");
    for (const Case& c : {Case{1, "3.2.0", 1, newVersion + "3.2.0"}, Case{0, std::nullopt, 3, "up to date"},
                          Case{-1, std::nullopt, 0, ""}, Case{1, std::nullopt, 0, ""}}) {
        SCOPED_TRACE(c.result);
        open(c.result, c.version);
        EXPECT_EQ(about().upgradeState(), c.state);
        EXPECT_TRUE(about().btnUpgradeEnabled());
        EXPECT_EQ(!about().labelMsg()->isHidden(), !c.message.isEmpty());
        if (c.state == 1) {
            EXPECT_EQ(about().labelMsg()->text(), c.message) << "the version follows with no separator";
            EXPECT_EQ(about().btnUpgrade()->title(), kit::text("SETTINGS_TAB_ABOUT_UPGRADE_NOW"));
        }
        if (c.state == 3) {
            EXPECT_EQ(about().labelMsg()->palette().color(QPalette::WindowText), about().msg2Color());
        }
    }
}

TEST_F(SettingsWindowTest, TheVersionLabelJoinsVersionAndBuild) {
    const QString prefix = kit::text("SETTINGS_TAB_ABOUT_VERSION");
    open();
    EXPECT_EQ(about().labelCurrentVersion()->text(), prefix + "3.1.0.120");
    EXPECT_EQ(about().btnVersionHistory()->x(),
              about().labelCurrentVersion()->x() + about().labelCurrentVersion()->width() + 10);
    core->build.clear();
    open();
    EXPECT_EQ(about().labelCurrentVersion()->text(), prefix + "3.1.0");
}

TEST_F(SettingsWindowTest, ACheckWithoutNetworkWarnsAndEnablesTheButtonAgain) {
    core->networkAvailable = false;
    open(0);
    QVSettingsButton* upgrade = about().btnUpgrade();
    QTest::mousePress(upgrade, Qt::LeftButton);
    EXPECT_TRUE(about().checkingIndicator()->isAnimating()) << "the spinner starts on the press";
    EXPECT_FALSE(about().labelMsg()->isVisible()) << "the up-to-date line is cleared";
    QTest::mouseRelease(upgrade, Qt::LeftButton);
    EXPECT_FALSE(about().btnUpgradeEnabled());
    ASSERT_TRUE(uitest::waitUntil([&] { return about().btnUpgradeEnabled(); }));
    EXPECT_EQ(about().labelMsg()->text(), kit::text("UPGRADE_CONNECT_FAILED"));
    EXPECT_EQ(about().labelMsg()->palette().color(QPalette::WindowText), about().msg1Color());
    EXPECT_EQ(upgrade->title(), kit::text("SETTINGS_TAB_ABOUT_CHECK_UPDATE"));
    EXPECT_FALSE(about().checkingIndicator()->isVisible());
}

TEST_F(SettingsWindowTest, AnAnswerThatIsNotANewerVersionWithItsTextStopsTheSpinner) {
    open(-1);
    QTest::mousePress(about().btnUpgrade(), Qt::LeftButton);
    ASSERT_TRUE(about().checkingIndicator()->isAnimating());
    // What the model tells its listeners of an answer that lacks its version text.
    core->deviceList().setOtaVersionCheckResult(1);
    core->deviceList().onOTAUpdaterGotVersionInformation(platform::Dictionary());
    EXPECT_FALSE(about().checkingIndicator()->isAnimating());
    EXPECT_TRUE(about().btnUpgradeEnabled());
    EXPECT_EQ(about().upgradeState(), 0);
}

TEST_F(SettingsWindowTest, TheUpgradeButtonGrowsWithItsTitleAndPushesTheStatusRight) {
    open();
    QVSettingsButton* upgrade = about().btnUpgrade();
    const int before = upgrade->width();
    const int labelBefore = about().labelMsg()->x();
    about().showNewVersion("9.9.9");
    const int fitted = static_cast<int>(std::ceil(QFontMetricsF(upgrade->font()).horizontalAdvance(upgrade->title())));
    EXPECT_EQ(upgrade->width(), fitted + 16);
    EXPECT_EQ(about().labelMsg()->x() - labelBefore, upgrade->width() - before);
}

TEST_F(SettingsWindowTest, ADownloadMovesTheBarAndItsEndInstallsOnlyWhenVerifiedAndNotPaused) {
    open(1, "3.2.0");
    QVDeviceList& model = core->deviceList();
    click(about().btnUpgrade());
    EXPECT_EQ(about().upgradeState(), 2);
    EXPECT_TRUE(about().downloadIndicator()->isVisible());
    EXPECT_EQ(about().btnUpgrade()->title(), kit::text("SETTINGS_TAB_ABOUT_UPGRADING"));
    EXPECT_EQ(about().labelMsg()->text(), kit::text("SETTINGS_TAB_ABOUT_UPGRADE_IN_PROCESS"));

    model.setOtaFileSize(1024000);
    model.onOTAUpdaterDownloadBegin(1024000);
    model.onOTAUpdaterDownloading(512000);
    ASSERT_TRUE(uitest::waitUntil([&] { return about().downloadIndicatorValue() == 50.0; }));
    EXPECT_EQ(about().downloadIndicator()->value(), 50);

    // The model verifies the real bytes before its windows hear the end; here the view hears it with the model's
    // results set by hand.
    model.setOtaVerifyResult(true);
    model.setOtaUpgradePaused(true);
    about().onOTAUpdaterDownloadEnd(platform::Bytes());
    EXPECT_EQ(core->installs, 0) << "nothing is installed while the close question is up";

    model.setOtaVerifyResult(false);
    about().onOTAUpdaterDownloadEnd(platform::Bytes());
    ASSERT_TRUE(uitest::waitUntil([&] { return about().upgradeState() == 0; }));
    EXPECT_FALSE(about().labelMsg()->isVisible()) << "an unverified package returns to idle, no message";
    EXPECT_TRUE(about().btnUpgradeEnabled());

    model.setOtaVerifyResult(true);
    model.setOtaUpgradePaused(false);
    about().onOTAUpdaterDownloadEnd(platform::Bytes());
    EXPECT_EQ(core->installs, 1);
    EXPECT_TRUE(uitest::waitUntil([&] { return core->terminations == 1; }));
}

TEST_F(SettingsWindowTest, CloseDuringADownloadAsksReturnAbandonsEscapeContinues) {
    for (const bool abandon : {true, false}) {
        SCOPED_TRACE(abandon ? "Return" : "Escape");
        open(1, "3.2.0");
        QVDeviceList& model = core->deviceList();
        click(about().btnUpgrade());
        model.setOtaDownloadIndicatorValue(42);
        QVDialog2* dialog = controller->settingsViewController()->dialog();
        const bool ended = runModally([&] {
            controller->window()->close();
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_EQ(dialog->textStringValue(), kit::text("INTERRUPT_UPGRADE"));
            EXPECT_EQ(dialog->buttonCount(), 2);
            EXPECT_TRUE(model.otaUpgradePaused());
            QTest::keyClick(controller->window()->windowHandle(), abandon ? Qt::Key_Return : Qt::Key_Escape);
            EXPECT_FALSE(dialog->isVisible());
        });
        EXPECT_EQ(ended, abandon);
        EXPECT_EQ(about().upgradeState(), abandon ? 1 : 2);
        EXPECT_EQ(model.otaUpgradePaused(), abandon) << "continuing clears the pause, abandoning leaves it";
        EXPECT_FALSE(storedName()) << "the name is not stored on either answer";
    }
}

TEST_F(SettingsWindowTest, ContinuingAfterTheDownloadEndedVerifiedInstallsThen) {
    open(1, "3.2.0");
    QVDeviceList& model = core->deviceList();
    click(about().btnUpgrade());
    model.setOtaDownloadIndicatorValue(60);
    QVSettingsViewController& settings = *controller->settingsViewController();
    EXPECT_FALSE(settings.windowShouldClose());
    model.setOtaDownloadIndicatorValue(100);
    model.setOtaVerifyResult(true);
    about().onOTAUpdaterDownloadEnd(platform::Bytes());
    EXPECT_EQ(core->installs, 0);
    QTest::keyClick(controller->window()->windowHandle(), Qt::Key_Escape);
    EXPECT_EQ(core->installs, 1);
    EXPECT_TRUE(uitest::waitUntil([&] { return core->terminations == 1; }));

    // A complete download asks nothing on the next close: the name is stored and the run ends.
    EXPECT_TRUE(runModally([&] { controller->window()->close(); }));
    EXPECT_FALSE(settings.dialog()->isVisible());
    EXPECT_EQ(storedName(), "Ann Example");
}

TEST_F(SettingsWindowTest, TheShowDialogNoticeNeedsTypeMessageAndValueOne) {
    QVSettingsViewController& settings = open();
    struct Case {
        platform::Dictionary info;
        bool shown;
        QString okTitle;
    };
    platform::Dictionary full;
    full.set("TYPE", 1);
    full.set("MESSAGE", "Hello");
    full.set("VALUE", 1);
    platform::Dictionary titled = full;
    titled.set("TITLE1", "Fine");
    platform::Dictionary two = full;
    two.set("VALUE", 2);
    platform::Dictionary noMessage = full;
    noMessage.erase("MESSAGE");
    for (const Case& c : {Case{full, true, kit::text("OK")}, Case{titled, true, "Fine"}, Case{two, false, ""},
                          Case{noMessage, false, ""}}) {
        settings.hideDialog();
        settings.dialog()->btnOk()->setTitle("");
        platform::NotificationCenter::defaultCenter().post("@SettingsShowDialog", c.info);
        QTest::qWait(50);
        EXPECT_EQ(settings.dialog()->isVisible(), c.shown);
        if (c.shown) {
            EXPECT_EQ(settings.dialog()->btnOk()->title(), c.okTitle);
            EXPECT_EQ(settings.dialog()->iconType(), 1);
        }
    }
    platform::NotificationCenter::defaultCenter().post("@SettingsHideDialog");
    ASSERT_TRUE(uitest::waitUntil([&] { return !settings.dialog()->isVisible(); }));
}

TEST_F(SettingsWindowTest, TheReleaseNotesAndLicenceButtonsOpenOnlyWholeWebAddresses) {
    open();
    click(about().btnVersionHistory());
    click(about().btnEula());
    EXPECT_EQ(core->opened, (std::vector<std::string>{core->releaseNotes, core->licence}));
    core->opened.clear();
    core->releaseNotes = "not an address";
    core->licence = "file:///etc/passwd";
    click(about().btnVersionHistory());
    click(about().btnEula());
    EXPECT_TRUE(core->opened.empty());
}

TEST_F(SettingsWindowTest, WithoutAWebAddressTheButtonsOpenTheProgramsOwnDocumentsAndWithNeitherTheyAreHidden) {
    struct Case {
        const char* configured;
        const char* document;
        const char* opened; // empty: the button is hidden
    };
    const Case cases[] = {
        {"", "/opt/nimbra/doc/page.html", "file:///opt/nimbra/doc/page.html"},
        {"file:///etc/passwd", "/opt/nimbra/doc/page.html", "file:///opt/nimbra/doc/page.html"},
        {"https://releases.invalid/page", "/opt/nimbra/doc/page.html", "https://releases.invalid/page"},
        {"", "", ""},
        {"not an address", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.configured) + " / " + c.document);
        core->releaseNotes = core->licence = c.configured;
        core->releaseNotesFile = core->licenceFile = c.document;
        core->opened.clear();
        open();
        const bool shown = *c.opened != 0;
        EXPECT_EQ(!about().btnVersionHistory()->isHidden(), shown);
        EXPECT_EQ(!about().btnEula()->isHidden(), shown);
        if (shown) {
            click(about().btnVersionHistory());
            click(about().btnEula());
            EXPECT_EQ(core->opened, (std::vector<std::string>{c.opened, c.opened}));
        }
        controller.reset();
    }
}

TEST(SettingsFacadeCoreTest, TheProgramsDocumentsLieBesideItInTheBuildTreeAndUnderShareWhenInstalled) {
    const std::string program = std::string(NIMBRA_BINARY_DIR) + "/app/ui";
    for (const char* name : {"RELEASE-NOTES.html", "LICENCE.html"}) {
        const std::string found = SettingsFacadeCore::findDocument(name, SettingsFacadeCore::documentFolders(program));
        EXPECT_FALSE(found.empty()) << name;
        EXPECT_FALSE(testsupport::readFile(found).empty()) << name;
    }
    testsupport::TempDir installed;
    std::filesystem::create_directories(installed / "bin");
    std::filesystem::create_directories(installed / "share/doc/nimbra");
    testsupport::writeFile(installed / "share/doc/nimbra/LICENCE.html", "<p>licences</p>");
    EXPECT_EQ(SettingsFacadeCore::findDocument("LICENCE.html", SettingsFacadeCore::documentFolders(installed / "bin")),
              std::filesystem::canonical(installed / "share/doc/nimbra/LICENCE.html").string());
    EXPECT_EQ(
        SettingsFacadeCore::findDocument("RELEASE-NOTES.html", SettingsFacadeCore::documentFolders(installed / "bin")),
        "");
}

TEST_F(SettingsWindowTest, TheAutoCheckBoxStartsOnUnlessFalseIsStoredAndStoresEachClick) {
    for (const auto& [stored, on] : std::vector<std::pair<std::optional<platform::Value>, bool>>{
             {std::nullopt, true}, {platform::Value(false), false}, {platform::Value("no"), true}}) {
        core->defaults().remove("SettingsAutoCheck");
        if (stored) {
            core->defaults().set("SettingsAutoCheck", *stored);
        }
        open();
        EXPECT_EQ(about().btnAutoCheck()->isOn(), on);
    }
    click(about().btnAutoCheck());
    EXPECT_EQ(core->defaults().boolForKey("SettingsAutoCheck"), false);
    click(about().btnAutoCheck());
    EXPECT_EQ(core->defaults().boolForKey("SettingsAutoCheck"), true);
}

// What the window stores is in the settings file at once, as a new reader of the file (the program's next start)
// sees it, however the program then ends.
TEST_F(SettingsWindowTest, EveryChangeIsInTheSettingsFileAtOnce) {
    testsupport::TempDir home;
    const std::string file = home / "defaults.json";
    core = std::make_shared<SettingsTestCore>(file);
    auto reread = [&] { return std::make_unique<platform::UserDefaults>(file); };
    open();

    general().inputTextField()->setText("Room 4");
    general().controlTextDidEndEditing();
    EXPECT_EQ(reread()->stringForKey("SettingsDisplayName"), "Room 4");
    general().inputTextField()->setText("Lab");
    general().saveSettings();
    EXPECT_EQ(reread()->stringForKey("SettingsDisplayName"), "Lab");
    click(general().btnAutoProjection());
    EXPECT_EQ(reread()->boolForKey("SettingsAutoProjection"), true);
    click(general().btnAutoUnmute());
    EXPECT_EQ(reread()->boolForKey("kSettingsAutoUnmute"), true);
    EXPECT_EQ(reread()->boolForKey("SettingsAutoUnmute"), true);

    controller->settingsViewController()->selectTab(controller->settingsViewController()->tabAbout());
    click(about().btnAutoCheck());
    EXPECT_EQ(reread()->boolForKey("SettingsAutoCheck"), false);
    general().inputTextField()->setText("");
    general().saveSettings();
    EXPECT_FALSE(reread()->object("SettingsDisplayName"));
}

TEST_F(SettingsWindowTest, TheFavoriteTabStoresItsPathAndItsButtonsDoNothing) {
    open();
    QVSettingsTabFavoriteView& favorite = *controller->settingsViewController()->tabFavoriteContentView();
    controller->settingsViewController()->selectTab(controller->settingsViewController()->tabFavorite());
    QVTextField* field = favorite.inputTextField();
    field->setFocus();
    QTest::keyClicks(field, "/tmp/list");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(field->text(), "/tmp/list\n") << "Return adds a line break instead of ending the editing";
    field->setText("/tmp/favourites.json");
    favorite.controlTextDidEndEditing();
    EXPECT_EQ(core->defaults().stringForKey("FavoriteListPath"), "/tmp/favourites.json");
    field->clear();
    favorite.controlTextDidEndEditing();
    EXPECT_FALSE(core->defaults().object("FavoriteListPath"));

    const kit::Layer before = favorite.btnDefaultPath()->layer();
    for (QVSettingsButton* button :
         {favorite.btnOpenFile(), favorite.btnDefaultPath(), favorite.btnImportFile(), favorite.btnExportFile()}) {
        click(button);
    }
    EXPECT_EQ(favorite.btnDefaultPath()->layer().backgroundColor, before.backgroundColor);
    EXPECT_FALSE(core->defaults().object("FavoriteListPath"));
    EXPECT_TRUE(field->text().isEmpty());
}

TEST_F(SettingsWindowTest, TheFactoryMakesTheWindowAndTheSegueAsksTheMainWindowForIt) {
    registerSettingsWindow([this] { return core; });
    auto made = kit::WindowFactory::make<kit::WindowController>("SettingsWindowController");
    ASSERT_TRUE(made);
    EXPECT_TRUE(qobject_cast<QVSettingsViewController*>(made->contentViewController()));

    int asked = 0;
    int dummy = 0;
    platform::NotificationCenter::defaultCenter().addObserver(&dummy, QVNotificationNames::kShortcutCommandMinus,
                                                              [&](const platform::Notification&) { ++asked; });
    SettingsStoryboardSegue segue("OpenSettings", nullptr, nullptr);
    segue.perform();
    platform::NotificationCenter::defaultCenter().removeObserver(&dummy);
    EXPECT_EQ(asked, 1);
}

} // namespace

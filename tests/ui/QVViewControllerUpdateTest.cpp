// The main window's share of the update: the settings button's badge for a newer release, and the window leaving
// the shared model's update listeners after the first answer or an error.

#include "tests/ui/UiTestApp.h"

#include "app/ui/kit/Images.h"
#include "app/ui/kit/MainQueueBinding.h"
#include "app/ui/kit/Texts.h"
#include "app/ui/main/FacadeCore.h"
#include "app/ui/main/QVButton2.h"
#include "app/ui/main/QVDeviceList.h"
#include "app/ui/main/QVViewController.h"

#include <string>
#include <vector>

NIMBRA_OFFSCREEN_APPLICATION()

namespace {

using platform::Dictionary;

// The real core, with the calls that would reach the network noted instead.
class QuietCore : public FacadeCore {
public:
    void setNetworkAvailable(bool) override {}
    void log(int, const std::string&) override {}
};

bool sameImage(const QPixmap& a, const QPixmap& b) {
    return !a.isNull() && a.toImage() == b.toImage();
}

Dictionary description(const std::string& version, int64_t build) {
    return Dictionary{{"filename", "Nimbra.zip"},
                      {"signature", std::string(512, 'A')},
                      {"version", version},
                      {"buildNumber", build},
                      {"url", "https://127.0.0.1:1/Nimbra.zip"}};
}

struct MainWindowUpdate : ::testing::Test {
    kit::MainQueueBinding binding;
    std::shared_ptr<QuietCore> core = std::make_shared<QuietCore>();
    std::unique_ptr<QVViewController> controller;

    void SetUp() override {
        kit::installWindowTexts();
        controller = std::make_unique<QVViewController>(core);
        controller->view();
        QVDeviceList::shared().setRunningVersion("1.2.3", "45");
        QVDeviceList::shared().addOTAListener(controller->updateListener());
        ASSERT_EQ(QVDeviceList::shared().otaListenerCount(), 1u);
    }
    void TearDown() override {
        controller.reset();
        QTest::qWait(30);
    }

    bool badged() const {
        QVButton2* button = controller->btnSettings();
        return sameImage(button->imageForNormal(), kit::namedImage("BtnSettings2")) &&
               sameImage(button->imageForPressed(), kit::namedImage("BtnSettingsPressed2"));
    }
    bool plain() const {
        QVButton2* button = controller->btnSettings();
        return sameImage(button->imageForNormal(), kit::namedImage("BtnSettings")) &&
               sameImage(button->imageForPressed(), kit::namedImage("BtnSettingsPressed"));
    }
    // Waits (a bound that only catches a hang) until the window has left the update listeners.
    bool left() const {
        return QTest::qWaitFor([] { return QVDeviceList::shared().otaListenerCount() == 0; }, 10000);
    }
};

TEST_F(MainWindowUpdate, OnlyANewerReleaseBadgesTheSettingsButtonAndEveryAnswerEndsTheListening) {
    struct Case {
        const char* what;
        Dictionary information;
        bool badge;
    };
    const std::vector<Case> cases = {
        {"the running release", description("1.2.3", 45), false},
        {"an older release", description("1.1.0", 99), false},
        {"an answer the check refuses", Dictionary{{"filename", "update.ZIP"}}, false},
        {"a newer build", description("1.2.3", 46), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        EXPECT_TRUE(plain());
        QVDeviceList::shared().onOTAUpdaterGotVersionInformation(c.information);
        ASSERT_TRUE(left());
        QTest::qWait(30);
        EXPECT_EQ(badged(), c.badge);
        EXPECT_EQ(plain(), !c.badge);
    }
}

TEST_F(MainWindowUpdate, DownloadReportsChangeNothingAndAnErrorEndsTheListening) {
    QVDeviceList& model = QVDeviceList::shared();
    model.onOTAUpdaterDownloadBegin(100);
    model.onOTAUpdaterDownloading(50);
    QTest::qWait(30);
    EXPECT_EQ(model.otaListenerCount(), 1u) << "download reports leave the window listening";
    EXPECT_TRUE(plain());

    model.onOTAUpdaterError({"HttpResponse", 500, "failed"});
    ASSERT_TRUE(left());
    QTest::qWait(30);
    EXPECT_TRUE(plain());
}

} // namespace

// test-labels: gui
// The mute button of a receiver's panel without the loopback sound device, against a private PulseAudio: its
// dialog offers to add the device (and says so, rather than a download), OK adds it to the sound server (pactl sees
// it), and the panel takes its sound look at once; the next click mutes or unmutes, with no word of a restart. A
// device added by hand since start is taken up the same way on the next click.

#include "tests/ui/MainWindowFixture.h"
#include "tests/ui/UiTestApp.h"

#include "app/ui/kit/Images.h"
#include "app/ui/kit/Texts.h"
#include "app/ui/main/FacadeCore.h"
#include "app/ui/main/QVDeviceList.h"
#include "app/ui/main/QVViewController.h"
#include "tests/support/PulseServer.h"
#include "tests/support/SoundTools.h"

#include <QTest>

#include <mutex>
#include <string>
#include <vector>

NIMBRA_OFFSCREEN_APPLICATION()

namespace {

using platform::Dictionary;
using uitest::post;

constexpr const char* kLoopback = "BlackHole2ch_UID";

// The real core's sound-device calls; the receiver's commands and lookups are the test's.
class RecordingCore : public FacadeCore {
public:
    std::optional<Dictionary> getConnectedDeviceByUID(const std::string& uid) override {
        return uid == "A" ? std::optional(uitest::device("A", "Room A")) : std::nullopt;
    }
    std::string getDeviceNameByUID(const std::string&) override { return "Room A"; }
    void log(int, const std::string&) override {}
    void logOp(int) override {}
    void setNetworkAvailable(bool) override {}
    void mute(const std::string& uid) override { note("mute " + uid); }
    void unmute(const std::string& uid) override { note("unmute " + uid); }
    void showWarning(const std::string& message) override { note("warning " + message); }

    std::vector<std::string> take() {
        std::lock_guard lock(mMutex);
        return std::exchange(mCalls, {});
    }

private:
    void note(std::string call) {
        std::lock_guard lock(mMutex);
        mCalls.push_back(std::move(call));
    }
    std::mutex mMutex;
    std::vector<std::string> mCalls;
};

bool shows(QVButton2* button, const char* image) {
    return button->imageForNormal().toImage() == kit::namedImage(image).toImage();
}

struct SoundDeviceDialog : uitest::MainWindowFixture<RecordingCore> {
    void SetUp() override {
        std::string error;
        pulse = testsupport::PulseServer::start({.sinks = {"Speakers"}}, error);
        ASSERT_TRUE(pulse) << error;
        pulse->makeDefault();
        // The model read the device at its creation, in whichever test came first.
        QVDeviceList::shared().setAudioDriverInstalled(false);
        uitest::MainWindowFixture<RecordingCore>::SetUp();
        post("DeviceStateChanged", {{"UID", "A"}, {"OLD_STATE", 3}, {"STATE", 4}});
        ASSERT_TRUE(uitest::waitUntil([&] { return controller->deviceControlPanelCurrentList().size() == 1; }));
        panel = controller->deviceControlPanelCurrentList().front();
        ASSERT_TRUE(uitest::waitUntil([&] { return panel->isVisible(); }));
    }
    void TearDown() override {
        uitest::MainWindowFixture<RecordingCore>::TearDown();
        unsetenv("PULSE_SERVER");
    }
    void settle() override { QTest::qWait(30); }

    bool hasLoopback() const {
        return testsupport::run(pulse->environment() + "pactl list short sinks").output.find(kLoopback) !=
               std::string::npos;
    }
    // The image the mute button shows with the sound device there, muted or not.
    const char* soundLook() const { return panel->muted() ? "BtnMute" : "BtnUnmute"; }
    void clickMute() { QTest::mouseClick(panel->btnMute(), Qt::LeftButton); }

    std::unique_ptr<testsupport::PulseServer> pulse;
    QVDeviceControlPanel* panel = nullptr;
};

TEST_F(SoundDeviceDialog, OkAddsTheLoopbackDeviceAndThePanelUsesItAtOnce) {
    EXPECT_TRUE(shows(panel->btnMute(), "BtnNoAudio"));
    clickMute();
    ASSERT_TRUE(uitest::waitUntil([&] { return controller->dialog()->isVisible(); }));
    EXPECT_EQ(controller->dialog()->textStringValue(), kit::text("AUDIO_DRIVER_REQUIRED"));
    EXPECT_EQ(controller->dialog()->textStringValue().contains("ownload"), false) << "nothing is downloaded";
    EXPECT_FALSE(hasLoopback());

    QTest::mouseClick(controller->dialog()->btnOk(), Qt::LeftButton);
    EXPECT_TRUE(hasLoopback()) << testsupport::pactl(*pulse, "list short sinks");
    EXPECT_FALSE(controller->dialog()->isVisible());
    EXPECT_TRUE(shows(panel->btnMute(), soundLook()));
    EXPECT_TRUE(panel->btnMute()->isEnabled());
    EXPECT_TRUE(core->take().empty());

    // The next click is the mute button's own: no dialog, no restart.
    const bool muted = panel->muted();
    clickMute();
    settle();
    EXPECT_EQ(core->take(), (std::vector<std::string>{(muted ? "unmute A" : "mute A")}));
    EXPECT_FALSE(controller->dialog()->isVisible());
}

TEST_F(SoundDeviceDialog, ADeviceAddedByHandSinceStartIsTakenUpOnTheNextClick) {
    EXPECT_TRUE(shows(panel->btnMute(), "BtnNoAudio"));
    ASSERT_EQ(testsupport::run(pulse->environment() +
                               "pactl load-module module-null-sink sink_name=" + std::string(kLoopback))
                  .exitCode,
              0);
    clickMute();
    settle();
    EXPECT_TRUE(shows(panel->btnMute(), soundLook()));
    EXPECT_FALSE(controller->dialog()->isVisible());
    EXPECT_TRUE(core->take().empty()) << "no warning to restart";
    EXPECT_TRUE(QVDeviceList::shared().audioDriverInstalled());
}

} // namespace

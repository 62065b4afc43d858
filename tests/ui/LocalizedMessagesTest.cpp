// The core's warnings and errors from a text key: each one reaches the message box request of the running facade
// with its looked-up text and its kind; before the core has started, nothing is posted.

#include "app/core/QV.h"
#include "app/core/QVNotificationNames.h"
#include "app/ui/main/UINotifications.h"
#include "platform/foundation/LocalizedText.h"
#include "tests/core/CoreTestHome.h"
#include "tests/core/NoticeRecorder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

namespace names = QVNotificationNames;

struct Case {
    std::function<void()> show;
    std::string key;
    int32_t type;
};

constexpr int32_t kWarning = 1;
constexpr int32_t kError = 2;

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {showModeratorModeWarning, "MODERATOR_MODE_WARNING", kWarning},
        {showOpenWindowContentSharingFailedError, "OPEN_WINDOW_CONTENT_SHARING_FAILED", kError},
        {showConnectToDeviceFailedError, "CONNECT_TO_DEVICE_FAILED", kError},
        {showMaximumProjectionReachedWarning, "MAXIMUM_PROJECTION_REACHED", kWarning},
        {showAirplayIsStreamingWarning, "AIRPLAY_IS_STREAMING", kWarning},
        {showStartStreamFailedWarning, "START_STREAM_FAILED", kWarning},
        {showMaximumConnectionReachedWarning, "MAXIMUM_CONNECTION_REACHED", kWarning},
        {showAlreadyConnectedWarning, "ALREADY_CONNECTED_ERROR", kWarning},
        {showOne2ManyMaximumWarning, "ONE2MANY_MAXIMUM_ERROR", kWarning},
        {showDeviceDisconnectedUnexpectedlyError, "DEVICE_DISCONNECTED_UNEXPECTEDLY", kError},
        {showNtdFormatError, "NTD_FORMAT_ERROR", kError},
        {showUpdateAppWarning, "UPDATE_APP", kWarning},
        {showUpdateWpsWarning, "UPDATE_WPS", kWarning},
    };
    return all;
}

TEST(LocalizedMessagesTest, EachReachesTheMessageBoxWithItsTextAndKind) {
    platform::LocalizedText::Table texts = {{"OK", "Fine"}};
    for (const Case& c : cases()) {
        // A text that would misbehave if anything on the way read it as a format.
        texts[c.key] = "Text of " + c.key + " %s %n 100%";
    }
    platform::LocalizedText::install(texts);
    coretest::NoticeRecorder notices({names::kShowDialog});

    showModeratorModeWarning();
    ASSERT_NE(QV::start(), nullptr);
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.key);
        c.show();
        coretest::NoticeRecorder::Notice notice;
        ASSERT_TRUE(notices.waitFor([](const auto&) { return true; }, &notice));
        EXPECT_EQ(notice.payload, (platform::Dictionary{{names::kKeyType, c.type},
                                                        {names::kKeyMessage, texts[c.key]},
                                                        {names::kKeyValue, int32_t{1}},
                                                        {names::kKeyTitle1, "Fine"}}));
    }
    QV::stop();
    EXPECT_TRUE(notices.take().empty());
}

} // namespace

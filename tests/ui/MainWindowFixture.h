#pragma once

// The main window on the offscreen platform, its controller made with a recording core of the test's own.

#include "tests/ui/UiTestApp.h"

#include "app/ui/kit/MainQueueBinding.h"
#include "app/ui/kit/Texts.h"
#include "app/ui/main/QVViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"

#include <QWidget>

#include <memory>
#include <string>

namespace uitest {

inline void post(const std::string& name, platform::Dictionary payload = {}) {
    platform::NotificationCenter::defaultCenter().post(name, std::move(payload));
}

// A receiver's record as the core hands a connected one out.
inline platform::Dictionary device(const std::string& uid, const std::string& name,
                                   const std::string& ip = "127.0.0.9") {
    return platform::Dictionary{{"UID", uid}, {"NAME", name}, {"IP", ip}, {"STATE", 4}};
}

// Shows the window in SetUp; TearDown closes it and lets the main queue settle (settle: the test's own way).
template <typename Core> struct MainWindowFixture : ::testing::Test {
    kit::MainQueueBinding binding;
    std::shared_ptr<Core> core = std::make_shared<Core>();
    std::unique_ptr<QVViewController> controller;
    QWidget* view = nullptr;

    void SetUp() override {
        kit::installWindowTexts();
        controller = std::make_unique<QVViewController>(core);
        view = controller->view();
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view, kWindowWait));
    }
    void TearDown() override {
        controller.reset();
        settle();
    }
    // Lets the main queue run what the closed window queued.
    virtual void settle() = 0;
};

} // namespace uitest

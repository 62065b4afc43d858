#pragma once

// The main window on the offscreen platform, its controller made with a recording core of the test's own.

#include "tests/ui/UiTestApp.h"

#include "app/ui/kit/MainQueueBinding.h"
#include "app/ui/kit/Texts.h"
#include "app/ui/main/QVViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"

#include <QWidget>

#include <sched.h>

#include <cerrno>
#include <cstring>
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

// The window's set-up starts the real network monitor, which reads the links, addresses and routes of the network
// namespace of the thread that starts it. This thread moves, once per program, into a namespace of its own with
// nothing in it, so the monitor reports no network whatever network the host has. Empty, or why the move failed.
inline const std::string& enterEmptyNetworkNamespace() {
    static const std::string error = [] {
        return unshare(CLONE_NEWNET) == 0 ? std::string() : std::string("unshare: ") + std::strerror(errno);
    }();
    return error;
}

// Shows the window in SetUp; TearDown closes it and lets the main queue settle (settle: the test's own way).
template <typename Core> struct MainWindowFixture : ::testing::Test {
    kit::MainQueueBinding binding;
    std::shared_ptr<Core> core = std::make_shared<Core>();
    std::unique_ptr<QVViewController> controller;
    QWidget* view = nullptr;

    void SetUp() override {
        if (const std::string& error = enterEmptyNetworkNamespace(); !error.empty()) {
            GTEST_SKIP() << "the main window's tests run in a network namespace of their own, free of the host's "
                            "routes, and this process may not make one ("
                         << error << "); run them through scripts/test or scripts/netns";
        }
        kit::installWindowTexts();
        controller = std::make_unique<QVViewController>(core);
        view = controller->view();
        view->show();
        ASSERT_TRUE(uitest::waitExposed(*view));
    }
    void TearDown() override {
        controller.reset();
        settle();
    }
    // Lets the main queue run what the closed window queued.
    virtual void settle() = 0;
};

} // namespace uitest

#pragma once

// The sender core as the program runs it, for the road programs: a private home with the test key set, and the facade
// logged in to the test receiver and projecting to it.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "app/core/QV.h"
#include "app/core/QVNotificationNames.h"
#include "platform/dispatch/MainLoop.h"
#include "source/Utils/CentralStore.h"
#include "source/session/CentralStoreKeys.h"
#include "tests/core/NoticeRecorder.h"
#include "tests/support/Shell.h"
#include "tests/support/TestKeys.h"
#include "tests/support/TestReceiverProcess.h"

// HOME, the XDG folders, the Documents folder and the key configuration in `home`, for the facade to start in.
inline void useBenchHome(const testsupport::TempDir& home) {
    setenv("HOME", home.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    setenv("NIMBRA_DOCUMENTS_DIR", (home / "Documents").c_str(), 1);
    std::filesystem::create_directories(home / "Documents");
    setenv("NIMBRA_CONFIG", testsupport::TestKeys::configuration().path("keys.json").c_str(), 1);
}

// Starts the facade (discovery's broadcast off), connects to the receiver and plays the stream it opens there; the
// receiver's UID, or nothing once the reason is printed.
inline std::optional<std::string> startProjecting(const testsupport::TestReceiverProcess& receiver) {
    using namespace std::chrono_literals;
    PLX::CentralStore::getInstance()->setBool(PLX::kKeyDeviceFinderBroadcastOpen, false, true);
    QV* facade = QV::start();
    if (facade == nullptr) {
        std::fprintf(stderr, "the facade did not start\n");
        return std::nullopt;
    }
    facade->setDisplayName("Bench");
    coretest::NoticeRecorder notices(
        {QVNotificationNames::kClientStreamOpened, QVNotificationNames::kClientStreamStarted});
    auto waitNotice = [&](const char* name) -> std::optional<platform::Dictionary> {
        std::optional<platform::Dictionary> payload;
        platform::dispatch::runMainLoopUntil(
            [&] {
                coretest::NoticeRecorder::Notice found;
                if (notices.waitFor([&](const auto& n) { return n.name == name; }, &found, 0ms)) {
                    payload = found.payload;
                }
                return payload.has_value();
            },
            30s);
        return payload;
    };
    facade->postNotificationSearchEnter("127.0.0.1:" + std::to_string(receiver.port()));
    const std::optional<platform::Dictionary> opened = waitNotice(QVNotificationNames::kClientStreamOpened);
    if (!opened) {
        std::fprintf(stderr, "no stream opened; the receiver's events:\n");
        for (const std::string& event : receiver.events()) {
            std::fprintf(stderr, "  %s\n", event.c_str());
        }
        return std::nullopt;
    }
    const std::string uid = *opened->getString(QVNotificationNames::kKeyUID);
    facade->play(uid, 1);
    if (!waitNotice(QVNotificationNames::kClientStreamStarted)) {
        std::fprintf(stderr, "the stream did not start\n");
        return std::nullopt;
    }
    return uid;
}

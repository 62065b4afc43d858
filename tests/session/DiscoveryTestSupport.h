#pragma once

// What the discovery tests share: the store keys a discovery object builds its identity from, a recorder of the
// device finder's reports, and a suite whose process lives on one side of a veth lab of its own.

#include "source/Utils/CentralStore.h"
#include "source/Utils/Clock.h"
#include "source/session/CentralStoreKeys.h"
#include "source/session/DeviceFinderBroadcast.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/NetnsLab.h"
#include "tests/support/StoreIdentity.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sessiontest {

inline void setText(const char* key, const char* text) {
    testsupport::storeText(key, text);
}

// APP_NAME, APP_VERSION, MODEL and APP_TYPE as given, VENDOR "Quorvel".
inline void setIdentity(const char* appName, const char* appVersion, const char* model, int32_t appType) {
    testsupport::storeIdentity({appName, appVersion, "Quorvel", model, appType});
}

class FinderRecorder : public PLX::DeviceFinderBroadcast::Listener {
public:
    struct Report {
        std::string kind;
        uint32_t at = 0; // uptimeMs when reported
        PLX::ServiceRecord record;
    };

    void onDeviceFinderBroadcastAdded(PLX::DeviceFinderBroadcast*, const PLX::ServiceRecord& record) override {
        add("Added", record);
    }
    void onDeviceFinderBroadcastUpdated(PLX::DeviceFinderBroadcast*, const PLX::ServiceRecord& record) override {
        add("Updated", record);
    }
    void onDeviceFinderBroadcastRemoved(PLX::DeviceFinderBroadcast*, const PLX::ServiceRecord& record) override {
        add("Removed", record);
    }

    std::vector<Report> reports() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mReports;
    }
    // "<kind> <mac> <host>:<port>" per report.
    std::vector<std::string> lines() {
        std::vector<std::string> all;
        for (const Report& report : reports()) {
            all.push_back(report.kind + " " + report.record.txt.at("mac") + " " + report.record.host + ":" +
                          std::to_string(report.record.port));
        }
        return all;
    }
    // The first report of the kind, waiting up to limit for it.
    bool waitFor(const std::string& kind, std::chrono::milliseconds limit, Report* found) {
        return testsupport::eventually(
            [&] {
                for (const Report& report : reports()) {
                    if (report.kind == kind) {
                        *found = report;
                        return true;
                    }
                }
                return false;
            },
            limit);
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mMutex);
        mReports.clear();
    }

private:
    void add(const char* kind, const PLX::ServiceRecord& record) {
        std::lock_guard<std::mutex> lock(mMutex);
        mReports.push_back({kind, PLX::uptimeMs(), record});
    }
    std::mutex mMutex;
    std::vector<Report> mReports;
};

// A suite whose process lives on one side of a veth lab made for it: Side names the lab (kPrefix), the side
// (kOnSideB) and what to prepare once there (prepare()). Every thread the process starts from then on, the central
// store's worker included, is born on that side. Tests skip where namespaces cannot be made.
template <typename Side> class LabSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sLab = new testsupport::NetnsLab(Side::kPrefix);
        sEntered = sLab->ready() && sLab->enter(Side::kOnSideB ? sLab->namespaceB() : sLab->namespaceA());
        if (sEntered) {
            Side::prepare();
        }
    }
    static void TearDownTestSuite() {
        delete sLab;
        sLab = nullptr;
    }
    void SetUp() override {
        if (!sEntered) {
            GTEST_SKIP() << "no network namespaces here (scripts/test runs this as root): "
                         << (sLab != nullptr ? sLab->error() : "");
        }
    }

    // Runs the work on a thread that lives on the other side.
    static void onOtherSide(const std::function<void()>& work) {
        std::thread([&] {
            if (sLab->enter(Side::kOnSideB ? sLab->namespaceA() : sLab->namespaceB())) {
                work();
            }
        }).join();
    }

    static inline testsupport::NetnsLab* sLab = nullptr;
    static inline bool sEntered = false;
};

} // namespace sessiontest

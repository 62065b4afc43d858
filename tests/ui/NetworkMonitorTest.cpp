// The main window's network monitor on a real network: in a private network namespace of its own (one end of a veth
// pair, no default route ever), an address on the link coming and going gives exactly one "available" and one
// "unavailable" notice, the facade follows, and the process's enciphered log (read back with the openssl command
// line) holds the monitor's lines in order.

#include "app/ui/main/NetworkMonitor.h"

#include "app/core/QV.h"
#include "app/ui/main/UINotificationNames.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/net/Reachability.h"
#include "tests/core/CoreTestHome.h"
#include "tests/core/NoticeRecorder.h"
#include "tests/support/LogRecords.h"
#include "tests/support/NetnsLab.h"
#include "tests/support/TestKeys.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using coretest::NoticeRecorder;

// The monitor's own lines among the log's, without the record's prefix.
std::vector<std::string> monitorLines(const std::vector<std::string>& lines) {
    std::vector<std::string> found;
    for (const std::string& line : lines) {
        for (const char* start : {"NETWORK MONITOR ", "NETWORK: ", "NETWORK STATUS CHANGED: "}) {
            const size_t at = line.find(start);
            if (at != std::string::npos) {
                std::string text = line.substr(at);
                while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
                    text.pop_back();
                }
                found.push_back(text);
                break;
            }
        }
    }
    return found;
}

std::vector<std::string> namesOf(const std::vector<NoticeRecorder::Notice>& notices) {
    std::vector<std::string> names;
    for (const NoticeRecorder::Notice& notice : notices) {
        names.push_back(notice.name);
    }
    return names;
}

TEST(NetworkMonitorTest, AnAddressOnTheLinkGivesOneNoticeEachWayAndTheLogLines) {
    testsupport::NetnsLab lab("nmon");
    ASSERT_TRUE(lab.ready()) << lab.error();
    // The notifier watches the namespace of the thread that makes it; this test's thread moves there for good.
    ASSERT_TRUE(lab.enter(lab.namespaceA()));
    const std::string address = std::string(testsupport::NetnsLab::kAddressA) + "/24 dev " + lab.interfaceA();
    ASSERT_EQ(testsupport::run("ip -n " + lab.namespaceA() + " addr del " + address).exitCode, 0);
    NoticeRecorder notices({UINotificationNames::kNetworkAvailable, UINotificationNames::kNoNetworkAvailable});
    NoticeRecorder reports({platform::net::Reachability::kChangedNotification});
    QV* facade = QV::start();
    ASSERT_NE(facade, nullptr);
    const auto addr = [&](const std::string& change) {
        const auto result = testsupport::run("ip -n " + lab.namespaceA() + " addr " + change + " 2>&1");
        EXPECT_EQ(result.exitCode, 0) << change << ": " << result.output;
    };
    const auto waitForReport = [&] {
        EXPECT_TRUE(platform::dispatch::runMainLoopUntil([&] { return !reports.take().empty(); }, 20s));
    };
    {
        NetworkMonitor monitor;
        monitor.startNetworkMointor();
        const platform::net::Reachability* notifier = monitor.reachability();
        ASSERT_NE(notifier, nullptr);
        monitor.startNetworkMointor();
        EXPECT_EQ(monitor.reachability(), notifier);

        // Without a network nothing is posted at start: the flag was false already.
        waitForReport();
        EXPECT_FALSE(monitor.networkAvailable());
        EXPECT_TRUE(notices.take().empty());

        addr("add " + address);
        waitForReport();
        EXPECT_TRUE(monitor.networkAvailable());
        EXPECT_TRUE(facade->isNetworkAvailable());
        EXPECT_EQ(namesOf(notices.take()), std::vector<std::string>{UINotificationNames::kNetworkAvailable});

        addr("del " + address);
        waitForReport();
        EXPECT_FALSE(monitor.networkAvailable());
        EXPECT_FALSE(facade->isNetworkAvailable());
        EXPECT_EQ(namesOf(notices.take()), std::vector<std::string>{UINotificationNames::kNoNetworkAvailable});

        monitor.stopNetworkMointor();
        EXPECT_EQ(monitor.reachability(), nullptr);
        monitor.stopNetworkMointor();
        addr("add " + address);
        platform::dispatch::runMainLoopFor(300ms);
        EXPECT_TRUE(notices.take().empty());
    }
    QV::stop();

    const auto lines = testsupport::decipheredLogLines(coretest::CoreTestHome::documents(), QV::kLogName,
                                                       testsupport::TestKeys::configuration().material().logKey());
    EXPECT_EQ(monitorLines(lines), (std::vector<std::string>{
                                       "NETWORK MONITOR STARTED.",
                                       "NETWORK: No Connection",
                                       "NETWORK STATUS CHANGED: false",
                                       "NETWORK: WiFi",
                                       "NETWORK STATUS CHANGED: true",
                                       "NETWORK: No Connection",
                                       "NETWORK STATUS CHANGED: false",
                                       "NETWORK MONITOR STOPPED.",
                                   }));
}

TEST(NetworkMonitorTest, TeardownClearsTheFlagWithoutANotice) {
    NoticeRecorder notices({UINotificationNames::kNetworkAvailable, UINotificationNames::kNoNetworkAvailable});
    NetworkMonitor monitor;
    monitor.setNetworkAvailable(true);
    monitor.setNetworkAvailable(true);
    EXPECT_EQ(namesOf(notices.take()), std::vector<std::string>{UINotificationNames::kNetworkAvailable});
    monitor.clearNetworkAvailable();
    EXPECT_FALSE(monitor.networkAvailable());
    EXPECT_TRUE(notices.take().empty());
}

} // namespace

// The reachability notifier in a private network namespace of its own (one end of a veth pair): a link up with a
// usable IPv4 address counts, with or without a default route; losing the last such address or the link is
// reported once, as is getting one back; the loopback and addresses of the loopback range never count, changes that
// leave the answer alone are not reported, and a stopped notifier reports nothing. The flag rule is checked as a
// table.

#include "platform/net/Reachability.h"

#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/support/NetnsLab.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using platform::net::Reachability;
using State = Reachability::ConnectionState;
using namespace std::chrono_literals;

TEST(ReachabilityTest, ConnectionStateFollowsTheFlagRule) {
    const uint32_t reachable = Reachability::kFlagReachable;
    const uint32_t required = Reachability::kFlagConnectionRequired;
    const struct {
        uint32_t flags;
        State state;
    } cases[] = {
        {0, State::NoConnection},
        {reachable, State::WiFi},
        {reachable | Reachability::kFlagTransientConnection, State::WiFi},
        {required, State::NoConnection},
        {Reachability::kFlagConnectionOnDemand | Reachability::kFlagConnectionOnTraffic, State::NoConnection},
        {reachable | required, State::NoConnection},
        {reachable | required | Reachability::kFlagInterventionRequired, State::NoConnection},
        {reachable | required | Reachability::kFlagConnectionOnDemand, State::WiFi},
        {reachable | required | Reachability::kFlagConnectionOnTraffic, State::WiFi},
        {reachable | required | Reachability::kFlagConnectionOnDemand | Reachability::kFlagInterventionRequired,
         State::NoConnection},
        {reachable | Reachability::kFlagInterventionRequired, State::WiFi},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(Reachability::connectionStateForFlags(item.flags), item.state) << "flags " << item.flags;
    }
}

TEST(ReachabilityTest, ReportsAnAddressOnALinkThatIsUpOncePerChange) {
    testsupport::NetnsLab lab("rch");
    ASSERT_TRUE(lab.ready()) << lab.error();
    // The notifier watches the namespace of the thread that makes it; this test's thread moves there for good.
    ASSERT_TRUE(lab.enter(lab.namespaceA()));
    std::unique_ptr<Reachability> reachability = Reachability::reachabilityForInternetConnection();
    ASSERT_NE(reachability, nullptr);

    std::vector<State> reports;
    int fromOthers = 0;
    auto& center = platform::NotificationCenter::defaultCenter();
    center.addObserver(&reports, Reachability::kChangedNotification, [&](const platform::Notification& note) {
        if (note.object != reachability.get()) {
            ++fromOthers;
            return;
        }
        reports.push_back(reachability->currentReachabilityStatus());
    });
    ASSERT_TRUE(reachability->startNotifier());
    ASSERT_TRUE(platform::dispatch::runMainLoopUntil([&] { return !reports.empty(); }, 20s));
    // The lab's side holds 192.0.2.1/24 on its veth end and no default route: a meeting-room network.
    EXPECT_EQ(reports, std::vector<State>{State::WiFi});

    const std::string device = " dev " + lab.interfaceA();
    const struct {
        std::string change;
        bool reachable;
        bool reported;
    } steps[] = {
        {"route add default" + device, true, false},
        {"route del default", true, false},
        {"addr add 198.51.100.11/24" + device, true, false},
        {"addr del 192.0.2.1/24" + device, true, false},
        {"addr del 198.51.100.11/24" + device, false, true},
        {"addr add 192.0.2.12/24 dev lo", false, false},
        {"addr add 127.0.0.9/8" + device, false, false},
        {"addr add 169.254.7.7/16" + device, true, true},
        {"link set " + lab.interfaceA() + " down", false, true},
        {"addr add 192.0.2.13/24" + device, false, false},
    };
    std::vector<State> expected = reports;
    for (const auto& step : steps) {
        const auto result = testsupport::run("ip -n " + lab.namespaceA() + " " + step.change + " 2>&1");
        ASSERT_EQ(result.exitCode, 0) << step.change << ": " << result.output;
        EXPECT_EQ(reachability->readFlags(), step.reachable ? Reachability::kFlagReachable : 0u) << step.change;
        if (step.reported) {
            expected.push_back(step.reachable ? State::WiFi : State::NoConnection);
            // Reports of the unreported changes before this one would come first, and show in the comparison.
            EXPECT_TRUE(platform::dispatch::runMainLoopUntil([&] { return reports.size() >= expected.size(); }, 20s))
                << step.change;
        }
        EXPECT_EQ(reports, expected) << step.change;
    }

    reachability->stopNotifier();
    ASSERT_EQ(testsupport::run("ip -n " + lab.namespaceA() + " link set " + lab.interfaceA() + " up").exitCode, 0);
    platform::dispatch::runMainLoopFor(500ms);
    EXPECT_EQ(reports, expected);
    EXPECT_EQ(fromOthers, 0);
    center.removeObserver(&reports);
}

} // namespace

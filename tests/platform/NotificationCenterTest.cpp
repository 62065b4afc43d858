#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::Dictionary;
using platform::Notification;
using platform::NotificationCenter;

// Observers are identities; these give each a distinct address.
struct Observers {
    int a, b, c;
};

TEST(NotificationCenter, DeliversToObserversOfTheNameInRegistrationOrder) {
    NotificationCenter center;
    Observers o;
    std::vector<std::string> calls;
    center.addObserver(&o.a, "DeviceListChanged",
                       [&](const Notification& n) { calls.push_back("a:" + *n.userInfo.getString("UID")); });
    center.addObserver(&o.b, "DeviceListChanged", [&](const Notification&) { calls.push_back("b"); });
    center.addObserver(&o.c, "Other", [&](const Notification&) { calls.push_back("c"); });
    center.post("DeviceListChanged", Dictionary{{"UID", "AA:BB"}});
    EXPECT_EQ(calls, (std::vector<std::string>{"a:AA:BB", "b"}));

    center.removeObserver(&o.a, "DeviceListChanged");
    center.post("DeviceListChanged", Dictionary{{"UID", "x"}});
    center.post("Nobody listens");
    EXPECT_EQ(calls, (std::vector<std::string>{"a:AA:BB", "b", "b"}));
}

TEST(NotificationCenter, ObjectFiltersTheSender) {
    NotificationCenter center;
    Observers o;
    int sender1 = 0, sender2 = 0;
    std::vector<std::string> calls;
    center.addObserver(&o.a, "@Show", [&](const Notification&) { calls.push_back("any"); });
    center.addObserver(
        &o.b, "@Show", [&](const Notification&) { calls.push_back("only1"); }, &sender1);
    center.post("@Show", {}, &sender2);
    center.post("@Show", {}, &sender1);
    center.post("@Show");
    EXPECT_EQ(calls, (std::vector<std::string>{"any", "any", "only1", "any"}));

    // Removal without an object takes every registration of the name; with one, only that object's.
    center.addObserver(
        &o.c, "@Show", [&](const Notification&) { calls.push_back("c1"); }, &sender1);
    center.addObserver(
        &o.c, "@Show", [&](const Notification&) { calls.push_back("c2"); }, &sender2);
    center.removeObserver(&o.c, "@Show", &sender2);
    calls.clear();
    center.post("@Show", {}, &sender2);
    center.post("@Show", {}, &sender1);
    EXPECT_EQ(calls, (std::vector<std::string>{"any", "any", "only1", "c1"}));
    center.removeObserver(&o.b, "@Show");
    center.removeObserver(&o.c);
    calls.clear();
    center.post("@Show", {}, &sender1);
    EXPECT_EQ(calls, (std::vector<std::string>{"any"}));
}

// Handlers that change the registrations or post while a post is being delivered.
TEST(NotificationCenter, HandlersMayAddRemoveAndPost) {
    NotificationCenter center;
    Observers o;
    std::vector<std::string> calls;
    bool added = false;
    center.addObserver(&o.a, "N", [&](const Notification&) {
        calls.push_back("a");
        center.removeObserver(&o.b); // b comes later in this very post: skipped
        if (!added) {
            added = true; // c joins for the next post, not this one
            center.addObserver(&o.c, "N", [&](const Notification&) { calls.push_back("c"); });
        }
        center.post("Nested", Dictionary{{"DEPTH", 1}});
    });
    center.addObserver(&o.b, "N", [&](const Notification&) { calls.push_back("b"); });
    center.addObserver(&o.a, "Nested", [&](const Notification& n) {
        calls.push_back("nested" + std::to_string(*n.userInfo.getInt("DEPTH")));
        center.removeObserver(&o.a, "Nested"); // removes itself while running
    });

    center.post("N");
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "nested1"}));
    calls.clear();
    center.post("N");
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "c"}));
}

TEST(NotificationCenter, RemovalWaitsForAHandlerRunningOnAnotherThread) {
    NotificationCenter center;
    Observers o;
    std::promise<void> entered;
    std::promise<void> release;
    std::atomic<bool> handlerDone{false};
    center.addObserver(&o.a, "Slow", [&](const Notification&) {
        entered.set_value();
        release.get_future().wait();
        handlerDone = true;
    });
    std::thread poster([&] { center.post("Slow"); });
    entered.get_future().wait();

    std::atomic<bool> removed{false};
    std::thread remover([&] {
        center.removeObserver(&o.a);
        removed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(removed); // still running: the observer must not be destroyed yet
    release.set_value();
    remover.join();
    EXPECT_TRUE(handlerDone);
    poster.join();
}

// Many threads post while others register and unregister; run under ThreadSanitizer this finds unguarded state.
TEST(NotificationCenter, ConcurrentPostsAndRegistrations) {
    NotificationCenter center;
    std::atomic<int> delivered{0};
    std::atomic<bool> stop{false};
    int anchor = 0;
    center.addObserver(&anchor, "Tick", [&](const Notification& n) { delivered += *n.userInfo.getInt("N") > 0; });

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 1; i <= 500; ++i) {
                center.post("Tick", Dictionary{{"N", i}});
            }
        });
    }
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&] {
            int own = 0;
            while (!stop) {
                center.addObserver(&own, "Tick", [&](const Notification&) { center.post("Echo"); });
                center.removeObserver(&own, "Tick");
            }
        });
    }
    for (int t = 0; t < 4; ++t) {
        threads[t].join();
    }
    stop = true;
    for (size_t t = 4; t < threads.size(); ++t) {
        threads[t].join();
    }
    EXPECT_EQ(delivered.load(), 2000);
}

} // namespace

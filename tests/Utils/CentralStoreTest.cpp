#include "source/Utils/CentralStore.h"

#include "source/Utils/Clock.h"
#include "source/Utils/ErrorCode.h"
#include "tests/Utils/CentralStoreRecorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using PLX::CentralStore;
using Lines = std::vector<std::string>;
using testing_support::Recorder;

class CentralStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(store.init(), PLX::eErrorCodeSuccess); }
    Recorder recorder; // outlives the store, whose worker calls it
    CentralStore store;
};

TEST_F(CentralStoreTest, KeyAndArgumentChecks) {
    const std::string longest(255, 'k');
    const std::string tooLong(256, 'k');
    struct Case {
        const char* what;
        std::function<int()> call;
        int expected;
    };
    int32_t i32 = 0;
    char buffer[8];
    const Case cases[] = {
        {"set, 255-character key", [&] { return store.setInt32(longest.c_str(), 1, true); }, 0},
        {"set, 256-character key", [&] { return store.setInt32(tooLong.c_str(), 1, true); }, -998},
        {"set, empty key", [&] { return store.setBool("", true, true); }, -998},
        {"set, null key", [&] { return store.setData(nullptr, "x", 1, true); }, -998},
        {"post, 255-character name", [&] { return store.postNotification(longest.c_str(), true); }, 0},
        {"post, 256-character name", [&] { return store.postNotification(tooLong.c_str(), 1, true); }, -998},
        {"get, empty key", [&] { return store.getInt32("", &i32); }, -998},
        {"get, null variable", [&] { return store.getInt32("K", nullptr); }, -998},
        {"get, absent key", [&] { return store.getInt32("absent", &i32); }, -987},
        {"getData, null buffer", [&] { return store.getData("K", nullptr, 8); }, -998},
        {"getData, size 0", [&] { return store.getData("K", buffer, 0); }, -998},
        {"addListener, empty key", [&] { return store.addListener("", &recorder); }, -998},
        {"addListener, null listener", [&] { return store.addListener("K", nullptr); }, -998},
        {"removeListener, never registered", [&] { return store.removeListener("K", &recorder); }, 0},
        {"removeKeyValue, absent", [&] { return store.removeKeyValue("absent"); }, -987},
        {"removeKeyValue, null", [&] { return store.removeKeyValue(nullptr); }, -998},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.call(), c.expected) << c.what;
    }
    EXPECT_EQ(store.getInt32(longest.c_str(), &i32), 0);
    EXPECT_EQ(i32, 1);
}

// Every type comes back as it went in, and only through the getter of its own type.
TEST_F(CentralStoreTest, EveryTypeRoundTrips) {
    int anchor = 0;
    struct Case {
        const char* key;
        std::function<int()> set;
        std::function<bool()> getsBack;
    };
    const Case cases[] = {
        {"bool", [&] { return store.setBool("bool", true, false); },
         [&] {
             bool v = false;
             return store.getBool("bool", &v) == 0 && v;
         }},
        {"char", [&] { return store.setChar("char", 'z', false); },
         [&] {
             char v = 0;
             return store.getChar("char", &v) == 0 && v == 'z';
         }},
        {"int8", [&] { return store.setInt8("int8", -8, false); },
         [&] {
             int8_t v = 0;
             return store.getInt8("int8", &v) == 0 && v == -8;
         }},
        {"int16", [&] { return store.setInt16("int16", -1600, false); },
         [&] {
             int16_t v = 0;
             return store.getInt16("int16", &v) == 0 && v == -1600;
         }},
        {"int32", [&] { return store.setInt32("int32", -32, false); },
         [&] {
             int32_t v = 0;
             return store.getInt32("int32", &v) == 0 && v == -32;
         }},
        {"int64", [&] { return store.setInt64("int64", -(int64_t{1} << 40), false); },
         [&] {
             int64_t v = 0;
             return store.getInt64("int64", &v) == 0 && v == -(int64_t{1} << 40);
         }},
        {"uint8", [&] { return store.setUInt8("uint8", 200, false); },
         [&] {
             uint8_t v = 0;
             return store.getUInt8("uint8", &v) == 0 && v == 200;
         }},
        {"uint16", [&] { return store.setUInt16("uint16", 42302, false); },
         [&] {
             uint16_t v = 0;
             return store.getUInt16("uint16", &v) == 0 && v == 42302;
         }},
        {"uint32", [&] { return store.setUInt32("uint32", 4000000000u, false); },
         [&] {
             uint32_t v = 0;
             return store.getUInt32("uint32", &v) == 0 && v == 4000000000u;
         }},
        {"uint64", [&] { return store.setUInt64("uint64", UINT64_MAX, false); },
         [&] {
             uint64_t v = 0;
             return store.getUInt64("uint64", &v) == 0 && v == UINT64_MAX;
         }},
        {"float", [&] { return store.setFloat("float", 1.5f, false); },
         [&] {
             float v = 0;
             return store.getFloat("float", &v) == 0 && v == 1.5f;
         }},
        {"double", [&] { return store.setDouble("double", -2.25, false); },
         [&] {
             double v = 0;
             return store.getDouble("double", &v) == 0 && v == -2.25;
         }},
        {"pointer", [&] { return store.setPointer("pointer", &anchor, false); },
         [&] {
             void* v = nullptr;
             return store.getPointer("pointer", &v) == 0 && v == &anchor;
         }},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.set(), 0) << c.key;
        EXPECT_TRUE(c.getsBack()) << c.key;
    }
    // A getter of another type refuses without touching the variable.
    int64_t wide = 7;
    EXPECT_EQ(store.getInt64("int32", &wide), -998);
    EXPECT_EQ(wide, 7);
    bool flag = false;
    EXPECT_EQ(store.getBool("uint8", &flag), -998);
}

TEST_F(CentralStoreTest, SetsReportAddedThenAlwaysChanged) {
    ASSERT_EQ(store.addListener("K", &recorder), 0);
    ASSERT_EQ(store.addListener("K", &recorder), 0); // twice: still one callback per change
    store.setInt32("K", 5, true);
    store.setInt32("K", 5, true); // equal value
    bool b = false;
    EXPECT_EQ(store.getBool("K", &b), -998);
    store.setData("K", "abc", 3, true); // another type replaces the stored one
    int32_t i = 0;
    EXPECT_EQ(store.getInt32("K", &i), -998);
    store.setBool("K", true, true); // and back from data to a scalar
    store.setInt32("other", 1, true);
    EXPECT_EQ(recorder.take(),
              (Lines{"Added K int32:5", "Changed K int32:5", "Changed K data:abc/3/1024", "Changed K bool:1"}));

    EXPECT_EQ(store.removeListener(&recorder), 0); // from every key
    store.setInt32("K", 6, true);
    EXPECT_TRUE(recorder.take().empty());
}

TEST_F(CentralStoreTest, DataBuffersGrowInWholeKilobytesAndAreReused) {
    // Keeps what the last Added or Changed showed of the stored record.
    struct Capture : CentralStore::Listener {
        void onCentralStoreKeyValueAdded(CentralStore*, const char*, const CentralStore::Value* v) override { keep(v); }
        void onCentralStoreKeyValueChanged(CentralStore*, const char*, const CentralStore::Value* v) override {
            keep(v);
        }
        void onCentralStoreKeyValueRemoved(CentralStore*, const char*, const CentralStore::Value*) override {}
        void keep(const CentralStore::Value* v) {
            if (v->type != CentralStore::eValueTypeData) {
                return;
            }
            capacity = v->capacity;
            data = v->value.data;
            terminated = v->value.data[v->length] == 0;
        }
        int64_t capacity = -1;
        const uint8_t* data = nullptr;
        bool terminated = false;
    } capture;
    ASSERT_EQ(store.addListener("blob", &capture), 0);
    struct Step {
        int32_t length;
        int64_t capacity;
        bool sameBuffer; // as the step before
    };
    const Step steps[] = {
        {1024, 2048, false}, {2000, 2048, true}, {2047, 2048, true}, {2048, 3072, false},
        {0, 3072, true},     {3, 3072, true},    {3071, 3072, true}, {3072, 4096, false},
    };
    const uint8_t* previous = nullptr;
    for (const auto& step : steps) {
        const std::string bytes(static_cast<size_t>(step.length), 'd');
        ASSERT_EQ(store.setData("blob", bytes.data(), step.length, true), 0);
        EXPECT_EQ(capture.capacity, step.capacity) << step.length;
        EXPECT_TRUE(capture.terminated) << step.length;
        if (previous != nullptr) {
            EXPECT_EQ(capture.data == previous, step.sameBuffer) << step.length;
        }
        previous = capture.data;
    }
    // A scalar in between drops the buffer; data then starts again from the smallest one.
    ASSERT_EQ(store.setInt32("blob", 1, true), 0);
    ASSERT_EQ(store.setData("blob", nullptr, 0, true), 0);
    EXPECT_EQ(capture.capacity, 1024);
    EXPECT_TRUE(capture.terminated);
}

TEST_F(CentralStoreTest, GetDataCopiesExactlyTheStoredBytes) {
    ASSERT_EQ(store.setData("T", "abc", 3, false), 0);
    char buffer[8];
    std::memset(buffer, 'x', sizeof(buffer));
    EXPECT_EQ(store.getData("T", buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 4), "abcx"); // no terminator written
    EXPECT_EQ(store.getData("T", buffer, 2), -980);

    char text[8] = {};
    EXPECT_EQ(store.getData("T", text, sizeof(text) - 1), 3); // a reader of texts
    EXPECT_STREQ(text, "abc");

    for (const void* data : {static_cast<const void*>(nullptr), static_cast<const void*>("zz")}) {
        ASSERT_EQ(store.setData("E", data, 0, false), 0);
        EXPECT_EQ(store.getData("E", buffer, 1), 0);
    }
    int32_t i = 0;
    EXPECT_EQ(store.setInt32("N", 1, false), 0);
    EXPECT_EQ(store.getData("N", buffer, 8), -998);
    EXPECT_EQ(store.getInt32("T", &i), -998);
}

TEST_F(CentralStoreTest, RemovedKeyReportsItsOldValueAndStaysListened) {
    ASSERT_EQ(store.addListener("K", &recorder), 0);
    store.setData("K", "old", 3, false);
    EXPECT_EQ(store.removeKeyValue("K"), 0);
    int32_t i = 0;
    EXPECT_EQ(store.getInt32("K", &i), -987);
    EXPECT_EQ(store.removeKeyValue("K"), -987);
    store.setInt32("K", 2, true); // the listener is still registered for the key
    EXPECT_EQ(recorder.take(), (Lines{"Added K data:old/3/1024", "Removed K data:old/3/1024", "Added K int32:2"}));
}

TEST_F(CentralStoreTest, NotificationsReachTheListenersOfTheirName) {
    ASSERT_EQ(store.addNotificationListener("DeviceDiscoveryStart", &recorder), 0);
    EXPECT_EQ(store.postNotification("DeviceDiscoveryStart", true), 0);
    EXPECT_EQ(store.postNotification("DeviceDiscoveryStart", int32_t{3}, true), 0);
    EXPECT_EQ(store.postNotification("DeviceDiscoveryStart", "ssid", 4, true), 0);
    EXPECT_EQ(store.postNotification("DeviceDiscoveryStart", nullptr, 0, true), 0);
    EXPECT_EQ(store.postNotification("NobodyListens", true), 0);
    EXPECT_EQ(
        recorder.take(),
        (Lines{"Notified DeviceDiscoveryStart pointer:null", "Notified DeviceDiscoveryStart int32:3",
               "Notified DeviceDiscoveryStart data:ssid/4/1024", "Notified DeviceDiscoveryStart data:(none)/0/0"}));
    EXPECT_EQ(store.removeNotificationListener(&recorder), 0);
    EXPECT_EQ(store.postNotification("DeviceDiscoveryStart", true), 0);
    EXPECT_TRUE(recorder.take().empty());
}

// A listener that blocks until released, to hold the worker inside a callback.
struct Blocking : CentralStore::NotificationListener, CentralStore::Listener {
    void onCentralStoreNotificaiton(CentralStore*, const char*, const CentralStore::Value*) override { hold(); }
    void onCentralStoreKeyValueAdded(CentralStore*, const char*, const CentralStore::Value*) override { hold(); }
    void onCentralStoreKeyValueChanged(CentralStore*, const char*, const CentralStore::Value*) override { hold(); }
    void onCentralStoreKeyValueRemoved(CentralStore*, const char*, const CentralStore::Value*) override { hold(); }
    void hold() {
        ++calls;
        entered.set_value();
        released.wait();
    }
    std::atomic<int> calls{0};
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
};

TEST_F(CentralStoreTest, WaitingPostReturnsAfterTheListenersNonWaitingAtOnce) {
    Blocking blocking;
    ASSERT_EQ(store.addNotificationListener("N", &blocking), 0);
    EXPECT_EQ(store.postNotification("N", false), 0); // returns although the listener blocks
    blocking.entered.get_future().wait();

    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        EXPECT_EQ(store.postNotification("M", true), 0); // queued behind the blocked callback
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned);
    blocking.release.set_value();
    waiter.join();
    EXPECT_EQ(blocking.calls.load(), 1);
}

TEST_F(CentralStoreTest, ListenerRemovalWhileItsCallbackRunsWaitsForIt) {
    auto blocking = std::make_unique<Blocking>();
    ASSERT_EQ(store.addListener("K", blocking.get()), 0);
    ASSERT_EQ(store.setInt32("K", 1, false), 0);
    blocking->entered.get_future().wait();

    std::atomic<bool> removed{false};
    std::thread remover([&] {
        EXPECT_EQ(store.removeListener("K", blocking.get()), 0);
        removed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(removed); // the callback still runs
    blocking->release.set_value();
    remover.join();
    EXPECT_EQ(blocking->calls.load(), 1);
    blocking.reset(); // safe now: nothing calls it any more
    EXPECT_EQ(store.setInt32("K", 2, true), 0);
}

TEST_F(CentralStoreTest, WaitingCallFromAListenerReturnsBusyAndNonWaitingCallsQueue) {
    struct Reentrant : CentralStore::NotificationListener {
        void onCentralStoreNotificaiton(CentralStore* s, const char*, const CentralStore::Value*) override {
            int32_t value = 0;
            getResult = s->getInt32("K", &value);
            waitingSetResult = s->setInt32("K", 9, true);
            postResult = s->setInt32("K", 10, false);
        }
        int getResult = 1, waitingSetResult = 1, postResult = 1;
    } reentrant;
    ASSERT_EQ(store.addNotificationListener("N", &reentrant), 0);
    ASSERT_EQ(store.postNotification("N", true), 0);
    EXPECT_EQ(reentrant.getResult, -994);
    EXPECT_EQ(reentrant.waitingSetResult, -994);
    EXPECT_EQ(reentrant.postResult, 0);
    int32_t value = 0;
    EXPECT_EQ(store.getInt32("K", &value), 0);
    EXPECT_EQ(value, 10);
}

TEST_F(CentralStoreTest, OneThreadsRequestsTakeEffectInOrder) {
    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            const std::string key = "K" + std::to_string(t);
            for (int i = 0; i < 300; ++i) {
                store.setInt32(key.c_str(), i, false);
                if (i % 3 == 0) {
                    int32_t read = -1;
                    if (store.getInt32(key.c_str(), &read) != 0 || read != i) {
                        ++mismatches;
                    }
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches.load(), 0);
}

TEST_F(CentralStoreTest, StopReleaseAndRestart) {
    EXPECT_EQ(store.start(), -994);
    ASSERT_EQ(store.addNotificationListener("N", &recorder), 0);
    ASSERT_EQ(store.addListener("K", &recorder), 0);
    ASSERT_EQ(store.setInt32("K", 1, false), 0);

    store.stop();
    EXPECT_FALSE(store.isRunning());
    int32_t i = 0;
    char buffer[16];
    EXPECT_EQ(store.setInt32("K", 2, false), -997);
    EXPECT_EQ(store.getInt32("K", &i), -997);
    EXPECT_EQ(store.postNotification("N", true), -997);
    EXPECT_EQ(store.addListener("K", &recorder), -997);
    EXPECT_EQ(store.getNetworkInterfaces(buffer, sizeof(buffer)), -997);
    EXPECT_EQ(store.removeAllNetworkInterfaces(false), -997);

    store.release();
    ASSERT_EQ(store.start(), 0);
    EXPECT_EQ(store.getInt32("K", &i), -987); // values are gone
    store.setInt32("K", 3, true);             // and so are the key listeners
    store.postNotification("N", true);        // while notification listeners stay
    EXPECT_EQ(recorder.take(), (Lines{"Added K int32:1", "Notified N pointer:null"}));
}

TEST_F(CentralStoreTest, TicksFollowTheUptimeClock) {
    struct Ticking : CentralStore {
        ~Ticking() override { stop(); } // before the override goes away
        void onTick(uint32_t) override { ++ticks; }
        std::atomic<int> ticks{0};
    } ticking;
    ASSERT_EQ(ticking.init(), 0);
    ASSERT_EQ(ticking.postNotification("Started", true), 0); // the worker has read the clock
    PLX::advanceUptimeMs(1500);
    // The tick check follows each event, so it has run by the time the second post is answered.
    ASSERT_EQ(ticking.postNotification("Wake", false), 0);
    ASSERT_EQ(ticking.postNotification("Wake", true), 0);
    PLX::resetUptimeOffset();
    EXPECT_GE(ticking.ticks.load(), 1);
}

TEST(CentralStoreInstance, IsOneRunningStore) {
    CentralStore* store = CentralStore::getInstance();
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store, CentralStore::getInstance());
    EXPECT_TRUE(store->isRunning());
    EXPECT_EQ(store->setInt32("APP_TYPE", 2, false), 0);
    int32_t type = 0;
    EXPECT_EQ(store->getInt32("APP_TYPE", &type), 0);
    EXPECT_EQ(type, 2);
}

} // namespace

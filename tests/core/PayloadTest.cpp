// How observers read notice payloads, and notices of the core's vocabulary travelling from the threads that post
// them to observers that move their work to the main queue.
#include "app/core/Payload.h"

#include "app/core/QVNotificationNames.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace QVNotificationNames;
using platform::Dictionary;
using platform::Notification;
using platform::NotificationCenter;
using platform::Value;

TEST(PayloadTest, EachKindReadsOnlyFromItsOwnValues) {
    struct Case {
        Value value;
        std::optional<int32_t> integer;
        std::optional<uint32_t> unsignedInteger;
        std::optional<bool> boolean;
        std::optional<std::string> text;
    };
    const int64_t int32Max = std::numeric_limits<int32_t>::max();
    const int64_t int32Min = std::numeric_limits<int32_t>::min();
    const uint64_t uint32Max = std::numeric_limits<uint32_t>::max();
    const Case cases[] = {
        {Value(7), 7, 7u, std::nullopt, std::nullopt},
        {Value(-1), -1, std::nullopt, std::nullopt, std::nullopt},
        {Value(int32Min), std::numeric_limits<int32_t>::min(), std::nullopt, std::nullopt, std::nullopt},
        {Value(int32Max + 1), std::nullopt, 2147483648u, std::nullopt, std::nullopt},
        {Value(int32Min - 1), std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {Value(7u), 7, 7u, std::nullopt, std::nullopt},
        {Value(uint32Max), std::nullopt, std::numeric_limits<uint32_t>::max(), std::nullopt, std::nullopt},
        {Value(uint32Max + 1), std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {Value(true), std::nullopt, std::nullopt, true, std::nullopt},
        {Value(false), std::nullopt, std::nullopt, false, std::nullopt},
        {Value(1.0), std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {Value("5"), std::nullopt, std::nullopt, std::nullopt, "5"},
        {Value(""), std::nullopt, std::nullopt, std::nullopt, ""},
        {Value(platform::Bytes{'5'}), std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {Value(), std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        const Dictionary payload{{kKeyValue, c.value}};
        EXPECT_EQ(Payload::integer(payload, kKeyValue), c.integer);
        EXPECT_EQ(Payload::unsignedInteger(payload, kKeyValue), c.unsignedInteger);
        EXPECT_EQ(Payload::boolean(payload, kKeyValue), c.boolean);
        const std::string* text = Payload::text(payload, kKeyValue);
        EXPECT_EQ(text ? std::optional<std::string>(*text) : std::nullopt, c.text);
        // An absent key reads as nothing of any kind.
        EXPECT_FALSE(Payload::integer(payload, kKeyUID) || Payload::unsignedInteger(payload, kKeyUID) ||
                     Payload::boolean(payload, kKeyUID) || Payload::text(payload, kKeyUID));
    }
}

// Client notices come from client threads and a background queue; the window-like observer reads the payload on
// the posting thread, ignores what does not read, and moves its work to the main queue. The error observer posts
// another notice from inside its handler and renews its own registration there, while other threads post.
TEST(PayloadTest, NoticesFromPostingThreadsReachTheMainQueue) {
    NotificationCenter center;
    int window = 0;
    int dialog = 0;
    std::vector<std::string> shown; // touched on the main thread only
    std::atomic<int> ignored{0};
    std::atomic<int> handledErrors{0};
    std::atomic<int> hidden{0};
    std::atomic<bool> backgroundDone{false};

    center.addObserver(&window, kClientStreamOpened, [&](const Notification& notice) {
        const std::string* uid = Payload::text(notice.userInfo, kKeyUID);
        const auto stream = Payload::unsignedInteger(notice.userInfo, kKeyStreamId);
        if (uid == nullptr || !stream) {
            ++ignored;
            return;
        }
        platform::dispatch::Queue::main().async(
            [&shown, text = *uid + "#" + std::to_string(*stream)] { shown.push_back(text); });
    });
    std::function<void(const Notification&)> onError = [&](const Notification& notice) {
        if (!Payload::integer(notice.userInfo, kKeyError) || !Payload::text(notice.userInfo, kKeyUID)) {
            return;
        }
        ++handledErrors;
        center.post(kHideDialog);
        center.removeObserver(&dialog, kClientError);
        center.addObserver(&dialog, kClientError, onError);
    };
    center.addObserver(&dialog, kClientError, onError);
    center.addObserver(&window, kHideDialog, [&](const Notification&) { ++hidden; });

    constexpr int kPosters = 4;
    constexpr int kNotices = 50;
    std::vector<std::thread> clients;
    for (int t = 0; t < kPosters; ++t) {
        clients.emplace_back([&center, t] {
            for (int i = 0; i < kNotices; ++i) {
                center.post(kClientStreamOpened,
                            Dictionary{{kKeyUID, "R" + std::to_string(t)}, {kKeyStreamId, static_cast<uint32_t>(i)}});
                center.post(kClientError, Dictionary{{kKeyUID, "R"}, {kKeyError, -987}});
            }
            // A stream number of the wrong kind and a notice without UID are ignored.
            center.post(kClientStreamOpened, Dictionary{{kKeyUID, "R"}, {kKeyStreamId, "1"}});
            center.post(kClientStreamOpened, Dictionary{{kKeyStreamId, 1u}});
        });
    }
    platform::dispatch::Queue::global().async([&] {
        center.post(kClientError, Dictionary{{kKeyUID, "R"}, {kKeyError, "not a number"}});
        center.post(kClientStreamOpened, Dictionary{{kKeyUID, "R"}, {kKeyStreamId, -1}});
        backgroundDone = true;
    });
    for (std::thread& client : clients) {
        client.join();
    }
    const bool done = platform::dispatch::runMainLoopUntil(
        [&] { return backgroundDone && shown.size() == kPosters * kNotices; }, std::chrono::seconds(30));
    ASSERT_TRUE(done);
    EXPECT_EQ(ignored.load(), 2 * kPosters + 1);
    // An error that meets the observer between its removal and its return is not delivered to it; every one
    // delivered posted its notice, which reached its observer on the same thread.
    EXPECT_GE(handledErrors.load(), 1);
    EXPECT_EQ(hidden.load(), handledErrors.load());
    for (int t = 0; t < kPosters; ++t) {
        // Each poster's notices arrive in the order posted.
        std::vector<std::string> own;
        for (const std::string& text : shown) {
            if (text.rfind("R" + std::to_string(t) + "#", 0) == 0) {
                own.push_back(text);
            }
        }
        ASSERT_EQ(own.size(), static_cast<size_t>(kNotices));
        for (int i = 0; i < kNotices; ++i) {
            EXPECT_EQ(own[static_cast<size_t>(i)], "R" + std::to_string(t) + "#" + std::to_string(i));
        }
    }
    center.removeObserver(&window);
    center.removeObserver(&dialog);
}

} // namespace

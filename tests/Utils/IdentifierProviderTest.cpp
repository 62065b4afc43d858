#include "source/Utils/ClientIDProvider.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/SessionIDProvider.h"
#include "source/Utils/StreamIDProvider.h"
#include "source/Utils/TicketProvider.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace {

TEST(IdentifierProvider, NumbersRiseAndReturnOnlyAfterTheWrap) {
    auto provider = std::make_unique<PLX::StreamIDProvider>();
    EXPECT_EQ(provider->acquire(nullptr), 1u);
    EXPECT_EQ(provider->acquire(nullptr), 2u);
    EXPECT_EQ(provider->acquire(nullptr), 3u);
    EXPECT_EQ(provider->release(1, nullptr), PLX::eErrorCodeSuccess);
    EXPECT_EQ(provider->acquire(nullptr), 4u);
    for (uint32_t expected = 5; expected <= 65535; ++expected) {
        ASSERT_EQ(provider->acquire(nullptr), expected);
    }
    EXPECT_EQ(provider->acquire(nullptr), 1u); // wrapped, skipping nothing: 1 was free again
    EXPECT_EQ(provider->acquire(nullptr), PLX::StreamIDProvider::kNoneFree);
    EXPECT_EQ(provider->release(300, nullptr), PLX::eErrorCodeSuccess);
    EXPECT_EQ(provider->acquire(nullptr), 300u); // the only free number, found past the ones in use
}

TEST(IdentifierProvider, OwnersAreRecordedAndLookedUp) {
    PLX::StreamIDProvider provider;
    int first = 0;
    int second = 0;
    const uint32_t a = provider.acquire(&first);
    const uint32_t b = provider.acquire(&second);
    void* owner = nullptr;
    EXPECT_EQ(provider.lookup(b, &owner), PLX::eErrorCodeSuccess);
    EXPECT_EQ(owner, &second);
    EXPECT_EQ(provider.lookup(a, nullptr), PLX::eErrorCodeSuccess);
    EXPECT_EQ(provider.release(a, &owner), PLX::eErrorCodeSuccess);
    EXPECT_EQ(owner, &first);

    const struct {
        const char* what;
        uint32_t id;
    } missing[] = {
        {"released", a}, {"never handed out", 77}, {"outside the range", 0}, {"none-free value", 0xFFFFFFFF}};
    for (const auto& m : missing) {
        owner = &first;
        EXPECT_EQ(provider.lookup(m.id, &owner), PLX::eErrorCodeNotExist) << m.what;
        EXPECT_EQ(provider.release(m.id, &owner), PLX::eErrorCodeNotExist) << m.what;
        EXPECT_EQ(owner, &first) << m.what << ": the out pointer is left alone";
    }
}

TEST(IdentifierProvider, RangesOfEachKind) {
    PLX::SessionIDProvider session(100, 102, 0);
    EXPECT_EQ(session.acquire(nullptr), 100u);
    EXPECT_EQ(session.acquire(nullptr), 101u);
    EXPECT_EQ(session.acquire(nullptr), 102u);
    EXPECT_EQ(session.acquire(nullptr), 0u);

    PLX::SessionIDProvider single(7, 7, 0xFFFF);
    EXPECT_EQ(single.acquire(nullptr), 7u);
    EXPECT_EQ(single.acquire(nullptr), 0xFFFFu);

    PLX::TicketProvider tickets;
    EXPECT_EQ(tickets.acquire(nullptr), 0u);
    EXPECT_EQ(tickets.acquire(nullptr), 1u);

    PLX::ClientIDProvider clients;
    EXPECT_EQ(clients.acquire(nullptr), 1u);
    clients.setNextId(10);
    EXPECT_EQ(clients.acquire(nullptr), 10u);
    clients.setNextId(10);
    EXPECT_EQ(clients.acquire(nullptr), 11u); // 10 is in use
    clients.setNextId(0xFFFFFF);
    EXPECT_EQ(clients.acquire(nullptr), 0xFFFFFFu);
    EXPECT_EQ(clients.acquire(nullptr), 2u); // wrapped to the lowest number, 1 still in use
    // A counter set outside the range never hands out a number outside it.
    clients.setNextId(0);
    EXPECT_EQ(clients.acquire(nullptr), 3u);
    clients.setNextId(0x1000000);
    EXPECT_EQ(clients.acquire(nullptr), 4u);
}

TEST(IdentifierProvider, ProcessWideInstances) {
    EXPECT_EQ(PLX::StreamIDProvider::getInstance(), PLX::StreamIDProvider::getInstance());
    EXPECT_EQ(PLX::ClientIDProvider::getInstance(), PLX::ClientIDProvider::getInstance());
    EXPECT_EQ(PLX::TicketProvider::getInstance(), PLX::TicketProvider::getInstance());

    PLX::StreamIDProvider* provider = PLX::StreamIDProvider::getInstance();
    const uint32_t id = provider->acquire(nullptr);
    EXPECT_GE(id, 1u);
    EXPECT_LE(id, 65535u);
    EXPECT_EQ(provider->release(id, nullptr), PLX::eErrorCodeSuccess);
}

TEST(IdentifierProvider, ConcurrentAcquiresAreDistinct) {
    constexpr int kThreads = 4;
    constexpr int kEach = 2000;
    PLX::ClientIDProvider provider;
    std::vector<std::vector<uint32_t>> taken(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                const uint32_t id = provider.acquire(nullptr);
                taken[t].push_back(id);
                if (i % 2 == 0) {
                    EXPECT_EQ(provider.release(id, nullptr), PLX::eErrorCodeSuccess);
                }
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    std::set<uint32_t> all;
    for (const auto& ids : taken) {
        all.insert(ids.begin(), ids.end());
    }
    // The counter only rises in this short run, so even released numbers are never handed out twice.
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
}

} // namespace

#include "source/Utils/DataDistributor.h"

#include "source/Utils/ErrorCode.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using PLX::DataBlock;
using PLX::DataDistributor;
using PLX::DataDistributorConfig;
constexpr auto kEventually = 30s;

// Records what a context hears; optionally holds its first data callback until released.
class Consumer : public DataDistributor::Listener {
public:
    explicit Consumer(bool holdFirst = false) : mHold(holdFirst) {}

    int onDataDistributorData(DataDistributor*, DataBlock* block, int32_t) override {
        if (mHold.exchange(false)) {
            mEntered.set_value();
            mReleased.wait();
        }
        add("data " + std::to_string(block->size));
        return 0;
    }
    int onDataDistributorDataDropped(DataDistributor*, DataBlock* block) override {
        add("dropped " + std::to_string(block->size));
        return 0;
    }
    int onDataDistributorQueueLow(DataDistributor*, int32_t size) override {
        add("low " + std::to_string(size));
        return 0;
    }
    int onDataDistributorQueueHigh(DataDistributor*, int32_t size) override {
        add("high " + std::to_string(size));
        return 0;
    }

    void waitUntilHeld() { mEntered.get_future().wait(); }
    void release() { mRelease.set_value(); }
    // Waits until n lines have come; returns them.
    std::vector<std::string> waitForLines(size_t n) {
        std::unique_lock<std::mutex> lock(mMutex);
        mChanged.wait_for(lock, kEventually, [&] { return mLines.size() >= n; });
        return mLines;
    }
    size_t count(const std::string& prefix) {
        std::lock_guard<std::mutex> lock(mMutex);
        size_t n = 0;
        for (const auto& line : mLines) {
            n += line.rfind(prefix, 0) == 0;
        }
        return n;
    }

private:
    void add(std::string line) {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mLines.push_back(std::move(line));
        }
        mChanged.notify_all();
    }
    std::atomic<bool> mHold;
    std::promise<void> mEntered;
    std::promise<void> mRelease;
    std::shared_future<void> mReleased = mRelease.get_future().share();
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<std::string> mLines;
};

// How many blocks are free now (taken and handed back).
int freeBlocks(DataDistributor& distributor) {
    std::vector<DataBlock*> taken;
    while (DataBlock* block = distributor.getFreeBlock(1, 0)) {
        taken.push_back(block);
    }
    for (DataBlock* block : taken) {
        distributor.releaseBlock(block);
    }
    return static_cast<int>(taken.size());
}

// Waits until every block of the pool is free again.
bool poolComesBack(DataDistributor& distributor, int poolSize) {
    const auto deadline = std::chrono::steady_clock::now() + kEventually;
    while (freeBlocks(distributor) != poolSize) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

DataBlock* produce(DataDistributor& distributor, uint32_t size) {
    DataBlock* block = distributor.getFreeBlock(static_cast<int32_t>(size), -1);
    if (block != nullptr) {
        block->size = size;
    }
    return block;
}

// A pool of that many blocks, as large as one context queue.
DataDistributorConfig smallPool(int32_t blocks) {
    DataDistributorConfig config;
    config.poolFactor = 1;
    config.queueCapacity = blocks;
    return config;
}

// Hands out blocks of sizes 1 to last; the held consumer is inside its callback for block 1 before the others come.
void distributeWhileHeld(DataDistributor& distributor, Consumer& held, uint32_t last) {
    distributor.distribute(produce(distributor, 1));
    held.waitUntilHeld();
    for (uint32_t size = 2; size <= last; ++size) {
        distributor.distribute(produce(distributor, size));
    }
}

TEST(DataDistributor, OpenChecksTheConfiguration) {
    DataDistributor distributor;
    const DataDistributorConfig defaults;
    ASSERT_EQ(distributor.open(&defaults), 0);
    EXPECT_EQ(freeBlocks(distributor), 320);
    EXPECT_EQ(distributor.open(&defaults), -994);

    struct Case {
        const char* what;
        DataDistributorConfig config;
    };
    auto with = [](auto change) {
        DataDistributorConfig config;
        change(config);
        return config;
    };
    const Case bad[] = {
        {"pool factor 0", with([](auto& c) { c.poolFactor = 0; })},
        {"queue capacity -1", with([](auto& c) { c.queueCapacity = -1; })},
        {"reserved size 0", with([](auto& c) { c.reservedSize = 0; })},
        {"maximum block size 0", with([](auto& c) { c.maxBlockSize = 0; })},
        {"pool beyond 32 bits", with([](auto& c) { c.poolFactor = c.queueCapacity = 65536; })},
    };
    for (const auto& c : bad) {
        DataDistributor other;
        EXPECT_EQ(other.open(&c.config), -998) << c.what;
    }
    EXPECT_EQ(distributor.open(nullptr), -998);
}

TEST(DataDistributor, BlocksGrowInGranularityStepsAndFitFirst) {
    DataDistributor distributor;
    DataDistributorConfig config = smallPool(3);
    config.maxBlockSize = 100000;
    ASSERT_EQ(distributor.open(&config), 0);
    EXPECT_EQ(distributor.getFreeBlock(0, 0), nullptr);
    EXPECT_EQ(distributor.getFreeBlock(100001, 0), nullptr);

    DataBlock* large = distributor.getFreeBlock(5000, 0);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(large->capacity, 8192u);
    distributor.releaseBlock(large); // now last in the free queue, behind two empty blocks
    EXPECT_EQ(distributor.getFreeBlock(100, 0), large);
    DataBlock* grown = distributor.getFreeBlock(8193, 0); // none fits: the first free block grows
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(grown->capacity, 16384u);
    EXPECT_NE(distributor.getFreeBlock(1, 0), nullptr);
    EXPECT_EQ(distributor.getFreeBlock(1, 0), nullptr); // the pool is out, and time-out 0 does not wait
}

TEST(DataDistributor, TimedWaitLastsUntilItsDeadline) {
    DataDistributor distributor;
    const DataDistributorConfig config = smallPool(1);
    ASSERT_EQ(distributor.open(&config), 0);
    DataBlock* only = distributor.getFreeBlock(10, 0);
    ASSERT_NE(only, nullptr);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(distributor.getFreeBlock(10, 150), nullptr);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);

    // A waiter may be woken for a block that another producer then takes; it must keep waiting, not give up.
    auto waiter = std::async(std::launch::async, [&] { return distributor.getFreeBlock(10, 20000); });
    std::this_thread::sleep_for(50ms);
    distributor.releaseBlock(only);
    DataBlock* raced = distributor.getFreeBlock(10, 0); // the producer on this thread races the waiter
    if (raced != nullptr) {
        std::this_thread::sleep_for(100ms);
        distributor.releaseBlock(raced);
    }
    EXPECT_EQ(waiter.get(), only);
}

TEST(DataDistributor, WithoutContextsABlockGoesStraightBack) {
    DataDistributor distributor;
    const DataDistributorConfig config = smallPool(4);
    ASSERT_EQ(distributor.open(&config), 0);
    distributor.distribute(produce(distributor, 1));
    EXPECT_EQ(freeBlocks(distributor), 4);
}

TEST(DataDistributor, FullQueueDropsForTheSlowContextOnly) {
    DataDistributor distributor;
    const DataDistributorConfig config; // queue capacity 20, marks 4 and 16
    ASSERT_EQ(distributor.open(&config), 0);
    Consumer slow(true), fast;
    ASSERT_EQ(distributor.addContext(&slow), 0);
    ASSERT_EQ(distributor.addContext(&fast), 0);
    EXPECT_EQ(distributor.addContext(&fast), -987);

    distributor.distribute(produce(distributor, 1));
    slow.waitUntilHeld(); // block 1 is out of its queue, in the held callback
    for (uint32_t size = 2; size <= 22; ++size) {
        fast.waitForLines(size - 1); // the fast context keeps up
        distributor.distribute(produce(distributor, size));
    }
    EXPECT_EQ(slow.count("dropped"), 1u);
    EXPECT_EQ(slow.waitForLines(2), (std::vector<std::string>{"high 16", "dropped 22"}));
    EXPECT_EQ(fast.waitForLines(22).size(), 22u);
    EXPECT_EQ(fast.count("data"), 22u);

    slow.release();
    auto heard = slow.waitForLines(2 + 21 + 1);
    std::vector<std::string> data;
    for (const auto& line : heard) {
        if (line.rfind("data", 0) == 0) {
            data.push_back(line);
        }
    }
    ASSERT_EQ(data.size(), 21u);
    for (uint32_t i = 0; i < 21; ++i) {
        EXPECT_EQ(data[i], "data " + std::to_string(i + 1)); // in order, 22 missing
    }
    EXPECT_EQ(slow.count("low 4"), 1u);
    // Every block, shared by both contexts, went back to the pool exactly once.
    EXPECT_TRUE(poolComesBack(distributor, 320));
    distributor.removeContext(&slow);
    distributor.removeContext(&fast);
}

// A distributor whose one context is held inside its callback for block 1 while blocks 2 to last wait queued.
class HeldContext : public ::testing::Test {
protected:
    void holdWith(int32_t poolSize, uint32_t last) {
        config = smallPool(poolSize);
        ASSERT_EQ(distributor.open(&config), 0);
        ASSERT_EQ(distributor.addContext(&held), 0);
        distributeWhileHeld(distributor, held, last);
    }
    Consumer held{true}; // outlives the distributor, whose context thread calls it
    DataDistributor distributor;
    DataDistributorConfig config;
};

TEST_F(HeldContext, FlushReportsQueuedBlocksDroppedAndFreesThem) {
    holdWith(8, 4);
    distributor.flush();
    held.release();
    EXPECT_EQ(held.waitForLines(4), (std::vector<std::string>{"data 1", "dropped 2", "dropped 3", "dropped 4"}));
    EXPECT_TRUE(poolComesBack(distributor, 8));

    // A flush of an empty queue does not linger to drop the next block.
    distributor.flush();
    std::this_thread::sleep_for(20ms);
    distributor.distribute(produce(distributor, 5));
    EXPECT_EQ(held.waitForLines(5).back(), "data 5");
    distributor.removeContext(&held);
}

TEST_F(HeldContext, CloseStopsContextsWakesWaitersAndCanReopen) {
    holdWith(4, 3);
    DataBlock* kept = produce(distributor, 4); // out with the producer: the pool is now empty
    (void)kept;
    // No block can come free before close begins, so the waiter returns only once close has woken it; then the
    // held callback ends, and close, which joins the context's thread, can finish.
    auto waiter = std::async(std::launch::async, [&] {
        DataBlock* block = distributor.getFreeBlock(1, -1);
        held.release();
        return block;
    });
    std::this_thread::sleep_for(50ms);
    distributor.close();
    EXPECT_EQ(waiter.get(), nullptr);

    ASSERT_EQ(distributor.open(&config), 0);
    EXPECT_EQ(freeBlocks(distributor), 4);
}

} // namespace

#include "source/Utils/MemoryBlockFactory.h"

#include "tests/support/CapturedFaults.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using PLX::MemoryBlockFactory;

using testsupport::CapturedFaults;

TEST(MemoryBlockFactory, CapacitiesNumbersAndTotal) {
    MemoryBlockFactory factory;
    EXPECT_EQ(factory.acquire(0), nullptr);
    EXPECT_EQ(factory.acquire(-5), nullptr);
    EXPECT_EQ(factory.blockCounter(), 0);

    struct Case {
        int32_t length;
        int32_t capacity;
    };
    const Case cases[] = {{1, 8192}, {8192, 8192}, {8193, 262144}, {262144, 262144}, {262145, 524288}};
    int64_t total = 0;
    std::vector<std::shared_ptr<PLX::MemoryBlock>> held; // held, so that each acquire makes a new block
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto block = factory.acquire(cases[i].length);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->capacity(), cases[i].capacity) << cases[i].length;
        EXPECT_EQ(block->blockId(), static_cast<int32_t>(i));
        EXPECT_NE(block->memory(), nullptr);
        EXPECT_EQ(block->referenceCount(), 0);
        total += cases[i].capacity;
        held.push_back(block);
    }
    EXPECT_EQ(factory.totalSize(), total);
    EXPECT_EQ(factory.blockCounter(), 5);
}

TEST(MemoryBlockFactory, BlockReturnsAfterItsLastConsumerAndIsFoundFirstFit) {
    MemoryBlockFactory factory;
    auto large = factory.acquire(300000); // number 0
    auto small = factory.acquire(100);    // number 1
    large->setReferenceCount(3);
    factory.recycle(large);
    factory.recycle(large);
    EXPECT_NE(factory.acquire(300000), large); // two consumers done, one still holds it
    factory.recycle(large);
    small->setReferenceCount(1);
    factory.recycle(small);

    // Both free: the lowest number that fits wins, even for a small request.
    EXPECT_EQ(factory.acquire(100), large);
    EXPECT_EQ(factory.acquire(100), small);
}

TEST(MemoryBlockFactory, DoubleRecycleWarnsAndFilesOnce) {
    CapturedFaults faults;
    MemoryBlockFactory factory;
    auto block = factory.acquire(10);
    block->setReferenceCount(1);
    factory.recycle(block);
    factory.recycle(block); // already free
    EXPECT_EQ(faults.lines(),
              (std::vector<std::string>{"[W] MemoryBlockFactory: ****** DOUBLE RECYCLE: #0 -1 8192 ******\n"}));

    EXPECT_EQ(factory.acquire(10), block);
    EXPECT_NE(factory.acquire(10), block); // filed once only: the next acquire makes a new block
}

TEST(MemoryBlockFactory, ConsumersOnSeveralThreadsRecycleOneBlock) {
    CapturedFaults faults;
    MemoryBlockFactory factory;
    auto block = factory.acquire(64);
    constexpr int kConsumers = 8;
    block->setReferenceCount(kConsumers);
    std::vector<std::thread> consumers;
    for (int i = 0; i < kConsumers; ++i) {
        consumers.emplace_back([&] { factory.recycle(block); });
    }
    for (auto& consumer : consumers) {
        consumer.join();
    }
    EXPECT_TRUE(faults.lines().empty());
    EXPECT_EQ(factory.acquire(64), block);
}

TEST(MemoryBlockFactory, SharedFactoriesByIndex) {
    MemoryBlockFactory* video = MemoryBlockFactory::SharedInstance(MemoryBlockFactory::kVideo);
    MemoryBlockFactory* audio = MemoryBlockFactory::SharedInstance(MemoryBlockFactory::kAudio);
    ASSERT_NE(video, nullptr);
    ASSERT_NE(audio, nullptr);
    EXPECT_NE(video, audio);
    EXPECT_EQ(video, MemoryBlockFactory::SharedInstance(0));
    EXPECT_EQ(MemoryBlockFactory::SharedInstance(2), nullptr);
    EXPECT_EQ(MemoryBlockFactory::SharedInstance(-1), nullptr);
}

TEST(MemoryBlock, ReleasedMemoryIsGone) {
    PLX::MemoryBlock block(16);
    EXPECT_EQ(block.blockId(), -1);
    EXPECT_EQ(block.incReferenceCount(), 1);
    EXPECT_EQ(block.decReferenceCount(), 0);
    block.releaseMemoryManually();
    EXPECT_EQ(block.memory(), nullptr);
    block.releaseMemoryManually(); // a second time does nothing
}

} // namespace

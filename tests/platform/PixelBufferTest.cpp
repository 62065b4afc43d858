// Pictures in memory (layouts, planes, strides, row copies) and the pool that hands them out again.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/codec/PixelBuffer.h"
#include "platform/codec/PixelBufferPool.h"

using platform::codec::PixelBuffer;
using platform::codec::PixelBufferPool;
using platform::codec::PixelFormat;

namespace {

bool allZero(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

TEST(PixelBufferTest, PlanesAndStridesFollowTheLayout) {
    struct Plane {
        size_t rowBytes;
        size_t bytesPerRow;
        int32_t height;
    };
    struct Case {
        PixelFormat format;
        int32_t width;
        int32_t height;
        std::vector<Plane> planes;
    } cases[] = {
        {PixelFormat::BGRA32, 1, 1, {{4, 64, 1}}},
        {PixelFormat::BGRA32, 1921, 3, {{7684, 7744, 3}}},
        {PixelFormat::ARGB32, 16, 2, {{64, 64, 2}}},
        {PixelFormat::BiPlanar420FullRange, 1920, 1080, {{1920, 1920, 1080}, {1920, 1920, 540}}},
        // Odd sides: the chroma plane covers the last column and row with a pair of its own.
        {PixelFormat::BiPlanar420FullRange, 5, 3, {{5, 64, 3}, {6, 64, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        const auto buffer = PixelBuffer::create(c.format, c.width, c.height);
        ASSERT_TRUE(buffer);
        EXPECT_EQ(buffer->format(), c.format);
        EXPECT_EQ(buffer->width(), c.width);
        EXPECT_EQ(buffer->height(), c.height);
        ASSERT_EQ(buffer->planeCount(), c.planes.size());
        for (size_t p = 0; p < c.planes.size(); ++p) {
            EXPECT_EQ(buffer->rowBytes(p), c.planes[p].rowBytes);
            EXPECT_EQ(buffer->bytesPerRow(p), c.planes[p].bytesPerRow);
            EXPECT_EQ(buffer->planeHeight(p), c.planes[p].height);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer->baseAddress(p)) % PixelBuffer::kAlignment, 0u);
            EXPECT_TRUE(allZero(buffer->baseAddress(p), buffer->bytesPerRow(p) * c.planes[p].height));
        }
        if (c.planes.size() == 2) {
            EXPECT_GE(buffer->baseAddress(1), buffer->baseAddress(0) + buffer->bytesPerRow(0) * c.height);
        }
        EXPECT_EQ(buffer->baseAddress(c.planes.size()), nullptr);
        EXPECT_EQ(buffer->bytesPerRow(c.planes.size()), 0u);
    }
}

TEST(PixelBufferTest, RefusesSizesAndLayoutsItCannotHold) {
    EXPECT_FALSE(PixelBuffer::create(PixelFormat::BGRA32, 0, 10));
    EXPECT_FALSE(PixelBuffer::create(PixelFormat::BGRA32, 10, -1));
    EXPECT_FALSE(PixelBuffer::create(PixelFormat::BGRA32, PixelBuffer::kMaxDimension + 1, 1));
    EXPECT_FALSE(PixelBuffer::create(static_cast<PixelFormat>(0x79757679), 4, 4));
    EXPECT_TRUE(PixelBuffer::create(PixelFormat::BGRA32, PixelBuffer::kMaxDimension, 1));
}

TEST(PixelBufferTest, CopiesRowsBetweenStridesWithinBothSides) {
    // Two-pixel BGRA rows in a source whose rows lie 10 bytes apart, the last one cut short.
    const auto buffer = PixelBuffer::create(PixelFormat::BGRA32, 2, 4);
    ASSERT_TRUE(buffer);
    std::vector<uint8_t> source(10 * 2 + 5);
    for (size_t i = 0; i < source.size(); ++i) {
        source[i] = static_cast<uint8_t>(i + 1);
    }
    EXPECT_EQ(buffer->copyIntoPlane(0, source.data(), source.size(), 10), 3);
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(std::memcmp(buffer->baseAddress(0) + row * buffer->bytesPerRow(0), &source[row * 10], 8), 0);
    }
    const uint8_t* third = buffer->baseAddress(0) + 2 * buffer->bytesPerRow(0);
    EXPECT_EQ(std::memcmp(third, &source[20], 5), 0);
    EXPECT_TRUE(allZero(third + 5, 3));
    EXPECT_TRUE(allZero(third + buffer->bytesPerRow(0), buffer->bytesPerRow(0)));

    // A source with more and longer rows than the plane fills it and no more.
    const auto small = PixelBuffer::create(PixelFormat::BGRA32, 1, 2);
    std::vector<uint8_t> big(100, 0xAB);
    EXPECT_EQ(small->copyIntoPlane(0, big.data(), big.size(), 20), 2);
    EXPECT_EQ(small->baseAddress(0)[3], 0xAB);
    EXPECT_EQ(small->baseAddress(0)[4], 0); // padding of the row stays untouched
    EXPECT_EQ(small->copyIntoPlane(1, big.data(), big.size(), 20), 0);
    EXPECT_EQ(small->copyIntoPlane(0, nullptr, 10, 4), 0);
}

TEST(PixelBufferTest, AWrappedPictureShowsItsOwnersMemoryAndReleasesTheOwnerLast) {
    // Three rows of two pixels, 12 bytes apart, in memory someone else owns.
    auto memory = std::make_shared<std::vector<uint8_t>>(36);
    for (size_t i = 0; i < memory->size(); ++i) {
        (*memory)[i] = static_cast<uint8_t>(i);
    }
    std::weak_ptr<std::vector<uint8_t>> watch = memory;
    auto picture = PixelBuffer::wrap(PixelFormat::BGRA32, 2, 3, memory->data(), 12, memory);
    memory.reset();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->planeCount(), 1u);
    EXPECT_EQ(picture->bytesPerRow(0), 12u);
    EXPECT_EQ(picture->rowBytes(0), 8u);
    EXPECT_EQ(picture->planeHeight(0), 3);
    EXPECT_EQ(picture->baseAddress(0)[2 * 12 + 7], 31); // not cleared: the owner's pixels
    EXPECT_FALSE(watch.expired());
    picture.reset();
    EXPECT_TRUE(watch.expired());

    uint8_t bytes[64] = {};
    const auto owner = std::make_shared<int>(0);
    EXPECT_FALSE(PixelBuffer::wrap(PixelFormat::BiPlanar420FullRange, 2, 2, bytes, 8, owner));
    EXPECT_FALSE(PixelBuffer::wrap(PixelFormat::BGRA32, 4, 2, bytes, 15, owner)); // rows too short
    EXPECT_FALSE(PixelBuffer::wrap(PixelFormat::BGRA32, 0, 2, bytes, 16, owner));
    EXPECT_FALSE(PixelBuffer::wrap(PixelFormat::BGRA32, 2, 2, bytes, 8, nullptr));
    EXPECT_TRUE(PixelBuffer::wrap(PixelFormat::ARGB32, 2, 2, bytes, 8, owner));
}

TEST(PixelBufferPoolTest, HandsOutOnlyBuffersNobodyHolds) {
    PixelBufferPool pool(PixelFormat::BiPlanar420FullRange, 64, 48, 2);
    auto first = pool.acquire();
    auto second = pool.acquire();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(first->format(), PixelFormat::BiPlanar420FullRange);
    EXPECT_EQ(first->width(), 64);
    EXPECT_FALSE(pool.acquire()); // both held: the limit is reached
    EXPECT_EQ(pool.bufferCount(), 2u);

    // A consumer keeping a copy of the reference keeps the buffer out of circulation.
    PixelBuffer* const firstAddress = first.get();
    auto kept = first;
    first.reset();
    EXPECT_FALSE(pool.acquire());
    kept.reset();
    EXPECT_EQ(pool.idleCount(), 1u);
    auto again = pool.acquire();
    EXPECT_EQ(again.get(), firstAddress);
    EXPECT_EQ(pool.idleCount(), 0u);

    // A refused size gives nothing and counts nothing.
    PixelBufferPool refused(PixelFormat::BGRA32, 0, 10);
    EXPECT_FALSE(refused.acquire());
    EXPECT_EQ(refused.bufferCount(), 0u);
}

TEST(PixelBufferPoolTest, ABufferMayOutliveItsPool) {
    std::shared_ptr<PixelBuffer> survivor;
    {
        PixelBufferPool pool(PixelFormat::BGRA32, 8, 8);
        survivor = pool.acquire();
        auto idle = pool.acquire();
    }
    ASSERT_TRUE(survivor);
    survivor->baseAddress(0)[0] = 1; // still ours; freed when dropped (the address sanitizer run checks both)
    survivor.reset();
}

TEST(PixelBufferPoolTest, ThreadsNeverShareABuffer) {
    PixelBufferPool pool(PixelFormat::BGRA32, 32, 32, 3);
    std::mutex heldMutex;
    std::map<PixelBuffer*, int> held;
    std::atomic<int> shared{0};
    std::atomic<int> served{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                auto buffer = pool.acquire();
                if (!buffer) {
                    continue;
                }
                ++served;
                {
                    std::lock_guard<std::mutex> lock(heldMutex);
                    if (held[buffer.get()]++ != 0) {
                        ++shared;
                    }
                }
                buffer->baseAddress(0)[0] = static_cast<uint8_t>(i);
                {
                    std::lock_guard<std::mutex> lock(heldMutex);
                    --held[buffer.get()];
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(shared.load(), 0);
    EXPECT_GT(served.load(), 0);
    EXPECT_LE(pool.bufferCount(), 3u);
    EXPECT_EQ(pool.idleCount(), pool.bufferCount());
}

} // namespace

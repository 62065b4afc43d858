#include "source/Utils/RingBuffer.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using PLX::RBuffer;
using PLX::RingBuffer;

// One step of a scenario: obtain a slice under a name, or give one back, then check the ring.
struct Step {
    enum Kind { Obtain, GiveBack } kind;
    std::string slice;
    int32_t length = 0; // Obtain
    // For Obtain: whether a slice comes back, and its offset in the area, begin, end and capacity.
    bool obtained = true;
    int32_t offset = 0, begin = 0, end = 0, capacity = 0;
    // The ring afterwards.
    int32_t head = 0, tail = 0, used = 0, available = 0;
};

Step obtain(std::string name, int32_t length, int32_t offset, int32_t begin, int32_t end, int32_t capacity,
            int32_t head, int32_t tail, int32_t used, int32_t available) {
    return {Step::Obtain, std::move(name), length, true, offset, begin, end, capacity, head, tail, used, available};
}
Step refused(int32_t length, int32_t head, int32_t tail, int32_t used, int32_t available) {
    return {Step::Obtain, "", length, false, 0, 0, 0, 0, head, tail, used, available};
}
Step giveBack(std::string name, int32_t head, int32_t tail, int32_t used, int32_t available) {
    return {Step::GiveBack, std::move(name), 0, true, 0, 0, 0, 0, head, tail, used, available};
}

struct Scenario {
    const char* what;
    std::vector<Step> steps;
};

class RingBufferScenario : public ::testing::TestWithParam<Scenario> {};

TEST_P(RingBufferScenario, Steps) {
    auto ring = std::make_shared<RingBuffer>(100);
    std::map<std::string, std::shared_ptr<RBuffer>> slices;
    const uint8_t* area = nullptr; // the first slice of a new ring starts the area
    int n = 0;
    for (const auto& step : GetParam().steps) {
        SCOPED_TRACE("step " + std::to_string(n++));
        if (step.kind == Step::Obtain) {
            auto slice = ring->obtain(step.length);
            ASSERT_EQ(slice != nullptr, step.obtained);
            if (slice) {
                area = area ? area : slice->buffer();
                EXPECT_TRUE(slice->isValid());
                EXPECT_EQ(slice->buffer() - area, step.offset);
                EXPECT_EQ(slice->begin(), step.begin);
                EXPECT_EQ(slice->end(), step.end);
                EXPECT_EQ(slice->capacity(), step.capacity);
                EXPECT_EQ(slice->size(), step.length);
                slices[step.slice] = std::move(slice);
            }
        } else {
            slices.at(step.slice)->recycle();
            EXPECT_FALSE(slices.at(step.slice)->isValid());
        }
        EXPECT_EQ(ring->head(), step.head);
        EXPECT_EQ(ring->tail(), step.tail);
        EXPECT_EQ(ring->usedSize(), step.used);
        EXPECT_EQ(ring->availableMaxSize(), step.available);
    }
}

//                           name  len  off  begin end  cap   head tail used avail
const Scenario kScenarios[] = {
    {"fill, refuse, free the first",
     {obtain("a", 60, 0, 0, 60, 60, 60, 0, 60, 40), obtain("b", 40, 60, 60, 0, 40, 0, 0, 100, 0),
      refused(1, 0, 0, 100, 0), giveBack("a", 0, 60, 40, 60)}},
    {"a slice that does not fit at the end wraps to the start",
     {obtain("a", 30, 0, 0, 30, 30, 30, 0, 30, 70), obtain("b", 50, 30, 30, 80, 50, 80, 0, 80, 20),
      giveBack("a", 80, 30, 50, 30), obtain("c", 25, 0, 80, 25, 45, 25, 30, 95, 5), refused(6, 25, 30, 95, 5),
      giveBack("b", 25, 80, 45, 55), giveBack("c", 25, 25, 0, 100)}},
    {"an empty ring starts over at the beginning",
     {obtain("a", 30, 0, 0, 30, 30, 30, 0, 30, 70), giveBack("a", 30, 30, 0, 100),
      obtain("b", 10, 0, 0, 10, 10, 10, 0, 10, 90), obtain("c", 90, 10, 10, 0, 90, 0, 0, 100, 0)}},
    {"slices given back out of order",
     {obtain("a", 30, 0, 0, 30, 30, 30, 0, 30, 70), obtain("b", 30, 30, 30, 60, 30, 60, 0, 60, 40),
      giveBack("b", 60, 0, 60, 40), giveBack("a", 60, 60, 0, 100)}},
    {"the whole area, and lengths out of range",
     {refused(0, 0, 0, 0, 100), refused(101, 0, 0, 0, 100), obtain("a", 100, 0, 0, 0, 100, 0, 0, 100, 0),
      refused(1, 0, 0, 100, 0), giveBack("a", 0, 0, 0, 100)}},
};

INSTANTIATE_TEST_SUITE_P(RingBuffer, RingBufferScenario, ::testing::ValuesIn(kScenarios));

TEST(RBuffer, ReferenceCountDecidesWhenTheSliceGoesBack) {
    auto ring = std::make_shared<RingBuffer>(100);
    auto slice = ring->obtain(10);
    ASSERT_TRUE(slice);
    slice->incRefCount();
    slice->recycle();
    EXPECT_TRUE(slice->isValid());
    EXPECT_EQ(ring->usedSize(), 10);
    slice->recycle();
    EXPECT_FALSE(slice->isValid());
    EXPECT_EQ(ring->usedSize(), 0);
    slice->recycle(); // a third does nothing
    EXPECT_EQ(ring->usedSize(), 0);

    auto other = ring->obtain(10);
    other->setRefCount(0); // no give-back on a set
    EXPECT_TRUE(other->isValid());
    other->decRefCount(); // to -1: back
    EXPECT_FALSE(other->isValid());
    EXPECT_EQ(ring->usedSize(), 0);
}

TEST(RBuffer, SliceKeepsItsRingAliveAndGivesItselfBackWhenDestroyed) {
    auto ring = std::make_shared<RingBuffer>(64);
    std::weak_ptr<RingBuffer> watch = ring;
    auto first = ring->obtain(16);
    auto second = ring->obtain(16);
    second.reset(); // destroyed while valid: given back (out of order, so the tail waits for the first)
    EXPECT_EQ(ring->usedSize(), 32);
    ring.reset();
    ASSERT_FALSE(watch.expired());
    first->buffer()[15] = 0xAB; // the area is still there
    first->recycle();
    EXPECT_TRUE(watch.expired()); // the last slice has let go of the ring
}

TEST(RingBuffer, SlicesRequireARingInASharedPointer) {
    RingBuffer ring(16); // nothing can keep it alive for its slices
    EXPECT_EQ(ring.obtain(4), nullptr);
    EXPECT_EQ(ring.availableMaxSize(), 16);
    EXPECT_EQ(ring.tail(), 0);
}

} // namespace

#include "platform/foundation/Value.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

using platform::Array;
using platform::Bytes;
using platform::Dictionary;
using platform::Value;
using Type = Value::Type;

TEST(Value, KeepsTheKindItWasMadeWith) {
    struct Case {
        Value value;
        Type type;
    };
    const Case cases[] = {
        {Value(true), Type::Bool},
        {Value(int8_t{-1}), Type::Int},
        {Value(int16_t{-1}), Type::Int},
        {Value(int32_t{-1}), Type::Int},
        {Value(int64_t{-1}), Type::Int},
        {Value(uint8_t{1}), Type::UInt},
        {Value(uint16_t{1}), Type::UInt},
        {Value(uint32_t{1}), Type::UInt},
        {Value(uint64_t{1}), Type::UInt},
        {Value(0.5), Type::Double},
        {Value("text"), Type::String},
        {Value(Bytes{1, 2}), Type::Bytes},
        {Value(Array{1, "x"}), Type::Array},
        {Value(Dictionary{{"K", 1}}), Type::Dictionary},
        {Value(), Type::Null},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.type(), c.type);
    }
}

TEST(Value, TypedReadsAnswerOnlyForTheirKind) {
    const Value yes(true), minusOne(-1), one(1u), half(0.5);
    EXPECT_EQ(yes.boolValue(), true);
    EXPECT_EQ(yes.intValue(), std::nullopt);
    EXPECT_EQ(minusOne.intValue(), -1);
    EXPECT_EQ(minusOne.uintValue(), std::nullopt);
    EXPECT_EQ(one.uintValue(), 1u);
    EXPECT_EQ(one.intValue(), std::nullopt);
    EXPECT_EQ(one.boolValue(), std::nullopt);
    EXPECT_EQ(half.doubleValue(), 0.5);
    EXPECT_EQ(Value("1").intValue(), std::nullopt);
    EXPECT_NE(Value(1), Value(1u));
    EXPECT_NE(Value(1), Value(true));

    // Lenient number reads convert as a cast; texts are no numbers.
    EXPECT_EQ(yes.numberAsInt(), 1);
    EXPECT_EQ(minusOne.numberAsUInt(), std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(half.numberAsInt(), 0);
    EXPECT_EQ(Value(1e300).numberAsInt(), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(Value(-2.5).numberAsDouble(), -2.5);
    EXPECT_EQ(Value("5").numberAsInt(), std::nullopt);
    EXPECT_TRUE(one.isNumber());
    EXPECT_FALSE(Value("5").isNumber());
}

TEST(Dictionary, TypedLookupsOfMissingAndMistypedKeys) {
    Dictionary d{{"UID", "AA"}, {"ERROR", -998}, {"STREAM_ID", 3u}, {"VALUE", false}};
    d.set("LIST", Array{Dictionary{{"NAME", "eth0"}}});
    EXPECT_EQ(*d.getString("UID"), "AA");
    EXPECT_EQ(d.getString("ERROR"), nullptr);
    EXPECT_EQ(d.getInt("ERROR"), -998);
    EXPECT_EQ(d.getUInt("STREAM_ID"), 3u);
    EXPECT_EQ(d.getInt("STREAM_ID"), std::nullopt);
    EXPECT_EQ(d.getBool("VALUE"), false);
    EXPECT_EQ(d.getBool("MISSING"), std::nullopt);
    EXPECT_EQ(*d.getArray("LIST")->at(0).dictionary()->getString("NAME"), "eth0");

    Dictionary copy = d;
    EXPECT_EQ(copy, d);
    copy.set("UID", "BB"); // replaces
    EXPECT_EQ(copy.size(), d.size());
    EXPECT_FALSE(copy == d);
    EXPECT_TRUE(copy.erase("UID"));
    EXPECT_FALSE(copy.erase("UID"));
    EXPECT_FALSE(copy.contains("UID"));
}

} // namespace

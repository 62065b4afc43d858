// The media pipeline's free functions: the aspect-fit rectangle, pictures made from bytes, and JSON conversion of
// typed values (checked with jq).

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "app/media/MediaUtilities.h"
#include "tests/support/CapturedFaults.h"
#include "tests/support/Shell.h"

using namespace media;
using platform::Array;
using platform::Dictionary;
using platform::Rect;
using platform::Value;
using platform::codec::PixelFormat;

namespace {

TEST(MediaUtilitiesTest, AspectFitRectCentresTheLargestFittingRectangle) {
    struct Case {
        platform::Size aspect;
        Rect bounding;
        Rect fitted;
    } cases[] = {
        {{2880, 1800}, {{0, 0}, {1920, 1080}}, {{96, 0}, {1728, 1080}}}, // 16:10 in 16:9: bars left and right
        {{1920, 1080}, {{0, 0}, {1920, 1080}}, {{0, 0}, {1920, 1080}}},  // same ratio: the box itself
        {{1920, 1080}, {{0, 0}, {1920, 1200}}, {{0, 60}, {1920, 1080}}}, // 16:9 in 16:10: bars above and below
        {{1000, 1000}, {{0, 0}, {1280, 720}}, {{280, 0}, {720, 720}}},   // a square window in a wide output
        {{100, 50}, {{10, 20}, {400, 400}}, {{10, 120}, {400, 200}}},    // the box's origin carries over
        {{640, 480}, {{0, 0}, {320, 240}}, {{0, 0}, {320, 240}}},        // scaling down
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AspectFitRect(c.aspect, c.bounding), c.fitted)
            << c.aspect.width << "x" << c.aspect.height << " in " << c.bounding.size.width << "x"
            << c.bounding.size.height;
    }
}

TEST(MediaUtilitiesTest, PicturesAreFilledRowByRowFromTheBytesGiven) {
    // Three BGRA pixels per row, padded in memory to 64 bytes; the bytes run out in the middle of the second row.
    uint8_t bytes[3 * 4 + 5];
    for (size_t i = 0; i < sizeof(bytes); ++i) {
        bytes[i] = static_cast<uint8_t>(i + 1);
    }
    const auto bgra = CreatePixelBufferBGRA(3, 2, bytes, sizeof(bytes));
    ASSERT_TRUE(bgra);
    EXPECT_EQ(bgra->format(), PixelFormat::BGRA32);
    EXPECT_EQ(std::memcmp(bgra->baseAddress(0), bytes, 12), 0);
    const uint8_t* second = bgra->baseAddress(0) + bgra->bytesPerRow(0);
    EXPECT_EQ(std::memcmp(second, bytes + 12, 5), 0);
    EXPECT_EQ(second[5], 0);

    const uint8_t luma[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const uint8_t chroma[] = {100, 101, 102, 103, 104, 105};
    const auto yuv = CreatePixelBuffer420f(5, 2, luma, sizeof(luma), chroma, sizeof(chroma));
    ASSERT_TRUE(yuv);
    EXPECT_EQ(yuv->format(), PixelFormat::BiPlanar420FullRange);
    EXPECT_EQ(std::memcmp(yuv->baseAddress(0), luma, 5), 0);
    EXPECT_EQ(std::memcmp(yuv->baseAddress(0) + yuv->bytesPerRow(0), luma + 5, 5), 0);
    EXPECT_EQ(std::memcmp(yuv->baseAddress(1), chroma, 6), 0);

    testsupport::CapturedFaults faults;
    EXPECT_FALSE(CreatePixelBufferBGRA(0, 10, bytes, sizeof(bytes)));
    EXPECT_FALSE(CreatePixelBuffer420f(10, -2, luma, sizeof(luma), chroma, sizeof(chroma)));
    EXPECT_EQ(faults.lines(),
              (std::vector<std::string>{"[E] PIXEL BUFFER ERROR! (-998)\n", "[E] PIXEL BUFFER ERROR! (-998)\n"}));
}

Value nested(int depth) {
    Value value = Array{};
    for (int i = 1; i < depth; ++i) {
        value = Array{value};
    }
    return value;
}

TEST(MediaUtilitiesTest, JsonTextOfValuesReadsBackAsTheSameValues) {
    const Value object = Dictionary{
        {"name", "Nimbra \xE2\x9C\x93 \"quoted\"\n"},
        {"count", 3},
        {"negative", -5},
        {"ratio", 0.5},
        {"on", true},
        {"nothing", Value()},
        {"list", Array{1, "two", Dictionary{{"deep", Array{}}}}},
    };
    const std::optional<std::string> text = JsonObjectToString(object);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->rfind("{\n  \"count\": 3,\n", 0), 0u) << *text; // indented two spaces a level

    testsupport::TempDir dir;
    testsupport::writeFile(dir / "object.json", *text);
    EXPECT_EQ(testsupport::run("jq -S -c . " + dir / "object.json").output,
              "{\"count\":3,\"list\":[1,\"two\",{\"deep\":[]}],\"name\":\"Nimbra "
              "\xE2\x9C\x93 \\\"quoted\\\"\\n\",\"negative\":-5,\"nothing\":null,\"on\":true,\"ratio\":0.5}\n");
    EXPECT_EQ(JsonStringToObject(*text), object);

    // Unsigned integers beyond the signed range come back unsigned.
    const Value large = Array{std::numeric_limits<uint64_t>::max()};
    EXPECT_EQ(JsonStringToObject(*JsonObjectToString(large)), large);
    EXPECT_TRUE(JsonObjectToString(Array{}));
    EXPECT_TRUE(JsonObjectToString(nested(kMaxJsonDepth)));
    EXPECT_EQ(JsonStringToObject(*JsonObjectToString(nested(kMaxJsonDepth))), nested(kMaxJsonDepth));
}

TEST(MediaUtilitiesTest, ValuesJsonCannotCarryGiveNoText) {
    const Value refused[] = {
        Dictionary{{"picture", platform::Bytes{1, 2, 3}}},
        Array{std::nan("")},
        Array{Dictionary{{"far", std::numeric_limits<double>::infinity()}}},
        Array{"\xFF\xFE not UTF-8"},
        Dictionary{{"\xC3", 1}},
        Value(3),
        Value("a text alone"),
        Value(),
        nested(kMaxJsonDepth + 1),
    };
    for (const Value& value : refused) {
        EXPECT_FALSE(JsonObjectToString(value));
    }
}

TEST(MediaUtilitiesTest, JsonTextIsReadIntoTypedValuesOrRefused) {
    const std::optional<Value> numbers =
        JsonStringToObject("[1, -1, 4294967296, 9223372036854775807, 9223372036854775808, 1.5, 1e3, 0e99, "
                           "18446744073709551616, 0.1]");
    ASSERT_TRUE(numbers);
    const Value expected = Array{int64_t{1},
                                 int64_t{-1},
                                 int64_t{4294967296},
                                 std::numeric_limits<int64_t>::max(),
                                 uint64_t{9223372036854775808ull},
                                 1.5,
                                 1000.0,
                                 0.0,
                                 18446744073709551616.0,
                                 0.1};
    EXPECT_EQ(*numbers, expected);
    EXPECT_EQ(JsonStringToObject(" {\"a\": {\"b\": [true, false, null]}} "),
              Value(Dictionary{{"a", Dictionary{{"b", Array{true, false, Value()}}}}}));
    EXPECT_EQ(JsonStringToObject("[\"\\ud83d\\ude00\"]"), Value(Array{"\xF0\x9F\x98\x80"})); // a surrogate pair

    const std::string refused[] = {
        "",
        "not json",
        "3",
        "\"text\"",
        "null",
        "[1,]",
        "{\"a\" 1}",
        "{\"a\":1} trailing",
        "[\"\xFF\"]",
        std::string("[1]\0[2]", 7),
        "[1e999]",
        "[-1e-400]",
        "[01]",
        "[.5]",
        "[1.]",
        "[\"\\udc00\"]",
        "{\"\\udddd\": 1}",
        std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']'),
    };
    for (const std::string& text : refused) {
        EXPECT_FALSE(JsonStringToObject(text)) << text;
    }
}

} // namespace

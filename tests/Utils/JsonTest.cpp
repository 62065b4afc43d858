#include "source/Utils/Json.h"

#include "source/Utils/ErrorCode.h"
#include "tests/support/Shell.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using PLX::Json;

// The command channel's receive buffer limits an incoming JSON text to this many bytes.
constexpr size_t kLargestIncomingText = 16379;

std::string nested(int depth) {
    return "{\"a\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
}

TEST(Json, ParseOutcomes) {
    struct Case {
        const char* text;
        int result;
        const char* after; // the document's text afterwards
    };
    const Case cases[] = {
        {"{}", PLX::eErrorCodeSuccess, "{}"},
        {"{\"k\":1}", PLX::eErrorCodeSuccess, "{\"k\":1}"},
        {"[1,2]", PLX::eErrorCodeInvalid, "{}"},
        {"\"text\"", PLX::eErrorCodeInvalid, "{}"},
        {"{\"k\":", PLX::eErrorCodeInvalid, "{}"},
        {"{\"k\":1} x", PLX::eErrorCodeInvalid, "{}"},
        {"{'k':1}", PLX::eErrorCodeInvalid, "{}"},
        {"{\"k\":NaN}", PLX::eErrorCodeInvalid, "{}"},
        // RapidJSON reads this literal as infinity, which could not be written back.
        {"{\"d\":[18446370955e0300]}", PLX::eErrorCodeInvalid, "{}"},
        {"{\"d\":-2.5e-300}", PLX::eErrorCodeSuccess, "{\"d\":-2.5e-300}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Json json;
        json.setInt("old", 1);
        EXPECT_EQ(json.parse(c.text), c.result);
        EXPECT_STREQ(json.toString(), c.after);
    }

    // A missing or empty text leaves the previous document.
    Json json;
    ASSERT_EQ(json.parse("{\"k\":2}"), PLX::eErrorCodeSuccess);
    EXPECT_EQ(json.parse(""), PLX::eErrorCodeInvalid);
    EXPECT_EQ(json.parse(nullptr), PLX::eErrorCodeInvalid);
    EXPECT_EQ(json.getInt("k", 0), 2);
}

TEST(Json, DeepNestingIsRefusedWithoutCrashing) {
    Json json;
    EXPECT_EQ(json.parse(nested(Json::kMaxDepth).c_str()), PLX::eErrorCodeSuccess);
    EXPECT_EQ(json.parse(nested(Json::kMaxDepth + 1).c_str()), PLX::eErrorCodeInvalid);
    EXPECT_STREQ(json.toString(), "{}");

    // Valid JSON at the size limit, nested as deep as the size allows, and the same size of unclosed brackets.
    const int depth = static_cast<int>((kLargestIncomingText - 7) / 2) + 1;
    const std::string deepest = nested(depth);
    ASSERT_LE(deepest.size(), kLargestIncomingText);
    EXPECT_EQ(json.parse(deepest.c_str()), PLX::eErrorCodeInvalid);
    const std::string unclosed = "{\"a\":" + std::string(kLargestIncomingText - 5, '[');
    EXPECT_EQ(json.parse(unclosed.c_str()), PLX::eErrorCodeInvalid);

    // Brackets inside strings are text, not nesting.
    const std::string inText = "{\"a\":\"" + std::string(1000, '[') + "\\\"" + std::string(1000, '{') + "\"}";
    ASSERT_EQ(json.parse(inText.c_str()), PLX::eErrorCodeSuccess);
    EXPECT_EQ(std::string(json.getString("a", "")).size(), 2001u);
}

TEST(Json, GettersFollowTheNumberClasses) {
    Json json;
    ASSERT_EQ(json.parse("{\"big\":3000000000,\"two\":2,\"half\":2.5,\"neg\":-1,\"huge\":1e39,\"t\":true,"
                         "\"s\":\"x\",\"n\":null,\"o\":{\"in\":7}}"),
              PLX::eErrorCodeSuccess);
    EXPECT_EQ(json.getInt("big", -5), -5);
    EXPECT_EQ(json.getUint("big", 5), 3000000000u);
    EXPECT_EQ(json.getInt64("big", 5), 3000000000);
    EXPECT_EQ(json.getUint64("big", 5), 3000000000u);
    EXPECT_EQ(json.getUint("neg", 5), 5u);
    EXPECT_EQ(json.getInt("neg", 5), -1);
    EXPECT_EQ(json.getDouble("two", 9.0), 9.0);
    EXPECT_EQ(json.getFloat("two", 9.0f), 9.0f);
    EXPECT_EQ(json.getDouble("half", 9.0), 2.5);
    EXPECT_EQ(json.getFloat("half", 9.0f), 2.5f);
    EXPECT_EQ(json.getFloat("huge", 9.0f), 9.0f);
    EXPECT_TRUE(Json::isDouble(json.getMember("huge")));
    EXPECT_FALSE(Json::isFloat(json.getMember("huge")));
    EXPECT_TRUE(json.getBool("t", false));
    EXPECT_STREQ(json.getString("s", "d"), "x");
    EXPECT_STREQ(json.getString("two", "d"), "d");
    EXPECT_TRUE(Json::isNull(json.getMember("n")));
    EXPECT_TRUE(json.hasMember("n"));
    EXPECT_FALSE(json.hasMember(""));
    EXPECT_FALSE(json.hasMember(nullptr));
    EXPECT_EQ(&json.getMember("absent"), &Json::nullValue());
    EXPECT_EQ(json.getInt(json.getMember("o"), "in", 0), 7);
    // A lookup inside a scalar finds nothing.
    EXPECT_EQ(json.getInt(json.getMember("two"), "in", 0), 0);
    EXPECT_FALSE(json.hasMember(json.getMember("s"), "in"));
}

TEST(Json, SettersKeepOrderAndRemovalMovesTheLastMember) {
    Json json;
    json.setString("A", "text");
    json.setInt("B", 2);
    json.setInt("A", 1);
    EXPECT_STREQ(json.toString(), "{\"A\":1,\"B\":2}");
    json.setBool("C", true);
    EXPECT_STREQ(json.toString(), "{\"A\":1,\"B\":2,\"C\":true}");
    EXPECT_TRUE(json.removeMember("A"));
    EXPECT_FALSE(json.removeMember("A"));
    EXPECT_STREQ(json.toString(), "{\"C\":true,\"B\":2}");
    json.removeAllMembers();
    EXPECT_STREQ(json.toString(), "{}");
}

TEST(Json, ArraysAndMakeOperations) {
    Json json;
    Json::Value& list = json.setArray("list");
    json.pushInt(list, 1);
    json.pushString(list, "two");
    json.pushBool(list, false);
    EXPECT_EQ(Json::size(list), 3);
    EXPECT_EQ(json.erase(list, 5), nullptr);
    EXPECT_EQ(Json::size(list), 3);
    EXPECT_NE(json.erase(list, 0), nullptr);
    EXPECT_STREQ(Json::at(list, 0).GetString(), "two");
    EXPECT_EQ(&Json::at(list, 2), &Json::nullValue());
    Json::Value& inner = json.pushObject(list);
    json.setUint64(inner, "u", 18446744073709551615u);
    json.makeString(json.pushArray(list), "replaced");
    EXPECT_STREQ(json.toString(), "{\"list\":[\"two\",false,{\"u\":18446744073709551615},\"replaced\"]}");
    json.clear(list);
    EXPECT_STREQ(json.toString(), "{\"list\":[]}");
}

TEST(Json, MisusedValuesChangeNothingAndNeverStop) {
    Json json;
    Json::Value& number = json.setInt("n", 1);
    json.setInt(number, "x", 2);
    json.pushInt(number, 3);
    json.setObject(json.pushObject(number), "y");
    json.removeAllMembers(number);
    json.clear(number);
    EXPECT_EQ(json.erase(number, 0), nullptr);
    EXPECT_EQ(Json::size(number), 0);
    EXPECT_FALSE(json.removeMember(number, "x"));
    EXPECT_STREQ(json.toString(), "{\"n\":1}");
}

TEST(Json, NamesAndTextsAreCopied) {
    Json json;
    {
        std::string name = "short-lived name";
        std::string text = "short-lived text";
        json.setString(name.c_str(), text.c_str());
        name.assign(name.size(), 'x');
        text.assign(text.size(), 'y');
    }
    EXPECT_STREQ(json.getString("short-lived name", ""), "short-lived text");
}

TEST(Json, EverythingWrittenIsValidForJq) {
    testsupport::TempDir dir;
    Json json;
    const std::string awkward =
        "quote\" backslash\\ newline\n tab\t nul-free control\x01 unicode \xC3\xA9 \xE2\x82\xAC";
    json.setString("text", awkward.c_str());
    json.setDouble("nan", std::nan(""));
    json.setFloat("inf", INFINITY);
    json.setDouble("small", 1e-300);
    json.setInt64("min", INT64_MIN);
    Json::Value& list = json.setArray("list");
    json.pushDouble(list, -0.1);
    json.pushFloat(list, 0.5f);
    json.makeDouble(json.pushObject(list), -INFINITY);
    json.setString(json.setObject("o"), "k", "v");
    testsupport::writeFile(dir / "doc.json", json.toString());
    EXPECT_EQ(testsupport::run("jq -e . " + (dir / "doc.json") + " >/dev/null").exitCode, 0) << json.toString();
    EXPECT_EQ(testsupport::run("jq -j .text " + (dir / "doc.json")).output, awkward);
    // Not-finite doubles have no JSON form and are written as null. (jq reads numbers as doubles, so the 64-bit
    // member is checked through our own parser below.)
    EXPECT_EQ(testsupport::run("jq -c '[.nan,.inf,.list[2]]' " + (dir / "doc.json")).output, "[null,null,null]\n");

    Json back;
    EXPECT_EQ(back.parse(json.toString()), PLX::eErrorCodeSuccess);
    EXPECT_STREQ(back.toString(), json.toString());
    EXPECT_EQ(back.getInt64("min", 0), INT64_MIN);
}

// Texts reach the document unchecked (from a peer's message or a caller); what is written must still be UTF-8
// that a strict reader takes. Python's strict decoder checks it, and its replacing decoder, which follows the
// Unicode standard's practice for ill-formed parts, gives the text expected.
TEST(Json, IllFormedUtf8IsWrittenAsReplacementCharacters) {
    testsupport::TempDir dir;
    const std::string cases[] = {
        "plain \xC3\xA9 \xF0\x9F\x98\x80",  // well-formed two- and four-byte sequences stay
        "lone \x80 continuation",           // a continuation byte without a lead
        "cut \xE2\x82",                     // a three-byte sequence cut short at the end
        "cut \xE2\x82 mid",                 // and in the middle
        "overlong \xC0\xAF \xE0\x80\xAF",   // overlong forms
        "surrogate \xED\xA0\x80",           // an encoded surrogate
        "beyond \xF4\x90\x80\x80 \xF8\x88", // past U+10FFFF, and five-byte leads
        "\xFF\xFE",                         // bytes that never occur
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        Json json;
        json.setString("text", text.c_str());
        json.setString(json.setObject(text.c_str()), "k", "v");
        const std::string written = json.toString();
        testsupport::writeFile(dir / "doc.json", written);
        testsupport::writeFile(dir / "text", text);
        const std::string check = "python3 -c \"import json,sys; d=json.loads(open(sys.argv[1],'rb').read()"
                                  ".decode('utf-8')); t=open(sys.argv[2],'rb').read().decode('utf-8','replace'); "
                                  "sys.exit(0 if d['text']==t and d[t]=={'k':'v'} else 1)\" " +
                                  (dir / "doc.json") + " " + (dir / "text");
        EXPECT_EQ(testsupport::run(check).exitCode, 0) << written;
        Json back;
        EXPECT_EQ(back.parse(written.c_str()), PLX::eErrorCodeSuccess);
    }
    Json parsed;
    ASSERT_EQ(parsed.parse("{\"t\":\"a\xC3\"}"), PLX::eErrorCodeSuccess);
    EXPECT_STREQ(parsed.toString(), "{\"t\":\"a\xEF\xBF\xBD\"}");
}

} // namespace

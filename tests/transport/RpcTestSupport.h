#pragma once

// Helpers shared by the codec's tests: building into a scratch buffer, classifying a text as the command channel
// does, comparing records byte for byte, and passing built texts through jq.

#include "source/Utils/ErrorCode.h"
#include "source/Utils/JsonMessage.h"
#include "source/transport/RpcCodec.h"
#include "tests/support/Shell.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace rpctest {

// The kinds a built text is classified as, and the largest value a 64-bit member carries.
constexpr int kRequest = PLX::JsonMessage::eTypeRequest;
constexpr int kResponse = PLX::JsonMessage::eTypeResponse;
constexpr int kError = PLX::JsonMessage::eTypeError;
constexpr int kNotification = PLX::JsonMessage::eTypeNotification;
constexpr uint64_t kU64Max = std::numeric_limits<uint64_t>::max();

// The text a builder wrote into a buffer of the given capacity; its result must be the text's length.
template <typename Build> std::string built(Build build, int capacity = PLX::kRpcMessageCapacity) {
    std::vector<char> buffer(static_cast<size_t>(capacity), '~');
    const int length = build(buffer.data(), capacity);
    EXPECT_GT(length, 0);
    if (length <= 0) {
        return {};
    }
    EXPECT_EQ(static_cast<size_t>(length), std::strlen(buffer.data()));
    return std::string(buffer.data());
}

// The text classified as the command channel classifies what it receives.
inline std::unique_ptr<PLX::JsonMessage> received(const std::string& text) {
    auto message = std::make_unique<PLX::JsonMessage>();
    EXPECT_EQ(message->parse(text.c_str()), PLX::eErrorCodeSuccess) << text;
    return message;
}

// Records are compared as bytes, so both sides are zeroed as a whole (padding included) before they are filled.
template <typename Record> void zero(Record* record) {
    std::memset(static_cast<void*>(record), 0, sizeof(Record));
}

template <typename Record>::testing::AssertionResult sameRecord(const Record& expected, const Record& actual) {
    if (std::memcmp(&expected, &actual, sizeof(Record)) == 0) {
        return ::testing::AssertionSuccess();
    }
    const auto* a = reinterpret_cast<const uint8_t*>(&expected);
    const auto* b = reinterpret_cast<const uint8_t*>(&actual);
    return ::testing::AssertionFailure() << "records differ\n expected " << testsupport::toHex(a, sizeof(Record))
                                         << "\n actual   " << testsupport::toHex(b, sizeof(Record));
}

// Builds the record's message, classifies it, reads it back into a zeroed record and compares the two. build is
// called as build(&record, buffer, capacity), parse as parse(message, &record).
template <typename Record, typename Build, typename Parse>
void expectRoundTrip(const Record& sent, Build build, Parse parse, int type, const char* method) {
    const std::string text = built([&](char* buffer, int capacity) { return build(&sent, buffer, capacity); });
    SCOPED_TRACE(text);
    auto message = received(text);
    EXPECT_EQ(message->getType(), type);
    if (method != nullptr) {
        EXPECT_STREQ(message->getMethod(), method);
    }
    Record read;
    zero(&read);
    EXPECT_EQ(parse(message.get(), &read), PLX::eErrorCodeSuccess);
    EXPECT_TRUE(sameRecord(sent, read));
}

struct JqOutput {
    int exitCode = -1;
    std::vector<std::string> lines;
};

// Runs `jq -e -c .` over the texts, one a line: jq exits non-zero on any text that is not JSON, and prints each
// text again compact with its members in their order.
inline JqOutput jqCompact(const std::vector<std::string>& texts) {
    testsupport::TempDir dir;
    std::string all;
    for (const auto& text : texts) {
        all += text + "\n";
    }
    testsupport::writeFile(dir / "messages", all);
    const auto result = testsupport::run("jq -e -c . " + testsupport::quote(dir / "messages"));
    JqOutput output;
    output.exitCode = result.exitCode;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        output.lines.push_back(line);
    }
    return output;
}

// One member of a text as jq reads it, printed raw (strings without quotes or escapes).
inline std::string jqRaw(const std::string& text, const std::string& path) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir / "message", text);
    auto result = testsupport::run("jq -e -j " + testsupport::quote(path) + " " + testsupport::quote(dir / "message"));
    EXPECT_EQ(result.exitCode, 0) << text;
    return result.output;
}

// Each (built, expected) pair must be equal, and jq must print every built text back unchanged.
inline void expectExactTexts(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::vector<std::string> texts;
    for (const auto& [text, expected] : pairs) {
        EXPECT_EQ(text, expected);
        texts.push_back(text);
    }
    const JqOutput jq = jqCompact(texts);
    EXPECT_EQ(jq.exitCode, 0);
    EXPECT_EQ(jq.lines, texts);
}

} // namespace rpctest

#include "source/Utils/JsonMessage.h"

#include "source/Utils/ErrorCode.h"
#include "tests/support/CapturedFaults.h"
#include "tests/support/Shell.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using PLX::JsonMessage;

constexpr const char* kRefusal = "[E] JsonMessage: It is an invalid JSON string! (-998)\nJSON=";

TEST(JsonMessage, ClassifiesReceivedTexts) {
    struct Case {
        const char* text;
        int result;
        int type;
        int id;
        const char* method;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {R"({"METHOD":"KeepAlive","PARAMS":{}})", 0, JsonMessage::eTypeNotification, -1, "KeepAlive", 0, nullptr},
        {R"({"METHOD":"LogIn","ID":7})", 0, JsonMessage::eTypeRequest, 7, "LogIn", 0, nullptr},
        {R"({"METHOD":"LogIn","ID":-1})", -998, 0, -1, nullptr, 0, nullptr},
        {R"({"METHOD":"LogIn","ID":"7"})", -998, 0, -1, nullptr, 0, nullptr},
        {R"({"METHOD":5,"ID":7})", -998, 0, -1, nullptr, 0, nullptr},
        {R"({"ID":3,"RESULT":0})", 0, JsonMessage::eTypeResponse, 3, nullptr, 0, nullptr},
        {R"({"ID":"x","RESULT":{}})", 0, JsonMessage::eTypeResponse, -1, nullptr, 0, nullptr},
        {R"({"ID":3,"ERROR":-992})", 0, JsonMessage::eTypeError, 3, nullptr, -992, nullptr},
        {R"({"ID":3,"ERROR":{"CODE":-986,"MESSAGE":"bmFtZQ=="}})", 0, JsonMessage::eTypeError, 3, nullptr, -986,
         "bmFtZQ=="},
        {R"({"ID":3,"ERROR":{"CODE":-986}})", 0, JsonMessage::eTypeError, 3, nullptr, -986, nullptr},
        {R"({"ID":3,"ERROR":{"CODE":"x"}})", 0, JsonMessage::eTypeError, 3, nullptr, 0, nullptr},
        {R"({"ID":3,"ERROR":{"CODE":-986,"MESSAGE":5}})", -998, 0, -1, nullptr, 0, nullptr},
        {R"({"ID":3,"ERROR":{"MESSAGE":"m"}})", -998, 0, -1, nullptr, 0, nullptr},
        {R"({"ID":3,"ERROR":"text"})", -998, 0, -1, nullptr, 0, nullptr},
        {R"({"ID":3,"ERROR":1.5})", -998, 0, -1, nullptr, 0, nullptr},
        {R"({"ID":3})", -998, 0, -1, nullptr, 0, nullptr},
        {R"({})", -998, 0, -1, nullptr, 0, nullptr},
        {R"(["METHOD"])", -998, 0, -1, nullptr, 0, nullptr},
        {R"({"METHOD":"X")", -998, 0, -1, nullptr, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        testsupport::CapturedFaults faults;
        JsonMessage message;
        EXPECT_EQ(message.parse(c.text), c.result);
        EXPECT_EQ(message.getType(), c.type);
        EXPECT_EQ(message.getId(), c.id);
        EXPECT_STREQ(message.getMethod(), c.method);
        EXPECT_EQ(message.getErrorCode(), c.code);
        EXPECT_STREQ(message.getErrorMessage(), c.message);
        const auto lines = faults.lines();
        if (c.result == 0) {
            EXPECT_TRUE(lines.empty());
        } else {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0], std::string(kRefusal) + c.text + "\n");
            EXPECT_EQ(message.getJson(), nullptr);
            EXPECT_EQ(&message.getParams(), &PLX::Json::nullValue());
        }
    }
}

TEST(JsonMessage, TooShortTextsAreRefusedQuietlyAndKeepTheMessage) {
    testsupport::CapturedFaults faults;
    JsonMessage message;
    ASSERT_EQ(message.parse(R"({"METHOD":"StartStream","ID":4,"PARAMS":{"SID":2}})"), PLX::eErrorCodeSuccess);
    EXPECT_EQ(message.parse("{"), PLX::eErrorCodeInvalid);
    EXPECT_EQ(message.parse(""), PLX::eErrorCodeInvalid);
    EXPECT_EQ(message.parse(nullptr), PLX::eErrorCodeInvalid);
    EXPECT_TRUE(faults.lines().empty());
    EXPECT_EQ(message.getType(), JsonMessage::eTypeRequest);
    EXPECT_EQ(message.getParams()["SID"].GetInt(), 2);
}

TEST(JsonMessage, RefusedPeerTextIsCutAndEscapedInTheFaultLine) {
    testsupport::CapturedFaults faults;
    JsonMessage message;
    const std::string hostile = "{\"x\":1}\n[E] forged line\r\x1b[2J" + std::string(2000, 'z');
    EXPECT_EQ(message.parse(hostile.c_str()), PLX::eErrorCodeInvalid);
    const auto lines = faults.lines();
    ASSERT_EQ(lines.size(), 1u);
    const std::string shown = lines[0].substr(std::string(kRefusal).size());
    EXPECT_EQ(shown.substr(0, 40), "{\"x\":1}\\x0A[E] forged line\\x0D\\x1B[2Jzzz");
    EXPECT_EQ(shown.find('\r'), std::string::npos);
    EXPECT_EQ(shown.find('\n'), shown.size() - 1); // only the line's own end
    EXPECT_LT(shown.size(), 600u);
    EXPECT_EQ(shown.substr(shown.size() - 4), "...\n");

    // A text of nothing but control characters stays within the bound once escaped.
    faults.clear();
    EXPECT_EQ(message.parse(std::string(2000, '\x01').c_str()), PLX::eErrorCodeInvalid);
    const auto escaped = faults.lines();
    ASSERT_EQ(escaped.size(), 1u);
    EXPECT_LT(escaped[0].size(), 600u);
    EXPECT_EQ(escaped[0].substr(escaped[0].size() - 8), "\\x01...\n");
}

TEST(JsonMessage, MadeMessagesHaveTheirMembersInOrder) {
    struct Case {
        std::function<int(JsonMessage&)> make;
        const char* text;
        int type;
    };
    const Case cases[] = {
        {[](JsonMessage& m) { return m.makeRequest("LogIn", 1); }, R"({"METHOD":"LogIn","ID":1})",
         JsonMessage::eTypeRequest},
        {[](JsonMessage& m) { return m.makeRequest("LogIn", 2, 5); }, R"({"METHOD":"LogIn","ID":2,"PARAMS":5})",
         JsonMessage::eTypeRequest},
        {[](JsonMessage& m) { return m.makeRequest("LogIn", 3, "p\"q"); },
         R"({"METHOD":"LogIn","ID":3,"PARAMS":"p\"q"})", JsonMessage::eTypeRequest},
        {[](JsonMessage& m) { return m.makeResponse(4, 0); }, R"({"ID":4,"RESULT":0})", JsonMessage::eTypeResponse},
        {[](JsonMessage& m) { return m.makeResponse(5, "ok"); }, R"({"ID":5,"RESULT":"ok"})",
         JsonMessage::eTypeResponse},
        {[](JsonMessage& m) { return m.makeError(6, -992, ""); }, R"({"ID":6,"ERROR":-992})", JsonMessage::eTypeError},
        {[](JsonMessage& m) { return m.makeError(7, -986, "abc"); },
         R"({"ID":7,"ERROR":{"CODE":-986,"MESSAGE":"abc"}})", JsonMessage::eTypeError},
        {[](JsonMessage& m) { return m.makeNotification("KeepAlive"); }, R"({"METHOD":"KeepAlive"})",
         JsonMessage::eTypeNotification},
        {[](JsonMessage& m) { return m.makeNotification("Mute", 3); }, R"({"METHOD":"Mute","PARAMS":3})",
         JsonMessage::eTypeNotification},
        {[](JsonMessage& m) { return m.makeNotification("Name", "n"); }, R"({"METHOD":"Name","PARAMS":"n"})",
         JsonMessage::eTypeNotification},
    };
    testsupport::TempDir dir;
    JsonMessage message; // reused: every make starts from a fresh document
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.make(message), PLX::eErrorCodeSuccess);
        EXPECT_STREQ(message.toString(), c.text);
        EXPECT_EQ(message.getType(), c.type);
        testsupport::writeFile(dir / "m.json", message.toString());
        EXPECT_EQ(testsupport::run("jq -e . " + (dir / "m.json") + " >/dev/null").exitCode, 0);

        // What we make, we read back the same way.
        JsonMessage back;
        ASSERT_EQ(back.parse(message.toString()), PLX::eErrorCodeSuccess);
        EXPECT_EQ(back.getType(), message.getType());
        EXPECT_EQ(back.getId(), message.getId());
        EXPECT_STREQ(back.getMethod(), message.getMethod());
        EXPECT_EQ(back.getErrorCode(), message.getErrorCode());
        EXPECT_STREQ(back.getErrorMessage(), message.getErrorMessage());
    }
}

TEST(JsonMessage, ResetKeepsAttachedTextAndData) {
    JsonMessage message;
    const char text[] = "raw";
    const int data = 42;
    message.setText(text);
    message.setData(&data, sizeof(data));
    message.makeResponse(1, 2);
    message.reset();
    EXPECT_EQ(message.getType(), JsonMessage::eTypeNone);
    EXPECT_EQ(message.getId(), -1);
    EXPECT_EQ(message.toString(), nullptr);
    EXPECT_EQ(&message.getResult(), &PLX::Json::nullValue());
    EXPECT_EQ(message.getText(), text);
    EXPECT_EQ(message.getData(), &data);
    EXPECT_EQ(message.getDataLength(), static_cast<int>(sizeof(data)));
}

} // namespace

#include "source/Utils/Text.h"

#include "source/Utils/ErrorCode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

TEST(Text, Trim) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"", ""},
        {"   ", ""},
        {"  a b  ", "a b"},
        {"abc", "abc"},
        {"\tabc\r\n", "\tabc\r\n"}, // only the space character is a blank
        {" \t x \n ", "\t x \n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PLX::trim(c.text), c.expected) << "'" << c.text << "'";
    }
}

TEST(Text, Split) {
    using Pieces = std::vector<std::string>;
    const struct {
        const char* text;
        char delimiter;
        Pieces expected;
    } cases[] = {
        {"", ',', {}},
        {" , ,,  , ", ',', {}},
        {"a,b,c", ',', {"a", "b", "c"}},
        {" a , b ,, c ", ',', {"a", "b", "c"}},
        {"a,b,", ',', {"a", "b"}},
        {",a", ',', {"a"}},
        {"key: value: more", ':', {"key", "value", "more"}},
        {"no delimiter", ',', {"no delimiter"}},
        {"a\t,\tb", ',', {"a\t", "\tb"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PLX::split(c.text, c.delimiter), c.expected) << "'" << c.text << "'";
    }
}

TEST(Text, TrimInPlace) {
    char both[] = "  padded  ";
    char* first = PLX::trimCString(both);
    EXPECT_STREQ(first, "padded");
    EXPECT_EQ(first, both + 2);

    char right[] = " left kept  ";
    EXPECT_EQ(PLX::rightTrim(right), right);
    EXPECT_STREQ(right, " left kept");

    char blanks[] = "   ";
    EXPECT_STREQ(PLX::trimCString(blanks), "");
    EXPECT_STREQ(PLX::skipLeadingSpaces("  \tx"), "\tx");
    EXPECT_EQ(PLX::trimCString(nullptr), nullptr);
    EXPECT_EQ(PLX::rightTrim(nullptr), nullptr);
    EXPECT_EQ(PLX::skipLeadingSpaces(nullptr), nullptr);
}

TEST(Text, ByteSearches) {
    const char data[] = "ab\r\ncd\rx\n\r";
    const int length = static_cast<int>(std::strlen(data));
    const struct {
        int length;
        int start;
        int crlf;
    } cases[] = {
        {length, 0, 2},
        {length, 3, PLX::eErrorCodeNotExist}, // a lone CR and a lone LF later on, and a CR as the last byte
        {length, length, PLX::eErrorCodeNotExist},
        {length, length + 5, PLX::eErrorCodeNotExist},
        {3, 0, PLX::eErrorCodeNotExist}, // the LF lies beyond the given length
        {0, 0, PLX::eErrorCodeInvalid},
        {-1, 0, PLX::eErrorCodeInvalid},
        {length, -1, PLX::eErrorCodeInvalid},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PLX::findCRLF(data, c.length, c.start), c.crlf) << c.length << " " << c.start;
    }
    EXPECT_EQ(PLX::findCRLF(nullptr, 4, 0), PLX::eErrorCodeInvalid);

    EXPECT_EQ(PLX::findByte('c', data, length, 0), 4);
    EXPECT_EQ(PLX::findByte('\r', data, length, 3), 6);
    EXPECT_EQ(PLX::findByte('\r', data, length, 7), length - 1);
    EXPECT_EQ(PLX::findByte('z', data, length, 0), PLX::eErrorCodeNotExist);
    EXPECT_EQ(PLX::findByte('a', data, length, length), PLX::eErrorCodeNotExist);
    EXPECT_EQ(PLX::findByte('a', data, 0, 0), PLX::eErrorCodeInvalid);
}

// Feeds standard input from a pipe for the duration of a test.
class StdinFromText {
public:
    explicit StdinFromText(const std::string& text) {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        EXPECT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(fds[1]);
        mSaved = dup(STDIN_FILENO);
        dup2(fds[0], STDIN_FILENO);
        ::close(fds[0]);
        clearerr(stdin);
    }
    ~StdinFromText() {
        dup2(mSaved, STDIN_FILENO);
        ::close(mSaved);
        clearerr(stdin);
    }

private:
    int mSaved = -1;
};

TEST(Text, PromptReadsOneTrimmedLine) {
    const std::string longLine(5000, 'x');
    StdinFromText input("  first answer \r\n\n" + longLine + "\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(PLX::prompt("Name? "), "first answer");
    EXPECT_EQ(PLX::prompt("Again? "), "");
    EXPECT_EQ(PLX::prompt("Long? "), std::string(4094, 'x')); // the rest of the line stays for the next read
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Name? Again? Long? ");
    EXPECT_EQ(PLX::prompt(nullptr), std::string(5000 - 4094, 'x'));
    EXPECT_EQ(PLX::prompt(nullptr), ""); // end of input
}

} // namespace

// Reading files within a bound, and replacing them in one step; the UTF-8 check and the Latin-1 conversion.
#include "platform/foundation/Files.h"
#include "platform/foundation/TextEncoding.h"

#include "tests/support/Shell.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

namespace {

using platform::Files;
using platform::TextEncoding;

TEST(FilesTest, ReadsRegularFilesWithinTheBound) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir / "ten", "0123456789");
    testsupport::run("mkfifo " + testsupport::quote(dir / "fifo"));
    struct Case {
        std::string path;
        size_t limit;
        std::optional<std::string> contents;
        int error;
    };
    const Case cases[] = {
        {dir / "ten", 10, "0123456789", 0},
        {dir / "ten", 9, std::nullopt, EFBIG},
        {dir / "missing", 10, std::nullopt, ENOENT},
        {dir.path(), 10, std::nullopt, EISDIR},
        // A pipe is no file: reading it would wait for a writer.
        {dir / "fifo", 10, std::nullopt, EISDIR},
    };
    for (const Case& c : cases) {
        int error = -1;
        EXPECT_EQ(Files::read(c.path, c.limit, &error), c.contents) << c.path;
        EXPECT_EQ(error, c.error) << c.path;
    }
    EXPECT_TRUE(Files::exists(dir / "ten"));
    EXPECT_FALSE(Files::isDirectory(dir / "ten"));
    EXPECT_TRUE(Files::isDirectory(dir.path()));
    EXPECT_FALSE(Files::exists(""));
}

TEST(FilesTest, WritesReplaceInOneStepWithTheMode) {
    testsupport::TempDir dir;
    const std::string path = dir / "file";
    ASSERT_TRUE(Files::writeAtomically(path, "first", 0600));
    ASSERT_TRUE(Files::writeAtomically(path, std::string("se\0cond", 7), 0640));
    EXPECT_EQ(testsupport::readFile(path), std::string("se\0cond", 7));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);

    std::filesystem::create_directory(dir / "folder");
    EXPECT_FALSE(Files::writeAtomically(dir / "folder", "x", 0600));
    EXPECT_EQ(errno, EISDIR);
    EXPECT_FALSE(Files::writeAtomically(dir / "none/file", "x", 0600));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

TEST(TextEncodingTest, Utf8IsCheckedStrictly) {
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {"plain ASCII\x7f", true},
        {"Caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80", true},
        {"\xf4\x8f\xbf\xbf", true},  // U+10FFFF
        {"\xf4\x90\x80\x80", false}, // above U+10FFFF
        {"\xc0\xaf", false},         // overlong "/"
        {"\xe0\x80\xaf", false},     // overlong "/"
        {"\xed\xa0\x80", false},     // a surrogate
        {"caf\xe9", false},          // Latin-1
        {"\xc3", false},             // cut short
        {"\x80", false},
        {"\xf8\x88\x80\x80\x80", false},
    };
    for (const auto& [bytes, valid] : cases) {
        EXPECT_EQ(TextEncoding::isValidUtf8(bytes), valid)
            << testsupport::toHex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    EXPECT_EQ(TextEncoding::latin1ToUtf8("caf\xe9 \xff\x7f"), "caf\xc3\xa9 \xc3\xbf\x7f");
}

} // namespace

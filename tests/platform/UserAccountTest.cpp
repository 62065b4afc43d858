// The user's full name, against the password database as getent reads it.
#include "platform/system/UserAccount.h"

#include "tests/support/Shell.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

TEST(UserAccountTest, FullNameIsTheCommentsFirstFieldOrTheLoginName) {
    const auto entry = testsupport::run("getent passwd " + std::to_string(getuid()));
    ASSERT_EQ(entry.exitCode, 0);
    // name:password:uid:gid:comment:home:shell
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t colon; (colon = entry.output.find(':', start)) != std::string::npos; start = colon + 1) {
        fields.push_back(entry.output.substr(start, colon - start));
    }
    ASSERT_GE(fields.size(), 5u);
    const std::string comment = fields[4].substr(0, fields[4].find(','));
    EXPECT_EQ(platform::UserAccount::fullName(), comment.empty() ? fields[0] : comment);
}

} // namespace

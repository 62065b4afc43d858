#include "source/Utils/ErrorCode.h"

#include <gtest/gtest.h>

namespace {

struct NameCase {
    int code;
    const char* name;
};

TEST(ErrorCode, NameTable) {
    const NameCase cases[] = {
        {0, "eErrorCodeSuccess"},      {-999, "eErrorCodeUnknown"},  {-998, "eErrorCodeInvalid"},
        {-992, "eErrorCodeTimeout"},   {-987, "eErrorCodeNotExist"}, {-974, "eErrorCodeIsFull"},
        {-1000, "UNKNOWN ERROR CODE"}, {-973, "UNKNOWN ERROR CODE"}, {1, "UNKNOWN ERROR CODE"},
        {-1, "UNKNOWN ERROR CODE"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(PLX::errorCodeName(c.code), c.name) << c.code;
    }
}

TEST(ErrorCode, EveryCodeHasItsOwnName) {
    for (int code = -999; code <= -974; ++code) {
        const std::string name = PLX::errorCodeName(code);
        EXPECT_EQ(name.rfind("eErrorCode", 0), 0u) << code;
        EXPECT_NE(name, PLX::errorCodeName(code + 1)) << code;
    }
}

} // namespace

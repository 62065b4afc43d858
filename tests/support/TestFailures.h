#pragma once

// The failures a piece of test code reports, caught instead of failing the running test: for the tests of the
// suite's own checks, which must show that a fault is reported.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

inline std::vector<std::string> failuresOf(const std::function<void()>& body) {
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        body();
    }
    std::vector<std::string> texts;
    for (int i = 0; i < results.size(); ++i) {
        texts.push_back(results.GetTestPartResult(i).message());
    }
    return texts;
}

// All of them in one text, for a message.
inline std::string joinedFailures(const std::vector<std::string>& texts) {
    std::string all;
    for (const std::string& text : texts) {
        all += text + "\n---\n";
    }
    return all;
}

} // namespace testsupport

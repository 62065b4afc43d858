#pragma once

// A program built with a sanitizer runs several times slower than a normal build: every memory access is checked,
// and under ThreadSanitizer every access and lock is also recorded. A test's bound that only catches a hang (an
// action that must end within some seconds, a main queue that must answer within 100 ms) is stated for a normal
// build and multiplied by kSanitizerSlowdown here, the one place the factor is named; a normal build keeps it at 1.

#include <chrono>

namespace testsupport {

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define NIMBRA_TEST_THREAD_SANITIZER 1
#endif
#if __has_feature(address_sanitizer)
#define NIMBRA_TEST_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define NIMBRA_TEST_THREAD_SANITIZER 1
#endif
#if defined(__SANITIZE_ADDRESS__)
#define NIMBRA_TEST_ADDRESS_SANITIZER 1
#endif

#if defined(NIMBRA_TEST_THREAD_SANITIZER)
inline constexpr int kSanitizerSlowdown = 8;
#elif defined(NIMBRA_TEST_ADDRESS_SANITIZER)
inline constexpr int kSanitizerSlowdown = 3;
#else
inline constexpr int kSanitizerSlowdown = 1;
#endif

// A hang-catching bound, scaled for the build it runs in.
template <class Rep, class Period>
constexpr std::chrono::duration<Rep, Period> hangBound(std::chrono::duration<Rep, Period> bound) {
    return bound * kSanitizerSlowdown;
}

} // namespace testsupport

#pragma once

#include <cstdint>
#include <string>

namespace platform::net {

// A failure as URL loading reports it to its caller: who says so (the domain), a number that means something in
// that domain, and a sentence for people. Descriptions are fixed texts of our own: never an address, a header or
// anything a server sent.
struct Error {
    std::string domain;
    int64_t code = 0;
    std::string description;
};

// The domain of the failures of HttpTask, and its codes.
inline constexpr const char* kErrorDomain = "NetError";

enum ErrorCode : int64_t {
    kErrorUnknown = -1,
    kErrorCancelled = -999,
    kErrorTimedOut = -1001,
    kErrorUnsupportedURL = -1002,
    kErrorCannotFindHost = -1003,
    kErrorCannotConnectToHost = -1004,
    kErrorNetworkConnectionLost = -1005,
    kErrorTooManyRedirects = -1007,
    kErrorBadServerResponse = -1011,
    kErrorHostNotAllowed = -1022,
    kErrorDataLengthExceedsMaximum = -1103,
    kErrorSecureConnectionFailed = -1200,
    kErrorServerCertificateUntrusted = -1202,
};

} // namespace platform::net

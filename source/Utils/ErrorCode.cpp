#include "source/Utils/ErrorCode.h"

#include <array>
#include <cstddef>

namespace PLX {

namespace {

// Indexed by code + 1000: index 0 is success, then -999 upward to -974.
constexpr std::array<const char*, 27> kNames = {
    "eErrorCodeSuccess",
    "eErrorCodeUnknown",
    "eErrorCodeInvalid",
    "eErrorCodeNotInitialized",
    "eErrorCodeNotImplemented",
    "eErrorCodeNotSupported",
    "eErrorCodeBusy",
    "eErrorCodeNoMem",
    "eErrorCodeTimeout",
    "eErrorCodeEof",
    "eErrorCodeCancel",
    "eErrorCodeTryAgain",
    "eErrorCodeIO",
    "eErrorCodeNotExist",
    "eErrorCodeExist",
    "eErrorCodeFault",
    "eErrorCodeAccess",
    "eErrorCodeInProgress",
    "eErrorCodeOverflow",
    "eErrorCodeUnderflow",
    "eErrorCodeNoBuffers",
    "eErrorCodeInterrupted",
    "eErrorCodeNoResources",
    "eErrorCodeOutOfRange",
    "eErrorCodeOutOfOrder",
    "eErrorCodeIsEmpty",
    "eErrorCodeIsFull",
};

} // namespace

const char* errorCodeName(int code) {
    if (code == eErrorCodeSuccess) {
        return kNames[0];
    }
    if (code >= eErrorCodeUnknown && code <= eErrorCodeIsFull) {
        return kNames[static_cast<std::size_t>(code + 1000)];
    }
    return "UNKNOWN ERROR CODE";
}

} // namespace PLX

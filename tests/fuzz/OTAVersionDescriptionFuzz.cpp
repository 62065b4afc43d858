// fuzz-libs: nimbra_core
// The update service's version description: whatever arrives, the reading ends with a dictionary or a refusal; a
// text holding a NUL byte is refused (the JSON reader would stop there), and a refused text leaves the dictionary
// as it was.
#include "app/core/OTAVersionDescription.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/FaultLog.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        PLX::setFaultSink([](int, const std::string&) {});
        return true;
    }();
    (void)quiet;
    const platform::Bytes text(data, data + size);
    platform::Dictionary description{{"kept", "yes"}};
    const int result = parseOTAVersionDescription(text, description);
    const bool holdsNul = std::memchr(data, 0, size) != nullptr;
    if (result == PLX::eErrorCodeSuccess
            ? holdsNul
            : result != PLX::eErrorCodeInvalid || description.size() != 1 || description.getString("kept") == nullptr) {
        std::abort();
    }
    return 0;
}

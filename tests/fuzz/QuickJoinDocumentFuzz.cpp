// fuzz-libs: nimbra_core
// Quick-join documents come from any file the user opens: any bytes must give either an address that is a
// dotted-decimal IPv4 address without surrounding blanks, or one error line, and never both.
#include "app/core/QuickJoinDocument.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QuickJoinDocument::Reading reading =
        QuickJoinDocument::read(std::string_view(reinterpret_cast<const char*>(data), size));
    if (reading.good() == reading.address.empty()) {
        std::abort();
    }
    if (reading.good() && QuickJoinDocument::isIPv4Address(reading.address) != 1) {
        std::abort();
    }
    if (!reading.good() && reading.error.rfind("NTD ERROR: ", 0) != 0) {
        std::abort();
    }
    return 0;
}

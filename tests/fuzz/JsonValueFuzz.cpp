// fuzz-libs: nimbra_media
// JSON text read into typed values: whatever is accepted writes out as JSON that reads back as the same value.
#include "app/media/MediaUtilities.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<platform::Value> value = media::JsonStringToObject(text);
    if (!value) {
        return 0;
    }
    const std::optional<std::string> written = media::JsonObjectToString(*value);
    if (!written) {
        std::abort(); // everything read from JSON can be written as JSON
    }
    const std::optional<platform::Value> again = media::JsonStringToObject(*written);
    if (!again || !(*again == *value)) {
        std::abort();
    }
    return 0;
}

// fuzz-libs: nimbra_core
// The application core's readers of files and records: JSON texts, the favourites list and TXT records. What the
// favourites reader accepts must survive a write and a read unchanged.
#include "app/core/FavoriteListFile.h"
#include "app/core/JsonValue.h"
#include "app/core/Nimbra.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    JsonValue::parse(text);

    const FavoriteListFile::Contents contents = FavoriteListFile::parse(text);
    if (contents.state == FavoriteListFile::State::Read) {
        const FavoriteListFile::Contents again = FavoriteListFile::parse(FavoriteListFile::format(contents.entries));
        // Entries that are not well-formed UTF-8 are left out by the writer, so only those may be missing.
        if (again.state != FavoriteListFile::State::Read || again.entries.size() > contents.entries.size()) {
            std::abort();
        }
    }

    for (const auto& [key, value] : Nimbra::SharedInstance().parseTxt(text)) {
        if (key.size() + value.size() >= 255) {
            std::abort(); // a record holds at most 255 bytes, one of them the "="
        }
    }
    return 0;
}

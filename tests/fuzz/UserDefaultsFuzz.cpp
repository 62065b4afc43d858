// fuzz-libs: nimbra_platform
// The settings file's reader: whatever it takes in is written back, and reading and writing that again gives the
// same file.
#include "platform/foundation/SystemLog.h"
#include "platform/foundation/UserDefaults.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string contentsOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads the file and writes what was read back to it.
void rewrite(const std::string& path) {
    platform::UserDefaults defaults(path);
    // A key set and removed again marks the settings changed, so the write happens.
    defaults.set("~", true);
    defaults.remove("~");
    if (!defaults.synchronize()) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/nimbra-defaults-fuzz-" + std::to_string(getpid()) + ".json";
    static const bool quiet = [] {
        platform::setSystemLogSink([](const std::string&) {});
        return true;
    }();
    (void)quiet;
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    rewrite(path);
    const std::string once = contentsOf(path);
    rewrite(path);
    if (contentsOf(path) != once) {
        std::abort();
    }
    std::remove(path.c_str());
    return 0;
}

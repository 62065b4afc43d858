#pragma once

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

// The programs of tests/support (test receiver, test window) are built beside the benchmarks, in
// build/bench/../tests/support: that folder goes first on PATH, so that the fixtures find them by name.
inline void findSupportPrograms() {
    char self[PATH_MAX] = {};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    std::string path(self, length > 0 ? static_cast<size_t>(length) : 0);
    path = path.substr(0, path.rfind('/'));
    const std::string folder = path.substr(0, path.rfind('/')) + "/tests/support";
    const char* search = std::getenv("PATH");
    setenv("PATH", (folder + ":" + (search != nullptr ? search : "")).c_str(), 1);
}

#pragma once

#include <string>

namespace platform {

// What the application knows of itself: its name and version, fixed by the build.
class Bundle {
public:
    // "Nimbra".
    static std::string name();
    // The version the user sees, "major.minor.patch".
    static std::string shortVersion();
    // The build number, counted apart from the version.
    static std::string buildVersion();
    // The running program's path, from /proc/self/exe; empty when it cannot be read.
    static std::string executablePath();
};

} // namespace platform

#pragma once

// What a test keeps for a person to look at after the run (screenshots of windows, pictures a receiver got): files
// in the build folder's artifacts folder (NIMBRA_ARTIFACTS_DIR, set by CMake for every test program), one subfolder
// per group, never committed. A later run of the same test replaces its files.

#include <filesystem>
#include <string>
#include <system_error>

namespace testsupport {

// The group's folder, made when it is missing; empty when it cannot be made.
inline std::string artifactsFolder(const std::string& group) {
    const std::filesystem::path folder = std::filesystem::path(NIMBRA_ARTIFACTS_DIR) / group;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return error ? std::string() : folder.string();
}

// Where the group's file of that name goes (its folder made); empty when the folder cannot be made.
inline std::string artifactPath(const std::string& group, const std::string& name) {
    const std::string folder = artifactsFolder(group);
    return folder.empty() ? std::string() : folder + "/" + name;
}

} // namespace testsupport

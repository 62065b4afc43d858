#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The few file operations the application's settings and document files share.
class Files {
public:
    // The whole file, when it is a regular file of at most maxBytes. Empty otherwise, with *error (when given) set
    // to ENOENT for a missing file, EISDIR for a folder or another kind of file, EFBIG for a larger file, or the
    // errno of the failed call.
    static std::optional<std::string> read(const std::string& path, size_t maxBytes, int* error = nullptr);

    // Replaces the file in one step, so that a reader (or a crash) sees the old contents or the new, never a mix:
    // the bytes go to a new file beside it, with the given mode, are flushed to the disk, and that file is renamed
    // over the path. false when a step fails (errno tells which); the path is then untouched and nothing is left
    // beside it.
    static bool writeAtomically(const std::string& path, std::string_view bytes, mode_t mode);

    // Writes every byte to the open descriptor, going on after short writes and interruptions. false when a write
    // fails (errno tells why) or writes nothing.
    static bool writeAll(int fd, std::string_view bytes);

    // Whether something (a file, a folder, the target of a link) exists at the path.
    static bool exists(const std::string& path);
    static bool isDirectory(const std::string& path);
};

} // namespace platform

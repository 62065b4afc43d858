#pragma once

#include <string>

namespace platform {

// The user's folders, as the XDG user-directory rules give them. Each can be overridden by an environment variable
// (NIMBRA_DOCUMENTS_DIR, NIMBRA_DOWNLOAD_DIR, NIMBRA_CACHE_DIR, NIMBRA_CONFIG_DIR, NIMBRA_STATE_DIR) so tests run in
// folders of their own. The answer is an absolute path without a trailing "/", or empty when there is no home folder
// to place it in. Documents and Downloads are created (mode 0755) when they do not exist yet, as the user-directory
// tool would; the cache, configuration and state folders are the application's own ("nimbra" under the XDG base
// folders) and are created with mode 0700.
class Paths {
public:
    static std::string documentsDirectory();
    static std::string downloadsDirectory();
    // The desktop folder (NIMBRA_DESKTOP_DIR overrides it), made like Downloads.
    static std::string desktopDirectory();
    static std::string cacheDirectory();
    static std::string configDirectory();
    // What must outlive a run of the program but is no setting: $XDG_STATE_HOME/nimbra, else
    // ~/.local/state/nimbra.
    static std::string stateDirectory();

    // The home folder: $HOME, else the password database's entry; empty when neither names an absolute path.
    static std::string homeDirectory();
};

} // namespace platform

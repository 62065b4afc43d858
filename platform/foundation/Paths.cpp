#include "platform/foundation/Paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace platform {

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

bool isAbsolute(const std::string& path) {
    return !path.empty() && path.front() == '/';
}

std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// mkdir -p; true when the folder exists afterwards.
bool makeFolders(const std::string& path, mode_t mode) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        return S_ISDIR(info.st_mode);
    }
    const size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !makeFolders(path.substr(0, slash), 0755)) {
        return false;
    }
    return ::mkdir(path.c_str(), mode) == 0 || errno == EEXIST;
}

std::string ensured(const std::string& path, mode_t mode) {
    if (!isAbsolute(path) || !makeFolders(path, mode)) {
        return {};
    }
    return path;
}

// One entry of user-dirs.dirs: XDG_<NAME>_DIR="$HOME/Folder" or an absolute path. Empty when absent.
std::string userDirectory(const std::string& home, const std::string& name) {
    std::string configHome = environment("XDG_CONFIG_HOME");
    if (!isAbsolute(configHome)) {
        configHome = home + "/.config";
    }
    std::ifstream file(configHome + "/user-dirs.dirs");
    const std::string key = "XDG_" + name + "_DIR=";
    std::string line;
    while (std::getline(file, line)) {
        if (line.compare(0, key.size(), key) != 0) {
            continue;
        }
        std::string value = line.substr(key.size());
        if (value.size() < 2 || value.front() != '"' || value.back() != '"') {
            return {};
        }
        value = value.substr(1, value.size() - 2);
        if (value.compare(0, 5, "$HOME") == 0) {
            value = home + value.substr(5);
        }
        // A folder set to the home folder itself means "not set" for this tool; we keep our default then.
        value = withoutTrailingSlash(value);
        return isAbsolute(value) && value != home ? value : std::string();
    }
    return {};
}

std::string userFolder(const char* override, const std::string& name, const char* fallback) {
    const std::string chosen = withoutTrailingSlash(environment(override));
    if (isAbsolute(chosen)) {
        return ensured(chosen, 0755);
    }
    const std::string home = Paths::homeDirectory();
    if (home.empty()) {
        return {};
    }
    std::string folder = userDirectory(home, name);
    if (folder.empty()) {
        folder = home + "/" + fallback;
    }
    return ensured(folder, 0755);
}

std::string baseFolder(const char* override, const char* xdgName, const char* fallback) {
    const std::string chosen = withoutTrailingSlash(environment(override));
    if (isAbsolute(chosen)) {
        return ensured(chosen, 0700);
    }
    std::string base = withoutTrailingSlash(environment(xdgName));
    if (!isAbsolute(base)) {
        const std::string home = Paths::homeDirectory();
        if (home.empty()) {
            return {};
        }
        base = home + "/" + fallback;
    }
    return ensured(base + "/nimbra", 0700);
}

} // namespace

std::string Paths::homeDirectory() {
    std::string home = withoutTrailingSlash(environment("HOME"));
    if (isAbsolute(home)) {
        return home;
    }
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        home = withoutTrailingSlash(found->pw_dir != nullptr ? found->pw_dir : "");
        if (isAbsolute(home)) {
            return home;
        }
    }
    return {};
}

std::string Paths::documentsDirectory() {
    return userFolder("NIMBRA_DOCUMENTS_DIR", "DOCUMENTS", "Documents");
}

std::string Paths::downloadsDirectory() {
    return userFolder("NIMBRA_DOWNLOAD_DIR", "DOWNLOAD", "Downloads");
}

std::string Paths::desktopDirectory() {
    return userFolder("NIMBRA_DESKTOP_DIR", "DESKTOP", "Desktop");
}

std::string Paths::cacheDirectory() {
    return baseFolder("NIMBRA_CACHE_DIR", "XDG_CACHE_HOME", ".cache");
}

std::string Paths::configDirectory() {
    return baseFolder("NIMBRA_CONFIG_DIR", "XDG_CONFIG_HOME", ".config");
}

std::string Paths::stateDirectory() {
    return baseFolder("NIMBRA_STATE_DIR", "XDG_STATE_HOME", ".local/state");
}

} // namespace platform

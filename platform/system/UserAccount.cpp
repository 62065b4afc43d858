#include "platform/system/UserAccount.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace platform {

std::string UserAccount::fullName() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // A database entry larger than the buffer asks for a bigger one.
    while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    if (found == nullptr) {
        return {};
    }
    std::string name = found->pw_gecos != nullptr ? found->pw_gecos : "";
    name = name.substr(0, name.find(','));
    return name.empty() && found->pw_name != nullptr ? std::string(found->pw_name) : name;
}

} // namespace platform

#include "platform/foundation/Bundle.h"

#include <unistd.h>

#include <climits>

#ifndef NIMBRA_BUNDLE_NAME
#error "the build defines NIMBRA_BUNDLE_NAME, NIMBRA_SHORT_VERSION and NIMBRA_BUILD_VERSION"
#endif

namespace platform {

std::string Bundle::name() {
    return NIMBRA_BUNDLE_NAME;
}

std::string Bundle::shortVersion() {
    return NIMBRA_SHORT_VERSION;
}

std::string Bundle::buildVersion() {
    return NIMBRA_BUILD_VERSION;
}

std::string Bundle::executablePath() {
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

} // namespace platform

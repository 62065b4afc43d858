#include "source/transport/AppType.h"

namespace PLX {

namespace {

constexpr const char* kAppTypeNames[] = {"UNKNOWN", "Parlex_WPS", "Parlex_Client", "Parlex_ButtonClient",
                                         "Parlex_ModeratorClient"};

} // namespace

const char* appTypeName(int32_t type) {
    constexpr int32_t named = sizeof(kAppTypeNames) / sizeof(kAppTypeNames[0]);
    return type >= 0 && type < named ? kAppTypeNames[type] : kAppTypeNames[0];
}

} // namespace PLX

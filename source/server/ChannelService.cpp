#include "source/server/ChannelService.h"

#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"

namespace PLX {

void ChannelService::logConnectionError(const char* className, int error) const {
    Logger& log = logger();
    const void* self = this;
    switch (error) {
    case eErrorCodeTimeout:
        log.log(Logger::kLevelError, "%s %p: ERROR: TIMEOUT", className, self);
        break;
    case eErrorCodeIO:
        log.log(Logger::kLevelError, "%s %p: ERROR: IO", className, self);
        break;
    case eErrorCodeEof:
        log.log(Logger::kLevelError, "%s %p: ERROR: EOF", className, self);
        break;
    default:
        log.log(Logger::kLevelError, "%s %p: ERROR: %d", className, self, error);
        break;
    }
}

} // namespace PLX

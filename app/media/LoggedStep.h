#pragma once

#include <utility>

#include "source/Utils/Logger.h"

namespace media {

// A step of a media unit's life (stopping, pausing, muting...) between the two lines it logs about itself:
// "<unit>: <address> <DOING>..." before and "<unit>: <address> <DONE>." after.
class LoggedStep {
public:
    template <class Step>
    static void run(const char* unit, const void* self, const char* doing, const char* done, Step&& step) {
        PLX::Logger& logger = PLX::Logger::getInstance();
        logger.log(PLX::Logger::kLevelInfo, "%s: %p %s...", unit, self, doing);
        std::forward<Step>(step)();
        logger.log(PLX::Logger::kLevelInfo, "%s: %p %s.", unit, self, done);
    }
};

} // namespace media

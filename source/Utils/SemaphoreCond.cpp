#include "source/Utils/SemaphoreCond.h"

#include "source/Utils/ErrorCode.h"

namespace PLX {

int SemaphoreCond::waitFor(int64_t delayNs) {
    return mSemaphore.waitFor(std::chrono::nanoseconds(delayNs)) ? eErrorCodeSuccess : eErrorCodeTimeout;
}

} // namespace PLX

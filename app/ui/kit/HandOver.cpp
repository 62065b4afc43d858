#include "app/ui/kit/HandOver.h"

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KIT_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define KIT_THREAD_SANITIZER 1
#endif

#if defined(KIT_THREAD_SANITIZER)
// The checker's own entry points for an access of a range (its runtime's, which instrumented code calls).
extern "C" void __tsan_read_range(void* address, unsigned long size);
extern "C" void __tsan_write_range(void* address, unsigned long size);
#endif

namespace kit {

void toolkitReads([[maybe_unused]] const void* data, [[maybe_unused]] size_t size) {
#if defined(KIT_THREAD_SANITIZER)
    if (data != nullptr && size > 0) {
        __tsan_read_range(const_cast<void*>(data), size);
    }
#endif
}

void toolkitWrote([[maybe_unused]] void* data, [[maybe_unused]] size_t size) {
#if defined(KIT_THREAD_SANITIZER)
    if (data != nullptr && size > 0) {
        __tsan_write_range(data, size);
    }
#endif
}

} // namespace kit

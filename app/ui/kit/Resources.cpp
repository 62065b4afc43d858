#include "app/ui/kit/Resources.h"

#include <QtGlobal>

#include <mutex>

// Q_INIT_RESOURCE names a function in the global namespace, so it cannot be used inside one.
static void registerUiResources() {
    Q_INIT_RESOURCE(ui);
}

namespace kit {

void initResources() {
    static std::once_flag once;
    std::call_once(once, registerUiResources);
}

} // namespace kit

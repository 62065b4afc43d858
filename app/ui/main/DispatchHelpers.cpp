#include "app/ui/main/DispatchHelpers.h"

#include "platform/dispatch/Queue.h"

#include <algorithm>
#include <chrono>

using platform::dispatch::Queue;

void dispatchGlobalAsync(std::function<void()> callback) {
    Queue::global().async(std::move(callback));
}

void dispatchMainAsync(std::function<void()> callback) {
    Queue::main().async(std::move(callback));
}

void dispatchMainAfterMilliseconds(int64_t milliseconds, std::function<void()> callback) {
    Queue::main().after(std::chrono::milliseconds(std::max<int64_t>(milliseconds, 0)), std::move(callback));
}

void dispatchMainAfterSeconds(int32_t seconds, std::function<void()> callback) {
    Queue::main().after(std::chrono::seconds(std::max<int32_t>(seconds, 0)), std::move(callback));
}

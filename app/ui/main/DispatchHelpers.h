#pragma once

#include <cstdint>
#include <functional>

// The four ways the windows run work elsewhere. Each takes the callback (and whatever it holds) along, runs it once
// and returns at once, never running it inside the call; delays count from the call on the monotonic clock.

// On the global concurrent queue of default priority.
void dispatchGlobalAsync(std::function<void()> callback);
// On the main queue.
void dispatchMainAsync(std::function<void()> callback);
// On the main queue once the milliseconds have passed (none or fewer: on its next turn).
void dispatchMainAfterMilliseconds(int64_t milliseconds, std::function<void()> callback);
// On the main queue once the whole seconds have passed (none or fewer: on its next turn).
void dispatchMainAfterSeconds(int32_t seconds, std::function<void()> callback);

#include "platform/foundation/SystemLog.h"

#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>

namespace platform {

namespace {

std::mutex gMutex;
std::shared_ptr<const SystemLogSink> gSink;

void defaultSink(const std::string& line) {
    std::fprintf(stderr, "%s[%d]: %s\n", program_invocation_short_name, static_cast<int>(::getpid()), line.c_str());
    ::syslog(LOG_NOTICE, "%s", line.c_str());
}

} // namespace

void systemLog(const char* format, ...) {
    char buffer[2048];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(buffer, sizeof(buffer), format, arguments);
    va_end(arguments);
    std::shared_ptr<const SystemLogSink> sink;
    {
        std::lock_guard lock(gMutex);
        sink = gSink;
    }
    if (sink) {
        (*sink)(buffer);
    } else {
        defaultSink(buffer);
    }
}

void setSystemLogSink(SystemLogSink sink) {
    auto shared = sink ? std::make_shared<const SystemLogSink>(std::move(sink)) : nullptr;
    std::lock_guard lock(gMutex);
    gSink = std::move(shared);
}

} // namespace platform

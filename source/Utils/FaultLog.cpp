#include "source/Utils/FaultLog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <syslog.h>

namespace PLX {

namespace {

std::mutex gSinkMutex;
FaultSink gSink;

void defaultSink(int priority, const std::string& line) {
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    syslog(priority, "%s", line.c_str());
}

} // namespace

void faultLine(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    const std::string line = buffer;
    const int priority = line.rfind("[W] ", 0) == 0 ? LOG_WARNING : LOG_ERR;

    FaultSink sink;
    {
        std::lock_guard<std::mutex> lock(gSinkMutex);
        sink = gSink;
    }
    if (sink) {
        sink(priority, line);
    } else {
        defaultSink(priority, line);
    }
}

void setFaultSink(FaultSink sink) {
    std::lock_guard<std::mutex> lock(gSinkMutex);
    gSink = std::move(sink);
}

} // namespace PLX

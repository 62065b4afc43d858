#pragma once

#include <functional>
#include <string>

namespace platform {

// The system log, where the application writes what a user or administrator may look for outside its own log
// files: each line goes to standard error, after the program's name and process id, and to syslog at notice
// priority. Formats are printf formats; outside texts go in only as "%s" arguments. Any thread may write.
void systemLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Where system-log lines go instead (tests capture them); the line is passed as formatted, without a line end.
// An empty sink restores the default.
using SystemLogSink = std::function<void(const std::string& line)>;
void setSystemLogSink(SystemLogSink sink);

} // namespace platform

#pragma once

#include <functional>
#include <string>

namespace PLX {

// Low-level faults are written as one line, beginning "[E] " or "[W] " and the component's name, to the
// standard error stream and to the system log (error priority for "[E] ", warning priority for "[W] ").
void faultLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Where fault lines go. The default writes standard error and syslog; tests install their own to capture lines.
// The priority is LOG_ERR or LOG_WARNING; the line is passed as formatted, line end included.
using FaultSink = std::function<void(int priority, const std::string& line)>;
void setFaultSink(FaultSink sink); // an empty sink restores the default

} // namespace PLX

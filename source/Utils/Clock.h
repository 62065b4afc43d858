#pragma once

#include <cstdint>
#include <string>

namespace PLX {

// Milliseconds since program start on the steady clock, truncated to 32 bits. Every time-out of the library
// compares the unsigned 32-bit difference of two readings, so a wrap between them is harmless.
uint32_t uptimeMs();
int64_t uptimeUs();
int64_t uptimeNs();

// Wall-clock time since 1970-01-01 UTC, for time stamps sent to peers.
int64_t currentTimeMs();
int64_t currentTimeUs();
int64_t currentTimeNs();

std::string dateString();      // local "%F"
std::string localTimeString(); // local "%F %T %Z"
std::string utcTimeString();   // UTC "%F %T %Z"

// Moves the uptime clocks by a signed offset. Only tests call this, so that 10-, 30- and 180-second time-outs
// run in about a second; the product never moves it.
void advanceUptimeMs(int64_t milliseconds);
void resetUptimeOffset();

} // namespace PLX

#pragma once

// RapidJSON as this library uses it. Every file includes RapidJSON through this header, never directly.
//
// RapidJSON 1.1's internal stack adds offsets to its null pointer before its first allocation (harmless in
// practice, fixed in later releases), which UndefinedBehaviorSanitizer's pointer-overflow check stops on; that
// one check is switched off for RapidJSON's own functions only. The standard headers it uses come first, so that
// the switch reaches no standard function.
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iosfwd>
#include <iterator>
#include <limits>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((no_sanitize("pointer-overflow"))), apply_to = function)
#endif

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#if defined(__clang__)
#pragma clang attribute pop
#endif

#pragma once

// Memory of ours that Qt reads or writes: a picture it wraps, copies or scales, bytes it copies, a picture it paints
// into. ThreadSanitizer checks our code's accesses, not Qt's: Qt's calls into the C library (memcpy, free) are left
// unchecked, since Qt hands memory between its own threads under locks the checker cannot see
// (cmake/tsan-suppressions.txt). Marking the range as read, or written, by the calling thread where Qt takes it makes
// a write by another thread of ours that is not ordered before the hand-over a reported race, as if our code had
// copied the bytes itself. Nothing in other builds.

#include <cstddef>

namespace kit {

// Qt is about to read the bytes on this thread.
void toolkitReads(const void* data, size_t size);
// Qt has written the bytes on this thread.
void toolkitWrote(void* data, size_t size);

} // namespace kit

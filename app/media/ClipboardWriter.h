#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace media {

// Puts a picture on the system clipboard for "copy snapshot". The clipboard belongs to the windows' event loop, so
// the windows install the one writer at start-up; until then copying fails.
class ClipboardWriter {
public:
    virtual ~ClipboardWriter() = default;

    // Replaces the clipboard's content with PNG bytes; false when the clipboard does not take them. Called on the
    // thread that asked for the copy (a writer that must run on the main thread moves there itself).
    virtual bool writePng(const std::vector<uint8_t>& png) = 0;

    // The process's writer: installed by the windows, replaced by a later install, removed by null.
    static void install(std::shared_ptr<ClipboardWriter> writer);
    static std::shared_ptr<ClipboardWriter> installed();
};

} // namespace media

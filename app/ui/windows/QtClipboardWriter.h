#pragma once

#include "app/media/ClipboardWriter.h"

// Puts snapshots on the desktop's clipboard as "image/png" (Qt's clipboard, which serves the bytes to other
// programs). The clipboard belongs to the GUI thread: a call from another thread waits for the main queue.
class QtClipboardWriter : public media::ClipboardWriter {
public:
    bool writePng(const std::vector<uint8_t>& png) override;
};

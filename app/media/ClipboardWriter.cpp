#include "app/media/ClipboardWriter.h"

#include <mutex>

namespace media {

namespace {

std::mutex& writerMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<ClipboardWriter>& writer() {
    static std::shared_ptr<ClipboardWriter> installed;
    return installed;
}

} // namespace

void ClipboardWriter::install(std::shared_ptr<ClipboardWriter> newWriter) {
    std::lock_guard<std::mutex> lock(writerMutex());
    writer() = std::move(newWriter);
}

std::shared_ptr<ClipboardWriter> ClipboardWriter::installed() {
    std::lock_guard<std::mutex> lock(writerMutex());
    return writer();
}

} // namespace media

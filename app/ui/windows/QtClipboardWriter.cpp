#include "app/ui/windows/QtClipboardWriter.h"

#include "app/ui/kit/HandOver.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/dispatch/Queue.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace {

bool put(const std::vector<uint8_t>& png) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr || png.empty()) {
        return false;
    }
    auto* data = new QMimeData();
    kit::toolkitReads(png.data(), png.size());
    data->setData("image/png",
                  QByteArray(reinterpret_cast<const char*>(png.data()), static_cast<qsizetype>(png.size())));
    clipboard->setMimeData(data, QClipboard::Clipboard);
    return true;
}

} // namespace

bool QtClipboardWriter::writePng(const std::vector<uint8_t>& png) {
    if (platform::dispatch::isMainThread()) {
        return put(png);
    }
    bool written = false;
    platform::dispatch::Queue::main().sync([&] { written = put(png); });
    return written;
}

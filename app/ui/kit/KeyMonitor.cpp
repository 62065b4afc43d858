#include "app/ui/kit/KeyMonitor.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QObject>

#include <algorithm>
#include <memory>
#include <vector>

namespace kit {

namespace {

struct Monitor {
    KeyMonitor::Token token;
    uint32_t mask;
    // Shared so a handler stays alive while it runs even if it removes itself.
    std::shared_ptr<KeyMonitor::Handler> handler;
};

bool isModifierKey(int key) {
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta ||
           key == Qt::Key_AltGr || key == Qt::Key_CapsLock || key == Qt::Key_Super_L || key == Qt::Key_Super_R;
}

class Filter final : public QObject {
public:
    std::vector<Monitor> monitors;
    KeyMonitor::Token lastToken = 0;

    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        // Key events reach a window first and are then sent on to its widgets; only the first step is watched.
        if ((type != QEvent::KeyPress && type != QEvent::KeyRelease) || !watched->isWindowType()) {
            return false;
        }
        const auto& key = static_cast<const QKeyEvent&>(*event);
        const uint32_t kind = isModifierKey(key.key())   ? KeyMonitor::FlagsChanged
                              : type == QEvent::KeyPress ? KeyMonitor::KeyDown
                                                         : KeyMonitor::KeyUp;
        std::vector<Monitor> selected;
        for (const Monitor& monitor : monitors) {
            if ((monitor.mask & kind) != 0) {
                selected.push_back(monitor);
            }
        }
        for (const Monitor& monitor : selected) {
            if (!contains(monitor.token)) {
                continue;
            }
            (*monitor.handler)(key);
        }
        return false;
    }

    bool contains(KeyMonitor::Token token) const {
        return std::any_of(monitors.begin(), monitors.end(), [&](const Monitor& m) { return m.token == token; });
    }
};

// Created with the first monitor on the GUI thread; it outlives the application object harmlessly.
Filter*& filterSlot() {
    static Filter* filter = nullptr;
    return filter;
}

Filter& filter() {
    Filter*& slot = filterSlot();
    if (slot == nullptr) {
        slot = new Filter();
    }
    return *slot;
}

} // namespace

KeyMonitor::Token KeyMonitor::addLocalMonitor(uint32_t mask, Handler handler) {
    Filter& f = filter();
    if (f.monitors.empty() && QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->installEventFilter(&f);
    }
    const Token token = ++f.lastToken;
    f.monitors.push_back({token, mask, std::make_shared<Handler>(std::move(handler))});
    return token;
}

void KeyMonitor::removeMonitor(Token token) {
    Filter* f = filterSlot();
    if (f == nullptr || token == 0) {
        return;
    }
    std::erase_if(f->monitors, [&](const Monitor& m) { return m.token == token; });
    if (f->monitors.empty() && QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeEventFilter(f);
    }
}

int KeyMonitor::monitorCount() {
    Filter* f = filterSlot();
    return f == nullptr ? 0 : static_cast<int>(f->monitors.size());
}

} // namespace kit

#pragma once

// The shows and hides of one widget, in order, each with its time: every show() and hide() that changed it, whether
// or not its window is on screen (Qt's ShowToParent and HideToParent). A test waits for the recorded show (or hide)
// itself: it stays in the log, where isVisible() can pass through a short show between two polls on a busy machine.

#include "tests/ui/UiTestApp.h"

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <string>
#include <vector>

namespace uitest {

class ShowHideLog : public QObject {
public:
    using Clock = std::chrono::steady_clock;
    struct Entry {
        std::string what; // "show" or "hide"
        Clock::time_point at;
    };

    explicit ShowHideLog(QWidget* widget) : mWidget(widget) { widget->installEventFilter(this); }
    ~ShowHideLog() override {
        if (mWidget != nullptr) {
            mWidget->removeEventFilter(this);
        }
    }
    ShowHideLog(const ShowHideLog&) = delete;
    ShowHideLog& operator=(const ShowHideLog&) = delete;

    const std::vector<Entry>& entries() const { return mEntries; }
    size_t size() const { return mEntries.size(); }

    // "show hide show": the log for a failure's message.
    std::string text() const {
        std::string line;
        for (const Entry& entry : mEntries) {
            line += (line.empty() ? "" : " ") + entry.what;
        }
        return line.empty() ? "(nothing)" : line;
    }

    // Handles events until an entry `what` comes at or after index `from`; its index, or -1 when none came.
    int waitFor(const std::string& what, size_t from = 0, int limitMs = kWindowWait) const {
        int found = -1;
        waitUntil(
            [&] {
                for (size_t i = from; i < mEntries.size(); ++i) {
                    if (mEntries[i].what == what) {
                        found = static_cast<int>(i);
                        return true;
                    }
                }
                return false;
            },
            limitMs);
        return found;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Not Show and Hide: those come only while the window is on screen, and also when it is minimised.
        if (watched == mWidget.data()) {
            if (event->type() == QEvent::ShowToParent) {
                mEntries.push_back({"show", Clock::now()});
            } else if (event->type() == QEvent::HideToParent) {
                mEntries.push_back({"hide", Clock::now()});
            }
        }
        return false;
    }

private:
    // Held as a QObject: comparing with a QPointer<QWidget> would cast an object already on its way out.
    QPointer<QObject> mWidget;
    std::vector<Entry> mEntries;
};

} // namespace uitest

#pragma once

// Records the core's notices of the given names as they are posted: name, payload and the posting thread, in
// order, and lets a test wait for one.

#include "platform/foundation/NotificationCenter.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace coretest {

class NoticeRecorder {
public:
    struct Notice {
        std::string name;
        platform::Dictionary payload;
        std::thread::id thread;
    };

    explicit NoticeRecorder(const std::vector<std::string>& names) {
        for (const std::string& name : names) {
            platform::NotificationCenter::defaultCenter().addObserver(
                this, name, [this](const platform::Notification& note) {
                    std::lock_guard lock(mMutex);
                    mNotices.push_back({note.name, note.userInfo, std::this_thread::get_id()});
                    mChanged.notify_all();
                });
        }
    }
    ~NoticeRecorder() { platform::NotificationCenter::defaultCenter().removeObserver(this); }
    NoticeRecorder(const NoticeRecorder&) = delete;
    NoticeRecorder& operator=(const NoticeRecorder&) = delete;

    // Every notice recorded so far, then forgets them.
    std::vector<Notice> take() {
        std::lock_guard lock(mMutex);
        std::vector<Notice> taken;
        taken.swap(mNotices);
        return taken;
    }

    // The first recorded notice that matches, waiting up to the limit; it and those before it are forgotten.
    bool waitFor(const std::function<bool(const Notice&)>& matches, Notice* found = nullptr,
                 std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        std::unique_lock lock(mMutex);
        return mChanged.wait_for(lock, limit, [&] {
            for (size_t i = 0; i < mNotices.size(); ++i) {
                if (matches(mNotices[i])) {
                    if (found != nullptr) {
                        *found = mNotices[i];
                    }
                    mNotices.erase(mNotices.begin(), mNotices.begin() + static_cast<long>(i) + 1);
                    return true;
                }
            }
            return false;
        });
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<Notice> mNotices;
};

} // namespace coretest

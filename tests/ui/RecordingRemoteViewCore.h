#pragma once

// A remote-view window core that records the window's calls, in order, as short lines ("open A", "close A",
// "start A", "log 7 ..."), answers snapshots with set results and can run a test's step inside a close, as the core
// does when it reports a close at once.

#include "app/ui/windows/QVRemoteViewViewController.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace uitest {

class RecordingRemoteViewCore : public QVRemoteViewViewController::Core {
public:
    void openRemoteViewStream(const std::string& uid, const std::string& name) override {
        record("open " + uid + " " + name);
    }
    void closeRemoteViewStream(const std::string& uid) override {
        record("close " + uid);
        std::function<void(const std::string&)> step;
        {
            std::lock_guard lock(mMutex);
            step = onClose;
        }
        if (step) {
            step(uid);
        }
    }
    void startRemoteViewStream(const std::string& uid,
                               std::shared_ptr<media::VideoDecodedDataListener> listener) override {
        {
            std::lock_guard lock(mMutex);
            lastListener = std::move(listener);
        }
        record("start " + uid);
    }
    void stopRemoteViewStream(const std::string& uid) override { record("stop " + uid); }
    int32_t snapshotRemoteViewContent(const std::string& uid, uint32_t streamId, const std::string& prefix) override {
        record("snapshot " + uid + " " + std::to_string(streamId) + " " + prefix);
        return snapshotResult;
    }
    int32_t snapshotRemoteViewContentToScrapbook(const std::string& uid, uint32_t streamId) override {
        record("scrapbook " + uid + " " + std::to_string(streamId));
        return scrapbookResult;
    }
    void postNotificationRemoteViewContentSaved(const std::string& uid, uint32_t streamId) override {
        record("saved " + uid + " " + std::to_string(streamId));
        if (postContentNotices) {
            platform::NotificationCenter::defaultCenter().post(
                "RemoteViewContentSaved", platform::Dictionary{{"UID", uid}, {"STREAM_ID", uint64_t{streamId}}});
        }
    }
    void postNotificationRemoteViewContentCopied(const std::string& uid, uint32_t streamId) override {
        record("copied " + uid + " " + std::to_string(streamId));
        if (postContentNotices) {
            platform::NotificationCenter::defaultCenter().post(
                "RemoteViewContentCopied", platform::Dictionary{{"UID", uid}, {"STREAM_ID", uint64_t{streamId}}});
        }
    }
    std::string getDeviceNameByUID(const std::string& uid) override {
        std::lock_guard lock(mMutex);
        const auto found = names.find(uid);
        return found == names.end() ? std::string() : found->second;
    }
    void log(int level, const std::string& message) override { record("log " + std::to_string(level) + " " + message); }
    void logApi(const std::string& message) override { record("api " + message); }
    void logError(const std::string& message) override { record("error " + message); }
    void logOp(int operation, const std::string& message) override {
        record("op " + std::to_string(operation) + " " + message);
    }

    // The calls that are not log lines.
    std::vector<std::string> calls() const {
        std::lock_guard lock(mMutex);
        std::vector<std::string> found;
        for (const std::string& line : mLines) {
            if (line.rfind("log ", 0) != 0 && line.rfind("api ", 0) != 0) {
                found.push_back(line);
            }
        }
        return found;
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mMutex);
        return mLines;
    }
    bool has(const std::string& line) const {
        std::lock_guard lock(mMutex);
        for (const std::string& recorded : mLines) {
            if (recorded == line) {
                return true;
            }
        }
        return false;
    }
    bool hasPrefix(const std::string& prefix) const {
        std::lock_guard lock(mMutex);
        for (const std::string& recorded : mLines) {
            if (recorded.rfind(prefix, 0) == 0) {
                return true;
            }
        }
        return false;
    }
    void clear() {
        std::lock_guard lock(mMutex);
        mLines.clear();
    }

    std::map<std::string, std::string> names;
    int32_t snapshotResult = 0;
    int32_t scrapbookResult = 0;
    bool postContentNotices = true;
    std::function<void(const std::string&)> onClose;
    std::shared_ptr<media::VideoDecodedDataListener> lastListener;

private:
    void record(std::string line) {
        std::lock_guard lock(mMutex);
        mLines.push_back(std::move(line));
    }

    mutable std::mutex mMutex;
    std::vector<std::string> mLines;
};

} // namespace uitest

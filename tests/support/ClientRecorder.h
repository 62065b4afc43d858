#pragma once

// A client listener that writes every report as one short line ("connected", "loginFailed:-998",
// "streamOpened:3"...) in the order it came, so tests compare whole sequences; and a stream-manager delegate that
// accepts every change. Keep-alive failures, which repeat every second without a command channel, are only
// counted.

#include "source/session/Client.h"
#include "source/transport/Stream.h"
#include "source/transport/StreamManager.h"
#include "tests/support/AcceptingStreamManagerPeer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

class ClientRecorder : public PLX::Client::Listener {
public:
    // Called after each line is recorded, outside the recorder's lock, on the reporting thread.
    using Hook = std::function<void(PLX::Client* client, const std::string& line)>;

    void setHook(Hook hook) {
        std::lock_guard<std::mutex> lock(mMutex);
        mHook = std::move(hook);
    }

    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mLines;
    }
    // The lines from index on.
    std::vector<std::string> linesFrom(size_t index) {
        std::lock_guard<std::mutex> lock(mMutex);
        return index < mLines.size() ? std::vector<std::string>(mLines.begin() + static_cast<long>(index), mLines.end())
                                     : std::vector<std::string>{};
    }
    size_t size() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mLines.size();
    }
    size_t count(const std::string& line) {
        std::lock_guard<std::mutex> lock(mMutex);
        return static_cast<size_t>(std::count(mLines.begin(), mLines.end(), line));
    }
    // Waits until the line has been recorded count times.
    bool waitFor(const std::string& line, size_t times = 1,
                 std::chrono::milliseconds within = std::chrono::seconds(20)) {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(
            lock, within, [&] { return static_cast<size_t>(std::count(mLines.begin(), mLines.end(), line)) >= times; });
    }
    // The first line from index on that begins with prefix; empty when none came within the time.
    std::string waitForPrefix(const std::string& prefix, size_t from = 0,
                              std::chrono::milliseconds within = std::chrono::seconds(20)) {
        std::unique_lock<std::mutex> lock(mMutex);
        std::string found;
        mChanged.wait_for(lock, within, [&] {
            for (size_t i = from; i < mLines.size(); ++i) {
                if (mLines[i].rfind(prefix, 0) == 0) {
                    found = mLines[i];
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    // Waits until at least count lines have been recorded.
    bool waitForSize(size_t count, std::chrono::milliseconds within = std::chrono::seconds(20)) {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, within, [&] { return mLines.size() >= count; });
    }
    int keepAliveFailures() const { return mKeepAliveFailures.load(); }

    PLX::Stream* lastStream() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mStream;
    }
    std::vector<uint8_t> lastMedia() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mMedia;
    }
    PLX::SetPinCodeConfigParams lastChallenge() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mChallenge;
    }

    void onClientWillConnectTo(PLX::Client* client, const char*, uint16_t) override { add(client, "willConnectTo"); }
    void onClientConnectionFailed(PLX::Client* client, int error) override {
        addJoined(client, "connectionFailed", error);
    }
    void onClientConnected(PLX::Client* client) override { add(client, "connected"); }
    void onClientWillDisconnect(PLX::Client* client) override { add(client, "willDisconnect"); }
    void onClientDisconnected(PLX::Client* client) override { add(client, "disconnected"); }
    void onClientSetCapabilities(PLX::Client* client, const PLX::ServerSetCapabilitiesParams*, const char*) override {
        add(client, "setCapabilities");
    }
    void onClientUpdateServerInformations(PLX::Client* client, const PLX::UpdateServerInformationsParams*) override {
        add(client, "serverInformations");
    }
    void onClientSetPinCodeConfig(PLX::Client* client, const PLX::SetPinCodeConfigParams* config) override {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mChallenge = *config;
        }
        addJoined(client, "pinCodeConfig", config->pinCodeType, config->pinCodeLen);
    }
    void onClientLoginFailed(PLX::Client* client, int error) override { addJoined(client, "loginFailed", error); }
    void onClientLoggedIn(PLX::Client* client) override { add(client, "loggedIn"); }
    void onClientLoggedOut(PLX::Client* client) override { add(client, "loggedOut"); }
    void onClientOpenStreamFailed(PLX::Client* client, int32_t streamId, int32_t type, int error) override {
        addJoined(client, "openStreamFailed", streamId, type, error);
    }
    void onClientStreamOpened(PLX::Client* client, PLX::Stream* stream) override {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mStream = stream;
        }
        add(client, "streamOpened:" + std::to_string(stream->getStreamId()));
    }
    void onClientStreamWillBeClosed(PLX::Client* client, uint32_t streamId) override {
        addJoined(client, "streamWillBeClosed", streamId);
    }
    void onClientStreamClosed(PLX::Client* client, uint32_t streamId) override {
        addJoined(client, "streamClosed", streamId);
    }
    void onClientStartStreamFailed(PLX::Client* client, uint32_t streamId, int error) override {
        addJoined(client, "startStreamFailed", streamId, error);
    }
    void onClientStreamStarted(PLX::Client* client, uint32_t streamId) override {
        addJoined(client, "streamStarted", streamId);
    }
    void onClientStreamStopped(PLX::Client* client, uint32_t streamId) override {
        addJoined(client, "streamStopped", streamId);
    }
    void onClientStreamPaused(PLX::Client* client, uint32_t streamId) override {
        addJoined(client, "streamPaused", streamId);
    }
    void onClientResumeStreamFailed(PLX::Client* client, uint32_t streamId, int error) override {
        addJoined(client, "resumeStreamFailed", streamId, error);
    }
    void onClientStreamResumed(PLX::Client* client, uint32_t streamId) override {
        addJoined(client, "streamResumed", streamId);
    }
    void onClientStreamMuted(PLX::Client* client, uint32_t streamId) override {
        addJoined(client, "streamMuted", streamId);
    }
    void onClientUnmuteStreamFailed(PLX::Client* client, int32_t streamId, int error) override {
        addJoined(client, "unmuteStreamFailed", streamId, error);
    }
    void onClientUnmuteStream(PLX::Client* client, uint32_t streamId) override {
        addJoined(client, "unmuteStream", streamId);
    }
    void onClientStreamUnmuted(PLX::Client* client, uint32_t streamId) override {
        addJoined(client, "streamUnmuted", streamId);
    }
    void onClientStreamLayoutChanged(PLX::Client* client, uint32_t streamId, int32_t position,
                                     const PLX::StreamLayoutRect* rect, int32_t projectingCount,
                                     int32_t frameRateCeiling) override {
        add(client, "layout:" + std::to_string(streamId) + "/" + std::to_string(position) + "/" +
                        std::to_string(rect->x) + "," + std::to_string(rect->y) + "," + std::to_string(rect->width) +
                        "," + std::to_string(rect->height) + "/" + std::to_string(projectingCount) + "/" +
                        std::to_string(frameRateCeiling));
    }
    void onClientLocked(PLX::Client* client) override { add(client, "locked"); }
    void onClientUnlocked(PLX::Client* client) override { add(client, "unlocked"); }
    void onClientRemoteViewEnabled(PLX::Client* client, bool enabled) override {
        add(client, std::string("remoteView:") + (enabled ? "1" : "0"));
    }
    void onClientKickOut(PLX::Client* client, int32_t reason) override { addJoined(client, "kickOut", reason); }
    void onClientMouseEvent(PLX::Client* client, const PLX::HIDMouseEvent* event) override {
        addJoined(client, "mouse", event->flags);
    }
    void onClientTouchEvent(PLX::Client* client, const PLX::HIDTouchEvent* event) override {
        addJoined(client, "touch", event->count);
    }
    void onClientError(PLX::Client* client, int error) override { addJoined(client, "error", error); }
    void onClientKeepAliveFailed(PLX::Client*, int) override { ++mKeepAliveFailures; }
    void onClientMediaData(PLX::Client* client, uint32_t, uint32_t, uint8_t imageType, uint32_t, uint32_t,
                           const uint8_t* image, int length) override {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mMedia.assign(image, image + length);
        }
        addJoined(client, "media", imageType, length);
    }
    void onClientNotifyRemoteViewCount(PLX::Client* client, int32_t count) override {
        addJoined(client, "remoteViewCount", count);
    }
    void onClientNotifyModeratorInformations(PLX::Client* client, const PLX::ModeratorInformations* info) override {
        add(client, "moderatorInformations:" + std::to_string(info->streams.size()));
    }
    void onClientNotifyClientLogIn(PLX::Client* client, const PLX::ModeratorStream* s) override {
        moderator(client, "clientLogIn", s);
    }
    void onClientNotifyClientLogOut(PLX::Client* client, const PLX::ModeratorStream* s) override {
        moderator(client, "clientLogOut", s);
    }
    void onClientNotifyStreamOpened(PLX::Client* client, const PLX::ModeratorStream* s) override {
        moderator(client, "notifyStreamOpened", s);
    }
    void onClientNotifyStreamClosed(PLX::Client* client, const PLX::ModeratorStream* s) override {
        moderator(client, "notifyStreamClosed", s);
    }
    void onClientNotifyStreamStarted(PLX::Client* client, const PLX::ModeratorStream* s) override {
        moderator(client, "notifyStreamStarted", s);
    }
    void onClientNotifyStreamStopped(PLX::Client* client, const PLX::ModeratorStream* s) override {
        moderator(client, "notifyStreamStopped", s);
    }
    void onClientNotifyStreamPaused(PLX::Client* client, const PLX::ModeratorStream* s) override {
        moderator(client, "notifyStreamPaused", s);
    }
    void onClientNotifyStreamResumed(PLX::Client* client, const PLX::ModeratorStream* s) override {
        moderator(client, "notifyStreamResumed", s);
    }
    void onClientNotifyStreamMuted(PLX::Client* client, const PLX::ModeratorStream* s) override {
        moderator(client, "notifyStreamMuted", s);
    }
    void onClientNotifyStreamUnmuted(PLX::Client* client, const PLX::ModeratorStream* s) override {
        moderator(client, "notifyStreamUnmuted", s);
    }
    void onClientNotifyStreamLayoutChanged(PLX::Client* client, const PLX::ModeratorStream* s) override {
        moderator(client, "notifyStreamLayoutChanged", s);
    }
    void onClientForwardServerMessage(PLX::Client* client, const char* message) override {
        add(client, std::string("forward:") + message);
    }
    void onClientVCAvailable(PLX::Client* client, bool uvc, bool uac, bool speaker) override {
        add(client, "vcAvailable:" + std::to_string(uvc) + std::to_string(uac) + std::to_string(speaker));
    }
    void onClientVCUnavailable(PLX::Client* client) override { add(client, "vcUnavailable"); }

private:
    void moderator(PLX::Client* client, const char* name, const PLX::ModeratorStream* stream) {
        addJoined(client, name, stream->clientId, stream->streamId);
    }

    // The name, then ":" and the values joined by "/" ("startStreamFailed:3/-998").
    template <typename... Values> void addJoined(PLX::Client* client, const char* name, Values... values) {
        std::string line = name;
        const char* separator = ":";
        ((line += separator + std::to_string(values), separator = "/"), ...);
        add(client, line);
    }

    void add(PLX::Client* client, const std::string& line) {
        Hook hook;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mLines.push_back(line);
            hook = mHook;
        }
        mChanged.notify_all();
        if (hook) {
            hook(client, line);
        }
    }

    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<std::string> mLines;
    Hook mHook;
    std::atomic<int> mKeepAliveFailures{0};
    PLX::Stream* mStream = nullptr;
    std::vector<uint8_t> mMedia;
    PLX::SetPinCodeConfigParams mChallenge{};
};

} // namespace testsupport

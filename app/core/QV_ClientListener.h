#pragma once

#include "app/core/RemoteInputReplay.h"
#include "platform/graphics/MainDisplayWatch.h"
#include "source/transport/HIDEvents.h"
#include "source/transport/SessionMessages.h"
#include "source/transport/StreamLayoutRect.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace PLX {
class RG;
class Stream;
} // namespace PLX
namespace platform {
class PointerInjector;
}
class ClientListener;
class ClientStreamVideoDataListener;
class ClientStreamAudioDataListener;
class StreamRegistry;
class QV_RemoteView;

// The application's side of every receiver session: it turns the sessions' events into device states and flags of
// the device manager, into library calls (log in without a code, open the projection stream "SCREEN0", close it,
// reset a failing data channel), into calls on the projection's media source and into notices for the windows. It
// also replays the receivers' mouse and touch input, one replay per session.
//
// Threads: session events arrive on each session's event thread (several at once with several receivers), mouse
// and touch on the HID channel's thread, data-channel reports on the stream's channel threads. Stream tables and
// sources change through the stream registry (one lock, take-and-erase); device-manager calls, source stops and
// notices run with no lock held. Notices are posted synchronously on the calling thread.
class QV_ClientListener {
public:
    static constexpr uint32_t kNoUCID = 0xFFFFFFFF;
    // After a login failure, the session errors of that receiver that follow it are not shown.
    static constexpr int kLoginFailureQuietMs = 100;

    // Registers the adapter as the registry's client listener (logged and left out when one is registered
    // already), makes the data adapters and opens the pointer injector on the X server of $DISPLAY (no replay
    // without one). Called by QV::start once, on the main thread.
    static QV_ClientListener* start(PLX::RG* rg, StreamRegistry* streams);
    // Called by QV::stop once the sessions are gone and the registry has forgotten the adapter.
    static void stop();
    static QV_ClientListener* SharedInstance();

    QV_ClientListener(const QV_ClientListener&) = delete;
    QV_ClientListener& operator=(const QV_ClientListener&) = delete;

    ClientStreamVideoDataListener* videoDataListener() const { return mVideoDataListener.get(); }
    ClientStreamAudioDataListener* audioDataListener() const { return mAudioDataListener.get(); }
    // Tests replace the X server's injector; borrowed, and must outlive the sessions that replay through it.
    void setPointerInjector(platform::PointerInjector* injector, const platform::Rect& display);

    // The notices.
    void postNotificationClientConnectionFailed(const std::string& uid, int error);
    void postNotificationClientError(const std::string& uid, int error, int32_t state);
    void postNotificationClientLoginFailed(const std::string& uid, int error);
    void postNotificationClientStreamOpened(const std::string& uid, uint32_t streamId);
    void postNotificationClientOpenStreamFailed(const std::string& uid, uint32_t streamId, int error);
    void postNotificationClientStreamClosed(const std::string& uid, uint32_t streamId);
    void postNotificationClientStreamStarted(const std::string& uid, uint32_t streamId);
    void postNotificationClientStartStreamFailed(const std::string& uid, uint32_t streamId, int error);
    void postNotificationClientStreamStopped(const std::string& uid, uint32_t streamId);
    void postNotificationClientStreamPaused(const std::string& uid, uint32_t streamId);
    void postNotificationClientStreamResumed(const std::string& uid, uint32_t streamId);
    void postNotificationNeedPinCode(const std::string& uid, int32_t type, int32_t length);
    void postNotificationKickOut(const std::string& uid, int32_t reason);
    void postNotificationForwardMessage(const std::string& uid, bool moderationModeStatus);

    // Whether the receiver's login failed less than kLoginFailureQuietMs ago.
    bool isHandlingLoginFailure(const std::string& uid);

    // Session events, by UCID.
    void clientWillConnectToHost(uint32_t ucid, const std::string& host, uint16_t port);
    void clientConnectionFaild(uint32_t ucid, int error);
    void clientConnected(uint32_t ucid);
    void clientWillDisconnect(uint32_t ucid);
    void clientDisconnected(uint32_t ucid);
    void clientSetServerCapabilities(uint32_t ucid, const PLX::ServerSetCapabilitiesParams& capabilities,
                                     const char* option);
    void clientUpdateServerInformations(uint32_t ucid, const PLX::UpdateServerInformationsParams& informations);
    void clientSetPinCodeConfig(uint32_t ucid, const PLX::SetPinCodeConfigParams& config);
    void clientLoginFaild(uint32_t ucid, int error);
    void clientLoggedIn(uint32_t ucid);
    void clientLoggedOut(uint32_t ucid);
    void clientOpenStreamFailed(uint32_t ucid, int32_t streamId, int32_t type, int error);
    void clientStreamOpened(uint32_t ucid, PLX::Stream* stream);
    // Both do the close; whichever comes first (of these and the stream manager's report) does the work.
    void clientStreamWillBeClosed(uint32_t ucid, uint32_t streamId);
    void clientStreamClosed(uint32_t ucid, uint32_t streamId);
    void clientStartStreamFailed(uint32_t ucid, uint32_t streamId, int error);
    void clientStreamStarted(uint32_t ucid, uint32_t streamId);
    void clientStreamStopped(uint32_t ucid, uint32_t streamId);
    void clientStreamPaused(uint32_t ucid, uint32_t streamId);
    void clientResumeStreamFailed(uint32_t ucid, uint32_t streamId, int error);
    void clientStreamResumed(uint32_t ucid, uint32_t streamId);
    void clientStreamMuted(uint32_t ucid, uint32_t streamId);
    void clientUnmuteStreamFailed(uint32_t ucid, int32_t streamId, int error);
    void clientUnmuteStream(uint32_t ucid, uint32_t streamId);
    void clientStreamUnmuted(uint32_t ucid, uint32_t streamId);
    void clientStreamLayoutChanged(uint32_t ucid, uint32_t streamId, const PLX::StreamLayoutRect& rect,
                                   int32_t position, int32_t numOfProjectings);
    void clientLocked(uint32_t ucid);
    void clientUnlocked(uint32_t ucid);
    void clientRemoteViewEnabled(uint32_t ucid, bool enabled);
    void clientKickOut(uint32_t ucid, int32_t reason);
    void clientMouseEvent(uint32_t ucid, const PLX::HIDMouseEvent& event);
    void clientTouchEvent(uint32_t ucid, const PLX::HIDTouchEvent& event);
    void clientError(uint32_t ucid, int error, int32_t state);
    void clientForwardMessage(uint32_t ucid, const char* message);

    // The projection stream's data channels.
    void onStreamHandleVideoConnectionFailed(PLX::Stream* stream, int error);
    void onStreamHandleVideoDataError(PLX::Stream* stream, int error);
    void onStreamHandleVideoDataAckReady(PLX::Stream* stream, uint32_t serialNum);
    void onStreamHandleVideoDataAckTimeout(PLX::Stream* stream, uint32_t serialNum);
    void onStreamHandleAudioConnectionFailed(PLX::Stream* stream, int error);
    void onStreamHandleAudioDataError(PLX::Stream* stream, int error);

    // The forwarded message's moderation mode: its JSON object's member "on" is true or a non-zero number.
    static bool moderationModeOf(const char* message);

    // Replay: touch back off, or the projection stopped or paused, ends the presses in progress.
    void resetRemoteInput(const std::string& uid);

private:
    QV_ClientListener(PLX::RG* rg, StreamRegistry* streams);
    ~QV_ClientListener();

    std::string uidOf(uint32_t ucid);
    void logNoClient(uint32_t ucid, int line, const char* name);
    void setState(const std::string& uid, int32_t state);
    int32_t deviceState(const std::string& uid);
    bool reportRemoteView(uint32_t ucid, uint32_t streamId,
                          void (QV_RemoteView::*report)(const std::string&, uint32_t));
    std::string projectionUid(uint32_t ucid, uint32_t streamId, int line, const char* name);
    void closeStream(uint32_t ucid, uint32_t streamId, bool willBeClosed);
    void resetChannel(PLX::Stream* stream, int32_t channelType, int error, bool dataError, const char* name);
    void endLoginFailure(const std::string& uid);
    std::shared_ptr<RemoteInputReplay> replayOf(uint32_t ucid);

    PLX::RG* const mRg;
    StreamRegistry* const mStreams;
    std::unique_ptr<ClientListener> mClientListener;
    std::unique_ptr<ClientStreamVideoDataListener> mVideoDataListener;
    std::unique_ptr<ClientStreamAudioDataListener> mAudioDataListener;

    std::mutex mLoginFailureMutex;
    // Receivers whose login failed less than kLoginFailureQuietMs ago, with the number of pending ends.
    std::map<std::string, int> mLoginFailures;

    std::mutex mReplayMutex;
    std::unique_ptr<platform::PointerInjector> mOwnInjector;
    platform::PointerInjector* mInjector = nullptr;
    // The main display for the replays: followed through changes, or a fixed rectangle without a watch.
    std::shared_ptr<platform::MainDisplayWatch> mDisplayWatch;
    platform::Rect mDisplay;
    std::map<uint32_t, std::shared_ptr<RemoteInputReplay>> mReplays;
};

#pragma once

#include "source/Utils/ConditionVariable.h"
#include "source/Utils/EventLoop.h"
#include "source/Utils/WorkerEvent.h"
#include "source/transport/CommandChannel.h"
#include "source/transport/ControlMessages.h"
#include "source/transport/HIDChannel.h"
#include "source/transport/MediaChannel.h"
#include "source/transport/SessionMessages.h"
#include "source/transport/Stream.h"
#include "source/transport/StreamLayoutRect.h"
#include "source/transport/StreamManager.h"
#include "source/transport/StreamMessages.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace PLX {

// The session with one receiver: its command channel, its HID and media channels and the bookkeeping of the streams
// it opens through the stream manager. Every request of the application and every event of the channels becomes an
// event record in the client's queue; one worker thread handles the records one by one and runs a tick about once
// a second (keep-alive, clock pairs, time-outs, channel retries). Everything the session has to report goes to one
// Listener.
//
// Threads: the public operations may be called from any thread; they only queue an event (sendImage also waits for
// it). Every listener call comes from the worker, except the receiver's mouse and touch events and image data,
// which come on the HID or media channel's reading thread. A listener must never call close, sendImage or delete the
// client from inside a call: close joins the worker. The session fields belong to the worker; the getters read
// them without a lock.
// Lock order: the TLS, login-code, HID, media and use mutexes are each held alone (a HID or media channel's own
// locks may be taken under its mutex).
class Client : public CommandChannel::Listener,
               public HIDChannel::Listener,
               public MediaChannel::Listener,
               public Stream::Listener,
               public Stream::VideoDataListener,
               public Stream::AudioDataListener {
public:
    // One listener serves every client: the first argument names the client (the registry passes null where no
    // client exists). Records, texts and streams are valid during the call only.
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void onClientWillConnectTo(Client* client, const char* host, uint16_t port) = 0;
        virtual void onClientConnectionFailed(Client* client, int error) = 0;
        virtual void onClientConnected(Client* client) = 0;
        virtual void onClientWillDisconnect(Client* client) = 0;
        // May come twice for one session: a listener must accept repeats.
        virtual void onClientDisconnected(Client* client) = 0;
        virtual void onClientSetCapabilities(Client* client, const ServerSetCapabilitiesParams* capabilities,
                                             const char* option) = 0;
        virtual void onClientUpdateServerInformations(Client* client,
                                                      const UpdateServerInformationsParams* informations) = 0;
        virtual void onClientSetPinCodeConfig(Client* client, const SetPinCodeConfigParams* config) = 0;
        virtual void onClientLoginFailed(Client* client, int error) = 0;
        virtual void onClientLoggedIn(Client* client) = 0;
        virtual void onClientLoggedOut(Client* client) = 0;
        // streamId -1 when no stream was made.
        virtual void onClientOpenStreamFailed(Client* client, int32_t streamId, int32_t type, int error) = 0;
        virtual void onClientStreamOpened(Client* client, Stream* stream) = 0;
        virtual void onClientStreamWillBeClosed(Client* client, uint32_t streamId) = 0;
        virtual void onClientStreamClosed(Client* client, uint32_t streamId) = 0;
        virtual void onClientStartStreamFailed(Client* client, uint32_t streamId, int error) = 0;
        virtual void onClientStreamStarted(Client* client, uint32_t streamId) = 0;
        virtual void onClientStreamStopped(Client* client, uint32_t streamId) = 0;
        virtual void onClientStreamPaused(Client* client, uint32_t streamId) = 0;
        virtual void onClientResumeStreamFailed(Client* client, uint32_t streamId, int error) = 0;
        virtual void onClientStreamResumed(Client* client, uint32_t streamId) = 0;
        virtual void onClientStreamMuted(Client* client, uint32_t streamId) = 0;
        // streamId -1 when the receiver's answer could not be matched with a stream.
        virtual void onClientUnmuteStreamFailed(Client* client, int32_t streamId, int error) = 0;
        virtual void onClientUnmuteStream(Client* client, uint32_t streamId) = 0;
        virtual void onClientStreamUnmuted(Client* client, uint32_t streamId) = 0;
        virtual void onClientStreamLayoutChanged(Client* client, uint32_t streamId, int32_t position,
                                                 const StreamLayoutRect* rect, int32_t projectingCount,
                                                 int32_t frameRateCeiling) = 0;
        virtual void onClientLocked(Client* client) = 0;
        virtual void onClientUnlocked(Client* client) = 0;
        virtual void onClientRemoteViewEnabled(Client* client, bool enabled) = 0;
        virtual void onClientKickOut(Client* client, int32_t reason) = 0;
        // On the HID channel's reading thread.
        virtual void onClientMouseEvent(Client* client, const HIDMouseEvent* event) = 0;
        virtual void onClientTouchEvent(Client* client, const HIDTouchEvent* event) = 0;
        virtual void onClientError(Client* client, int error) = 0;
        virtual void onClientKeepAliveFailed(Client* client, int error) = 0;
        // On the media channel's reading thread.
        virtual void onClientMediaData(Client* client, uint32_t clientId, uint32_t streamId, uint8_t imageType,
                                       uint32_t width, uint32_t height, const uint8_t* image, int length) = 0;
        virtual void onClientNotifyRemoteViewCount(Client* client, int32_t count) = 0;
        virtual void onClientNotifyModeratorInformations(Client* client, const ModeratorInformations* informations) = 0;
        virtual void onClientNotifyClientLogIn(Client* client, const ModeratorStream* stream) = 0;
        virtual void onClientNotifyClientLogOut(Client* client, const ModeratorStream* stream) = 0;
        virtual void onClientNotifyStreamOpened(Client* client, const ModeratorStream* stream) = 0;
        virtual void onClientNotifyStreamClosed(Client* client, const ModeratorStream* stream) = 0;
        virtual void onClientNotifyStreamStarted(Client* client, const ModeratorStream* stream) = 0;
        virtual void onClientNotifyStreamStopped(Client* client, const ModeratorStream* stream) = 0;
        virtual void onClientNotifyStreamPaused(Client* client, const ModeratorStream* stream) = 0;
        virtual void onClientNotifyStreamResumed(Client* client, const ModeratorStream* stream) = 0;
        virtual void onClientNotifyStreamMuted(Client* client, const ModeratorStream* stream) = 0;
        virtual void onClientNotifyStreamUnmuted(Client* client, const ModeratorStream* stream) = 0;
        virtual void onClientNotifyStreamLayoutChanged(Client* client, const ModeratorStream* stream) = 0;
        virtual void onClientForwardServerMessage(Client* client, const char* message) = 0;
        virtual void onClientVCAvailable(Client* client, bool uvc, bool uac, bool speaker) = 0;
        virtual void onClientVCUnavailable(Client* client) = 0;
    };

    enum State : int32_t {
        eClientStateClosed = 0,
        eClientStateLoggedOut = 1,
        eClientStateLoggingIn = 2,
        eClientStateLoggedIn = 3,
    };

    enum EventType : uint32_t {
        eClientEventNop = 0,
        eClientEventRequestTimeout = 1,
        eClientEventErrorResponse = 2,
        eClientEventResponse = 3,
        eClientEventReadTimeout = 4,
        eClientEventChannelError = 5,
        eClientEventConnect = 6,
        eClientEventConnected = 7,
        eClientEventConnectFailed = 8,
        eClientEventDisconnect = 9,
        eClientEventDisconnected = 10,
        eClientEventServerCapabilities = 11,
        eClientEventServerInformations = 12,
        eClientEventPinCodeConfig = 13,
        eClientEventLogIn = 14,
        eClientEventLogInResult = 15,
        eClientEventLogOut = 16,
        eClientEventKeepAliveTick = 17,
        eClientEventKeepAlive = 18,
        eClientEventOpenStream = 19,
        eClientEventOpenStreamResult = 20,
        eClientEventStreamReady = 21,
        eClientEventStreamError = 22,
        eClientEventCloseStream = 23,
        eClientEventStartStream = 24,
        eClientEventStartStreamResult = 25,
        eClientEventStopStream = 26,
        eClientEventPauseStream = 27,
        eClientEventResumeStream = 28,
        eClientEventResumeStreamResult = 29,
        eClientEventMuteStream = 30,
        eClientEventUnmuteStream = 31,
        eClientEventUnmuteStreamResult = 32,
        eClientEventFullScreen = 33,
        eClientEventAutoLayout = 34,
        eClientEventSetStreamLayoutPosition = 35,
        eClientEventStreamLayoutChanged = 36,
        eClientEventLock = 37,
        eClientEventUnlock = 38,
        eClientEventSetRemoteViewEnable = 39,
        eClientEventKickOut = 40,
        eClientEventReqMuteStream = 41,
        eClientEventReqUnmuteStream = 42,
        eClientEventReqStartStream = 43,
        eClientEventReqStopStream = 44,
        eClientEventReqPauseStream = 45,
        eClientEventReqResumeStream = 46,
        eClientEventReqKeyFrame = 47,
        eClientEventReqSetStreamLayoutPosition = 48,
        eClientEventForwardMessage = 49,
        eClientEventForwardServerMessage = 50,
        eClientEventSendImage = 51,
        eClientEventNotifyRemoteViewCount = 52,
        eClientEventRefreshModeratorInformations = 53,
        eClientEventNotifyModeratorInformations = 54,
        eClientEventNotifyClientLogIn = 55,
        eClientEventNotifyClientLogOut = 56,
        eClientEventNotifyStreamOpened = 57,
        eClientEventNotifyStreamClosed = 58,
        eClientEventNotifyStreamStarted = 59,
        eClientEventNotifyStreamStopped = 60,
        eClientEventNotifyStreamPaused = 61,
        eClientEventNotifyStreamResumed = 62,
        eClientEventNotifyStreamMuted = 63,
        eClientEventNotifyStreamUnmuted = 64,
        eClientEventNotifyStreamLayoutChanged = 65,
        eClientEventReqSetRemoteView = 66,
        eClientEventReqSwapStreamLayoutPosition = 67,
        eClientEventReq2KickOut = 68,
        eClientEventReq2StartStream = 69,
        eClientEventReq2StopStream = 70,
        eClientEventReq2PauseStream = 71,
        eClientEventReq2ResumeStream = 72,
        eClientEventReq2MuteStream = 73,
        eClientEventReq2UnmuteStream = 74,
        eClientEventReq2SetStreamLayoutPosition = 75,
        eClientEventReq2KickOutAll = 76,
        eClientEventReq2StopAll = 77,
        eClientEventReq2MuteAll = 78,
        eClientEventReq2UnmuteAll = 79,
        eClientEventVCAvailable = 80,
        eClientEventVCUnavailable = 81,
        eClientEventResetChannel = 82,
        eClientEventCount = 83,
    };

    // KickOut reason of a moderator client that leaves a receiver without the media channel.
    static constexpr int32_t kKickOutReasonNoMediaChannel = 3;
    // The command port no session may connect to, and the code of that refusal (outside the result-code table).
    static constexpr uint16_t kRefusedPort = 20324;
    static constexpr int kRefusedPortError = -4898;

    static constexpr uint32_t kTickMs = 1000;
    static constexpr uint32_t kWaitMs = 1000;
    static constexpr uint32_t kKeepAliveIntervalMs = 10000;
    static constexpr uint32_t kButtonKeepAliveIntervalMs = 1000;
    static constexpr uint32_t kClockSyncIntervalMs = 60000;
    static constexpr uint32_t kLoggedOutSilenceMs = 180000;
    static constexpr uint32_t kLoggedInSilenceMs = 30000;
    static constexpr uint32_t kButtonLoggedInSilenceMs = 9000;
    // A stream accepted by the receiver must be ready before this many milliseconds have passed.
    static constexpr uint32_t kAttachLimitMs = 14999;
    // An unreachable HID, media or stream channel is tried again after 1, 2, 4, 8, 16 and 30 s, then given up.
    static constexpr uint32_t kChannelRetryFirstDelayMs = 1000;
    static constexpr uint32_t kChannelRetryMaxDelayMs = 30000;
    static constexpr int kChannelRetryLimit = 6;

    // The events the receiver's messages stand for that may wait for the worker at once: a receiver that talks
    // faster than the session acts breaks the protocol, and the session ends (a state notice that a newer one of
    // its kind replaces, as Lock by Unlock, takes no more room).
    static constexpr size_t kMaxPeerEvents = 1024;
    // A kind of state notice (lock, remote view, a stream's layout...) is acted on at most once in this time; the
    // newest of it waits meanwhile, in place of the others.
    static constexpr uint32_t kStateNoticeSpacingMs = 100;

    static constexpr int kHostCapacity = 256;
    static constexpr int kMaxUserNameLength = kRpcNameLength - 1;
    static constexpr int kMaxPinCodeLength = kPinCodeMaxLength;
    static constexpr int kServerOptionCapacity = CommandChannel::kCapabilitiesOptionCapacity;
    static constexpr int kForwardMessageLimit = kForwardMessageCapacity;
    static constexpr uint32_t kMaxImageSize = MediaChannel::kMaxImageLength;
    static constexpr int kMessageCapacity = kRpcMessageCapacity;
    static constexpr int kForwardMessageBufferSize = 2048;

    Client();
    ~Client() override;
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    void onCommandChannelRequestTimeout(CommandChannel* channel, int id, const char* method) override;
    void onCommandChannelErrorResponse(CommandChannel* channel, int id, const char* method, int code,
                                       const char* message) override;
    void onCommandChannelResponse(CommandChannel* channel, int id, const char* method, JsonMessage* message) override;
    void onCommandChannelReadTimeout(CommandChannel* channel) override;
    void onCommandChannelError(CommandChannel* channel, int error) override;
    void onCommandChannelHandshakeFailed(CommandChannel* channel, int error) override;
    void onCommandChannelHandshakeDone(CommandChannel* channel) override;
    void onCommandChannelConnectionFailed(CommandChannel* channel, int error) override;
    void onCommandChannelConnected(CommandChannel* channel) override;
    void onCommandChannelDisconnected(CommandChannel* channel) override;
    void onCommandChannelSetCapabilities(CommandChannel* channel, const ServerSetCapabilitiesParams* params,
                                         const char* opt) override;
    void onCommandChannelUpdateServerInformations(CommandChannel* channel,
                                                  const UpdateServerInformationsParams* params) override;
    void onCommandChannelSetPinCodeConfig(CommandChannel* channel, const SetPinCodeConfigParams* params) override;
    void onCommandChannelLogInResult(CommandChannel* channel, const LogInResultParams* params) override;
    void onCommandChannelOpenStreamResult(CommandChannel* channel, int id,
                                          const OpenStreamResultParams* params) override;
    void onCommandChannelStartStreamResult(CommandChannel* channel, int id,
                                           const StartStreamResultParams* params) override;
    void onCommandChannelResumeStreamResult(CommandChannel* channel, int id,
                                            const ResumeStreamResultParams* params) override;
    void onCommandChannelUnmuteStreamResult(CommandChannel* channel, int id, int streamId, int errorCode) override;
    void onCommandChannelStreamLayoutChanged(CommandChannel* channel, const StreamLayoutChangedParams* params) override;
    void onCommandChannelKeepAlive(CommandChannel* channel, const ServerKeepAliveParams* params) override;
    void onCommandChannelStreamReady(CommandChannel* channel, int streamId) override;
    void onCommandChannelStreamError(CommandChannel* channel, int streamId, int error) override;
    void onCommandChannelLock(CommandChannel* channel) override;
    void onCommandChannelUnlock(CommandChannel* channel) override;
    void onCommandChannelSetRemoteViewEnable(CommandChannel* channel, bool enabled) override;
    void onCommandChannelKickOut(CommandChannel* channel, int reason) override;
    void onCommandChannelReqMuteStream(CommandChannel* channel, int streamId) override;
    void onCommandChannelReqUnmuteStream(CommandChannel* channel, int streamId) override;
    void onCommandChannelReqStartStream(CommandChannel* channel, int streamId, int position) override;
    void onCommandChannelReqStopStream(CommandChannel* channel, int streamId) override;
    void onCommandChannelReqPauseStream(CommandChannel* channel, int streamId) override;
    void onCommandChannelReqResumeStream(CommandChannel* channel, int streamId) override;
    void onCommandChannelReqKeyFrame(CommandChannel* channel, int streamId) override;
    void onCommandChannelReqSetStreamLayoutPosition(CommandChannel* channel, int streamId, int position) override;
    void onCommandChannelNotifyRemoteViewCount(CommandChannel* channel, int count) override;
    void onCommandChannelNotifyModeratorInformations(CommandChannel* channel,
                                                     const ModeratorInformations* informations) override;
    void onCommandChannelNotifyClientLogIn(CommandChannel* channel, const ModeratorStream* stream) override;
    void onCommandChannelNotifyClientLogOut(CommandChannel* channel, const ModeratorStream* stream) override;
    void onCommandChannelNotifyStreamOpened(CommandChannel* channel, const ModeratorStream* stream) override;
    void onCommandChannelNotifyStreamClosed(CommandChannel* channel, const ModeratorStream* stream) override;
    void onCommandChannelNotifyStreamStarted(CommandChannel* channel, const ModeratorStream* stream) override;
    void onCommandChannelNotifyStreamStopped(CommandChannel* channel, const ModeratorStream* stream) override;
    void onCommandChannelNotifyStreamPaused(CommandChannel* channel, const ModeratorStream* stream) override;
    void onCommandChannelNotifyStreamResumed(CommandChannel* channel, const ModeratorStream* stream) override;
    void onCommandChannelNotifyStreamMuted(CommandChannel* channel, const ModeratorStream* stream) override;
    void onCommandChannelNotifyStreamUnmuted(CommandChannel* channel, const ModeratorStream* stream) override;
    void onCommandChannelNotifyStreamLayoutChanged(CommandChannel* channel, const ModeratorStream* stream) override;
    void onCommandChannelForwardServerMessage(CommandChannel* channel, const char* message) override;
    void onCommandChannelVCAvailable(CommandChannel* channel, const VCAvailableParams* params) override;
    void onCommandChannelVCUnavailable(CommandChannel* channel) override;
    void onCommandChannelNotifyChannelReset(CommandChannel* channel, const NotifyChannelResetParams* params) override;

    virtual const SetCapabilitiesParams* getCapabilities() const { return &mCapabilities; }
    virtual void setFeatures(uint64_t features) { mCapabilities.features = features; }
    virtual void setFlags(uint32_t flags) { mCapabilities.flags = flags; }
    virtual const ServerSetCapabilitiesParams* getServerCapabilities() const { return &mServerCapabilities; }
    virtual const char* getServerCapabilitiesOpt() const { return mServerCapabilitiesOpt.c_str(); }
    virtual const UpdateServerInformationsParams* getServerInformations() const { return &mServerInformations; }
    virtual int32_t getClientId() const { return mClientId.load(); }
    virtual int32_t getState() const { return mState.load(); }
    // A null UID stores the empty text. Set by the registry before the client connects.
    virtual void setUID(const char* uid) { mUID = uid != nullptr ? uid : ""; }
    virtual const char* getUID() const { return mUID.c_str(); }
    virtual void setUCID(uint32_t ucid) { mUCID = ucid; }
    virtual uint32_t getUCID() const { return mUCID; }
    virtual void setUserData(void* data) { mUserData = data; }
    virtual void* getUserData() const { return mUserData; }
    // Mouse and touch events from the receiver are passed on only while touch back is on and the client's own
    // screen stream runs.
    virtual void enableTouchBack() { mTouchBackEnabled = true; }
    virtual void disableTouchBack() { mTouchBackEnabled = false; }
    virtual bool isTouchBackEnabled() const { return mTouchBackEnabled.load(); }
    virtual bool hasPinCodeConfig() const { return mHasPinCodeConfig.load(); }
    virtual SetPinCodeConfigParams getPinCodeConfig() const;

    // TLS material of the command channel, taken at the next connect. A length below 1 leaves the value unchanged.
    // Without a certificate the process's KeyMaterial is used (trust list, client certificate, key and password).
    virtual void setCACertificate(const char* text, int length);
    virtual void setCertificate(const char* text, int length);
    virtual void setPrivateKey(const char* text, int length);
    virtual void setPrivateKeyPassword(const char* text, int length);
    virtual void setVerifyPeer(bool verify) { mVerifyPeer = verify; }

    // Keeps both (not owned), reads the identity from the central store and starts the worker. 0;
    // eErrorCodeInvalid for a missing one; eErrorCodeBusy when open; the start's code, after which the client is
    // closed again.
    virtual int open(Listener* listener, StreamManager* streamManager);
    // Stops the worker (what was queued is handled first), closes the streams and channels and forgets the
    // listener; calls no listener operation. Never on the worker (it joins it). The client may be opened again.
    virtual void close();

    // The posting operations: eErrorCodeNotInitialized while the worker is not running, eErrorCodeInvalid for bad
    // arguments, else 0; what the work gives reaches the listener. Stream numbers are the stream manager's (SID);
    // SID 0 means the client's first screen stream where the operation allows it.
    virtual int connect(const char* host, uint16_t port);
    virtual int disconnect();
    // code: the receiver's login code (at most 32 bytes, none when length is 0); it is never logged or sent.
    virtual int logIn(const char* userName, const uint8_t* code, int32_t length);
    virtual int logOut();
    virtual int openStream(int32_t type, const char* name, int32_t width, int32_t height, int32_t videoCodec,
                           int32_t sampleRate, int32_t channels, int32_t bitsPerChannel, int32_t framesPerChunk,
                           int32_t audioCodec, int32_t position, Stream::VideoDataListener* videoListener,
                           Stream::AudioDataListener* audioListener);
    virtual int closeStream(uint32_t streamId);
    virtual int startStream(uint32_t streamId, int32_t position);
    virtual int stopStream(uint32_t streamId);
    virtual int pauseStream(uint32_t streamId);
    virtual int resumeStream(uint32_t streamId, int32_t position);
    // peerStreamId: the receiver's number of a stream this client receives.
    virtual int reqKeyFrame(uint32_t peerStreamId);
    virtual int mute(uint32_t streamId);
    virtual int unmute(uint32_t streamId);
    virtual int fullScreen(uint32_t streamId);
    virtual int autoLayout(uint32_t streamId);
    virtual int setStreamLayoutPosition(uint32_t streamId, int32_t position);
    // eErrorCodeTryAgain while the HID channel is being reset; eErrorCodeInvalid without one; else the send's code.
    virtual int sendMouseEvent(const HIDMouseEvent* event);
    // json: one JSON object, shorter than kForwardMessageLimit characters.
    virtual int forwardMessage(const char* json);
    virtual bool isMediaChannelOpened();
    // One still image on the media channel, for the stream's SID; waits until the worker has sent it and returns
    // the send's result. eErrorCodeNotSupported without a media channel, eErrorCodeInvalid for no data or a size
    // outside 1 to kMaxImageSize, eErrorCodeTryAgain while the media channel is being reset,
    // eErrorCodeNotExist for an unknown stream. Never from inside a listener call.
    virtual int sendImage(uint32_t streamId, int32_t imageType, int32_t width, int32_t height, const uint8_t* data,
                          uint32_t size);
    virtual int refreshModeratorInformations();
    virtual int reqSetRemoteView(int32_t value);
    virtual int reqSwapStreamLayoutPosition(uint32_t fromClientId, uint32_t fromStreamId, uint32_t toClientId,
                                            uint32_t toStreamId);
    virtual int req2KickOut(uint32_t clientId, int32_t reason);
    virtual int req2StartStream(uint32_t streamId, int32_t position);
    virtual int req2StopStream(uint32_t streamId);
    virtual int req2PauseStream(uint32_t streamId);
    virtual int req2ResumeStream(uint32_t streamId);
    virtual int req2MuteStream(uint32_t clientId, uint32_t streamId);
    virtual int req2UnmuteStream(uint32_t clientId, uint32_t streamId);
    virtual int req2SetStreamLayoutPosition(uint32_t clientId, uint32_t streamId, int32_t position);
    virtual int req2KickOutAll(int32_t value);
    virtual int req2StopAll();
    virtual int req2MuteAll();
    virtual int req2UnmuteAll();
    // streamId -1 for the HID or media channel; channelType a ChannelType.
    virtual int resetChannel(int32_t streamId, int32_t channelType, int32_t reason);
    virtual int kickOut(int32_t reason);

    // Keeps a caller that holds the client (the registry's image sender) from meeting its deletion: the destructor
    // waits until every use has ended.
    void beginUse();
    void endUse();

    void onHIDChannelHandshakeFailed(HIDChannel* channel, int error) override;
    void onHIDChannelHandshakeDone(HIDChannel* channel) override;
    void onHIDChannelConnectionFailed(HIDChannel* channel, int error) override;
    void onHIDChannelConnected(HIDChannel* channel) override;
    void onHIDChannelDisconnected(HIDChannel* channel) override;
    void onHIDChannelRawData(HIDChannel* channel, uint64_t timestamp, const uint8_t* data, int length) override;
    void onHIDChannelMouseEvent(HIDChannel* channel, const HIDMouseEvent* event) override;
    void onHIDChannelTouchEvent(HIDChannel* channel, const HIDTouchEvent* event) override;
    void onHIDChannelDataEnded(HIDChannel* channel) override;
    void onHIDChannelReadTimeout(HIDChannel* channel) override;
    void onHIDChannelError(HIDChannel* channel, int error) override;

    void onMediaChannelHandshakeFailed(MediaChannel* channel, int error) override;
    void onMediaChannelHandshakeDone(MediaChannel* channel) override;
    void onMediaChannelConnectionFailed(MediaChannel* channel, int error) override;
    void onMediaChannelConnected(MediaChannel* channel) override;
    void onMediaChannelDisconnected(MediaChannel* channel) override;
    void onMediaChannelImageData(MediaChannel* channel, uint32_t clientId, uint32_t streamId, uint8_t imageType,
                                 uint32_t width, uint32_t height, const uint8_t* image, int length) override;
    void onMediaChannelDataEnded(MediaChannel* channel) override;
    void onMediaChannelReadTimeout(MediaChannel* channel) override;
    void onMediaChannelError(MediaChannel* channel, int error) override;

    void onStreamEvent(Stream* stream, int event) override;

    void onStreamHandleVideoConnectionFailed(Stream* stream, int error) override;
    void onStreamHandleVideoConfigChanged(Stream* stream, uint32_t codec, uint32_t width, uint32_t height) override;
    void onStreamHandleVideoData(Stream* stream, uint64_t timestamp, bool keyFrame, const uint8_t* data,
                                 int length) override;
    void onStreamHandleVideoDataEnded(Stream* stream) override;
    void onStreamHandleVideoDataTimeout(Stream* stream) override;
    void onStreamHandleVideoDataError(Stream* stream, int error) override;
    void onStreamHandleVideoDataAckReady(Stream* stream, uint32_t serial) override;
    void onStreamHandleVideoDataAckTimeout(Stream* stream, uint32_t serial) override;

    void onStreamHandleAudioConnectionFailed(Stream* stream, int error) override;
    void onStreamHandleAudioData(Stream* stream, uint64_t timestamp, const uint8_t* data, int length) override;
    void onStreamHandleAudioDataEnded(Stream* stream) override;
    void onStreamHandleAudioDataTimeout(Stream* stream) override;
    void onStreamHandleAudioDataError(Stream* stream, int error) override;

protected:
    struct Event;

    // The bookkeeping of the streams and requests; worker thread only.
    virtual int addRequest(int id, uint32_t streamId);
    virtual int removeRequest(int id);
    virtual int addStream(uint32_t streamId, uint32_t peerStreamId, Stream* stream);
    virtual Stream* removeStream(uint32_t streamId);
    virtual int openHIDChannel();
    virtual void closeHIDChannel();
    virtual int openMediaChannel();
    virtual void closeMediaChannel();
    virtual void closeAllStreams();
    virtual void abortPendingStreams();
    virtual void closeOpenedStreams();
    virtual void closeStreamsAndChannels();

    virtual int start();
    virtual void stop();
    virtual int postEvent(Event* event);
    virtual void onTick(uint32_t now);
    virtual void dispatchEvent(Event& event);

private:
    struct PendingOpen {
        Stream* stream = nullptr;
        Stream::VideoDataListener* videoListener = nullptr;
        Stream::AudioDataListener* audioListener = nullptr;
    };
    // One channel waiting to be set up again after a failure: how often it failed and when to try next.
    struct ChannelRetry {
        int failures = 0;
        bool pending = false;
        uint32_t dueAt = 0;
    };
    // The TLS material a command channel borrows; it lives as long as that channel.
    struct TlsMaterial {
        std::string caCertificate;
        std::string certificate;
        std::string privateKey;
        std::string privateKeyPassword;
        std::string dhParameters;
    };

    // Posting helpers: a zeroed record of the type, filled by fill, posted; -997 when the worker is not running.
    template <typename Fill> int post(uint32_t type, Fill fill);
    int post(uint32_t type);
    // The same for an event a receiver's message stands for, on the command channel's reading thread: at most
    // kMaxPeerEvents wait, and with a key other than 0 (a kind of state notice) it replaces the waiting one of the
    // same key and is handled no sooner than kStateNoticeSpacingMs after the one before. At the bound the session
    // ends (peerFlooded).
    template <typename Fill> void postFromPeer(CommandChannel* channel, uint32_t type, uint64_t key, Fill fill);
    void postFromPeer(CommandChannel* channel, uint32_t type, uint64_t key = 0);
    // The receiver's messages came faster than the worker handles them: reading ends, with one log line, and the
    // session ends as after a broken message.
    void peerFlooded(CommandChannel* channel);
    bool isRunning() const { return mLoop.isRunning(); }
    // Runs a record of the type on the worker at once (nested), never through the queue.
    void dispatchNested(uint32_t type, int32_t streamId, int32_t position = 0);
    // Posts a channel reset; afterFailure makes it wait, with a growing delay, before the channel is tried again.
    int postChannelReset(int32_t streamId, int32_t channelType, int32_t reason, bool afterFailure);
    // A refused or unanswered log-in: the challenge is the receiver's renewed one, or null when none came.
    void failLogIn(int error, const SetPinCodeConfigParams* challenge);
    uint32_t keepAliveIntervalMs() const;
    uint32_t loggedInSilenceMs() const;
    void readIdentity();
    const char* stateWord(int32_t state) const;
    void setState(int32_t state);
    int sendMessage(const char* json);
    // Builds one message into a buffer of the command messages' size and sends it: 0, or the builder's or the
    // send's code.
    int sendBuilt(const std::function<int(char* buffer, int capacity)>& build);
    // A stream request the receiver answers (StartStream, ResumeStream, UnmuteStream): numbered by the channel,
    // recorded with its SID, built with that number and sent. A failure goes to report first; a failed send then
    // tears the session down.
    void sendStreamRequest(int method, uint32_t streamId, const std::function<int(int id, char*, int)>& build,
                           const std::function<void(int)>& report);
    // The stream a start or resume answer is about; null, after fail, when the receiver refused or the stream is
    // gone.
    Stream* answeredStream(uint32_t streamId, int32_t errorCode, const char* verb,
                           const std::function<void(int)>& fail);
    void applyStreamAnswer(Event& event, int method, int32_t errorCode);
    void haltStream(Event& event, bool pause);
    // What a start or resume that has been answered leaves to apply: the last pause or stop of its stream that was
    // asked while it was on its way, which the receiver took after it.
    void reapplyHalt(Stream& stream, uint32_t streamId, int halt);
    void askStream(Event& event, int method);
    void askStream(uint32_t requestedStreamId, int32_t position, int method);
    bool screenStreamOpening() const;
    void dropDeferredAsksUnlessOpening();
    // After the command channel ended: the reports of the session's end, its streams and channels closed, the
    // channel closed and deleted.
    void dropCommandChannel();
    // Logs the failed send and tears the session down with its code.
    void failSend(int result);
    void tearDown(int error);
    // The SID of the first screen stream when streamId is 0; the SID itself otherwise.
    uint32_t resolveStreamId(uint32_t streamId) const;
    Stream* findStream(uint32_t streamId) const;
    // The SID of the first stream whose receiver number is peerStreamId; 0 when none.
    uint32_t streamIdOfPeer(uint32_t peerStreamId) const;
    void logMissingStream(uint32_t streamId) const;
    bool refuseOutsideLoggedIn(const char* what);
    // Registers a request with the command channel: its id, or eErrorCodeNoResources.
    int registerRequest(const char* method);
    // Closes and opens the HID or media channel, or has the stream set up its video or audio channel again.
    int resetChannelNow(int32_t streamId, int32_t channelType);
    void scheduleChannelRetry(int32_t streamId, int32_t channelType);
    void runDueChannelRetries(uint32_t now);
    void reportChannelFailure(const char* operation, int32_t channelType, int error);
    void reportStreamChannelFailure(const char* operation, Stream* stream, int32_t channelType, int error);
    DataChannelParams sessionChannelParams(uint64_t sendCounter, uint64_t receiveCounter, int32_t maximum) const;
    void attachWaitCheck(uint32_t now);
    bool refuseModeratorReport(uint32_t type);

    void handleNop(Event& event);
    void handleRequestTimeout(Event& event);
    void handleErrorResponse(Event& event);
    void handleResponse(Event& event);
    void handleReadTimeout(Event& event);
    void handleChannelError(Event& event);
    void handleConnect(Event& event);
    void handleConnected(Event& event);
    void handleConnectFailed(Event& event);
    void handleDisconnect(Event& event);
    void handleDisconnected(Event& event);
    void handleServerCapabilities(Event& event);
    void handleServerInformations(Event& event);
    void handlePinCodeConfig(Event& event);
    void handleLogIn(Event& event);
    void handleLogInResult(Event& event);
    void handleLogOut(Event& event);
    void handleKeepAliveTick(Event& event);
    void handleKeepAlive(Event& event);
    void handleOpenStream(Event& event);
    void handleOpenStreamResult(Event& event);
    void handleStreamReady(Event& event);
    void handleStreamError(Event& event);
    void handleCloseStream(Event& event);
    void handleStartStream(Event& event);
    void handleStartStreamResult(Event& event);
    void handleStopStream(Event& event);
    void handlePauseStream(Event& event);
    void handleResumeStream(Event& event);
    void handleResumeStreamResult(Event& event);
    void handleMuteStream(Event& event);
    void handleUnmuteStream(Event& event);
    void handleUnmuteStreamResult(Event& event);
    void handleLayoutRequest(Event& event);
    void handleStreamLayoutChanged(Event& event);
    void handleLock(Event& event);
    void handleUnlock(Event& event);
    void handleSetRemoteViewEnable(Event& event);
    void handleKickOut(Event& event);
    void handleReceiverStreamRequest(Event& event);
    void handleReqKeyFrame(Event& event);
    void handleForwardMessage(Event& event);
    void handleForwardServerMessage(Event& event);
    void handleSendImage(Event& event);
    void handleNotifyRemoteViewCount(Event& event);
    void handleModeratorRequest(Event& event);
    void handleNotifyModeratorInformations(Event& event);
    void handleModeratorStream(Event& event);
    void handleVCAvailable(Event& event);
    void handleVCUnavailable(Event& event);
    void handleResetChannel(Event& event);

    // Set by open and the registry.
    Listener* mListener = nullptr;
    StreamManager* mStreamManager = nullptr;
    std::string mUID;
    uint32_t mUCID = 0;
    void* mUserData = nullptr;

    char mPeerHost[kHostCapacity] = {};
    uint16_t mPeerPort = 0;
    std::atomic<int32_t> mClientId{-1};

    // Written by the setters, read by the worker at connect.
    std::mutex mTlsMutex;
    TlsMaterial mTls;
    TlsMaterial mChannelTls;
    std::atomic<bool> mVerifyPeer{true};

    SetCapabilitiesParams mCapabilities{};
    ServerSetCapabilitiesParams mServerCapabilities{};
    std::string mServerCapabilitiesOpt;
    UpdateClientInformationsParams mClientInformations{};
    UpdateServerInformationsParams mServerInformations{};

    SetPinCodeConfigParams mPinCodeConfig{};
    mutable std::mutex mPinCodeConfigMutex;
    std::atomic<bool> mHasPinCodeConfig{false};
    uint8_t mPinCode[kMaxPinCodeLength] = {};
    int32_t mPinCodeLength = 0;
    LogInParams mLogInParams{};
    uint64_t mServerNonce = 0;
    uint64_t mServerTimestamp = 0;
    uint8_t mSessionKey[kSessionKeyLength] = {};
    uint64_t mHIDNonce = 0;
    uint64_t mPeerHIDNonce = 0;
    uint64_t mMediaNonce = 0;
    uint64_t mPeerMediaNonce = 0;

    KeepAliveParams mKeepAlive{};
    ServerKeepAliveParams mServerKeepAlive{};
    uint32_t mLastKeepAliveTime = 0;
    uint32_t mLastKeepAliveRequestTime = 0;
    uint32_t mLastClockSyncTime = 0;
    uint32_t mConnectedTime = 0;
    uint32_t mDisconnectedTime = 0;

    std::atomic<int32_t> mState{eClientStateClosed};
    // The command channel's receiver outran the bound (reading thread); cleared when a connect starts.
    std::atomic<bool> mPeerFlooded{false};
    bool mClosing = true;
    bool mKickedOut = false;
    std::atomic<bool> mTouchBackEnabled{false};
    std::atomic<bool> mOutputStreamStarted{false};

    std::unique_ptr<CommandChannel> mCommandChannel;
    std::mutex mHIDMutex;
    std::unique_ptr<HIDChannel> mHIDChannel;
    std::atomic<bool> mHIDReady{true};
    std::mutex mMediaMutex;
    std::unique_ptr<MediaChannel> mMediaChannel;
    std::atomic<bool> mMediaReady{true};
    // Keyed by (SID, channel type); SID -1 for the HID and media channels.
    std::map<std::pair<int32_t, int32_t>, ChannelRetry> mChannelRetries;

    std::map<int, PendingOpen> mPendingOpens;
    // Starts and resumes of the first screen stream asked for while that stream is on its way (Play pressed at once
    // after the log-in): asked once the stream is open, dropped when its open fails.
    struct DeferredAsk {
        int method = 0;
        int32_t position = 0;
    };
    std::vector<DeferredAsk> mDeferredAsks;
    std::map<int, uint32_t> mPendingRequests;
    // The starts and resumes among them, by request id, each with the halt of its stream asked since it was sent
    // (kHaltNone, kHaltPause or kHaltStop).
    static constexpr int kHaltNone = 0;
    static constexpr int kHaltPause = 1;
    static constexpr int kHaltStop = 2;
    std::map<int, int> mHaltsAfterPlay;
    std::map<uint32_t, uint32_t> mAttachWaits;
    std::map<uint32_t, Stream*> mStreams;
    std::map<uint32_t, uint32_t> mPeerStreams;

    // Every event type's handler and, for the moderator traffic, its message.
    static const EventTable<Client, Event, eClientEventCount> kEvents;
    EventLoop<Event, WorkerEventRelease<Event>> mLoop;

    std::mutex mUseMutex;
    std::condition_variable mUseEnded;
    int mUses = 0;
};

} // namespace PLX

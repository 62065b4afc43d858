#pragma once

#include "source/Utils/ConditionVariable.h"
#include "source/Utils/EventLoop.h"
#include "source/Utils/WorkerEvent.h"
#include "source/server/CommandChannelService.h"
#include "source/server/HIDChannelService.h"
#include "source/server/LogInThrottle.h"
#include "source/server/MediaChannelService.h"
#include "source/transport/SessionMessages.h"
#include "source/transport/StreamMessages.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace PLX {

class DataChannelService;
class StreamService;

// The receiver's half of one sender's session. It greets the sender (capabilities, server informations, login-code
// challenge), checks the log-in proof, answers keep-alives and times the session out, keeps the sender's ready
// streams, takes the sender's HID and media channels, and turns every command from the sender and every request of
// the manager into an event that its worker thread handles in order. The stream-service manager creates, owns and
// drives it and is its delegate and listeners.
//
// Threads: the command channel's threads only post events; the HID and media channels' read loops pass their data
// on at once, under the data listener's mutex; the manager's threads call the public operations, which post, or
// (the channel operations and HID sends) act at once under the channel's mutex. Only the worker runs handlers and
// calls the delegate, and a delegate call waits for the manager's thread; so no operation here waits for the
// worker, which keeps the manager's thread from ever waiting for a worker that waits for it.
// Lock order: a channel's mutex (HID or media) before the record mutex; a data listener's mutex is taken only on its
// channel's read loop, with none of the others held.
//
// The sources: ClientService.cpp (life, worker, event table, the command channel's calls), ClientServiceSession.cpp
// (greeting, log-in, keep-alive, time-outs), ClientServiceStreams.cpp (the sender's stream commands),
// ClientServiceRequests.cpp (requests to the sender), ClientServiceModerator.cpp (the moderator's notices and
// requests) and ClientServiceChannels.cpp (the HID and media channels).
class ClientService : public CommandChannelService::Listener,
                      public HIDChannelService::Listener,
                      public MediaChannelService::Listener {
public:
    enum State : int32_t {
        eStateClosed = 0,
        eStateLoggedOut = 1,
        eStateLoggedIn = 2,
    };

    // Every call comes from the client service's worker and waits for the answer.
    class Delegate {
    public:
        virtual ~Delegate() = default;
        virtual int getServerCapabilities(ClientService* client, uint64_t* features, uint32_t* flags, uint32_t* width,
                                          uint32_t* height, char* option, int capacity) = 0;
        // HOSTNAME and MODEL and VENDOR of kRpcNameLength bytes, MAC of kRpcMacLength bytes.
        virtual int getServerInformations(ClientService* client, char* hostName, char* mac, char* model,
                                          char* vendor) = 0;
        virtual int getPinCodeConfig(ClientService* client, int32_t* type, int32_t* length) = 0;
        // The configured login code (at most kPinCodeMaxLength bytes) and its length.
        virtual int getPinCode(ClientService* client, uint8_t* code, int32_t* length) = 0;
        // The moderator's texts, with their NUL, in at most capacity bytes.
        virtual int getStreamInformation(ClientService* client, uint32_t clientId, uint32_t streamId, char* text,
                                         int capacity) = 0;
        virtual int getStreamList(ClientService* client, char* text, int capacity) = 0;
        virtual int byeBye(ClientService* client, int reason) = 0;
        virtual int openStream(ClientService* client, const uint8_t* key, const OpenStreamParams* params,
                               OpenStreamResultParams* result) = 0;
        virtual int setStreamName(ClientService* client, uint32_t streamId, const char* name) = 0;
        virtual int closeStream(ClientService* client, uint32_t streamId, int reason) = 0;
        virtual int startStream(ClientService* client, uint32_t streamId, int position) = 0;
        virtual int stopStream(ClientService* client, uint32_t streamId) = 0;
        virtual int pauseStream(ClientService* client, uint32_t streamId) = 0;
        virtual int resumeStream(ClientService* client, uint32_t streamId, int position) = 0;
        virtual int muteStream(ClientService* client, uint32_t streamId) = 0;
        virtual int unmuteStream(ClientService* client, uint32_t streamId) = 0;
        virtual int setStreamLayoutPosition(ClientService* client, uint32_t streamId, int position) = 0;
        // May write a NUL-terminated name of 1 to 254 characters into the record's user name.
        virtual int assignClientName(LogInParams* params) = 0;
    };

    // Every call comes from the worker and does not wait; records are valid during the call.
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void onClientServiceClientInformationsUpdated(ClientService* client,
                                                              const UpdateClientInformationsParams* params) = 0;
        virtual void onClientServiceLoginFailed(ClientService* client, int code) = 0;
        virtual void onClientServiceLoggedIn(ClientService* client) = 0;
        virtual void onClientServiceLoggedOut(ClientService* client) = 0;
        virtual void onClientServiceForwardMessage(ClientService* client, const char* message) = 0;
        virtual void onClientServiceStreamStarted(ClientService* client, uint32_t streamId) = 0;
        virtual void onClientServiceStreamStopped(ClientService* client, uint32_t streamId) = 0;
        virtual void onClientServiceStreamPaused(ClientService* client, uint32_t streamId) = 0;
        virtual void onClientServiceStreamResumed(ClientService* client, uint32_t streamId) = 0;
        virtual void onClientServiceStreamMuted(ClientService* client, uint32_t streamId) = 0;
        virtual void onClientServiceStreamUnmuted(ClientService* client, uint32_t streamId) = 0;
        // The session has ended (idle time-out, channel error, failed send); the client service is pre-closed.
        virtual void onClientServiceClosed(ClientService* client, int code) = 0;
        virtual void onClientServiceModeratorLoginFailed(ClientService* client, int code) = 0;
        virtual void onClientServiceModeratorLoggedIn(ClientService* client) = 0;
        virtual void onClientServiceModeratorLoggedOut(ClientService* client) = 0;
        virtual void onClientServiceNativeClientLogOut(ClientService* client, uint32_t clientId) = 0;
        virtual void onClientServiceReqSetRemoteView(ClientService* client, int value) = 0;
        virtual void onClientServiceReqSwapStreamLayoutPosition(ClientService* client, uint32_t fromClientId,
                                                                uint32_t fromStreamId, uint32_t toClientId,
                                                                uint32_t toStreamId) = 0;
        virtual void onClientServiceReq2KickOut(ClientService* client, uint32_t clientId, int reason) = 0;
        virtual void onClientServiceReq2StartStream(ClientService* client, uint32_t streamId, int position) = 0;
        virtual void onClientServiceReq2StopStream(ClientService* client, uint32_t streamId) = 0;
        virtual void onClientServiceReq2PauseStream(ClientService* client, uint32_t streamId) = 0;
        virtual void onClientServiceReq2ResumeStream(ClientService* client, uint32_t streamId) = 0;
        virtual void onClientServiceReq2MuteStream(ClientService* client, uint32_t clientId, uint32_t streamId) = 0;
        virtual void onClientServiceReq2UnmuteStream(ClientService* client, uint32_t clientId, uint32_t streamId) = 0;
        virtual void onClientServiceReq2SetStreamLayoutPosition(ClientService* client, uint32_t clientId,
                                                                uint32_t streamId, int position) = 0;
        virtual void onClientServiceReq2KickOutAll(ClientService* client, int value) = 0;
        virtual void onClientServiceReq2StopAll(ClientService* client) = 0;
        virtual void onClientServiceReq2MuteAll(ClientService* client) = 0;
        virtual void onClientServiceReq2UnmuteAll(ClientService* client) = 0;
    };

    // Calls come from the HID channel's read loop.
    class HIDDataListener {
    public:
        virtual ~HIDDataListener() = default;
        virtual void onClientServiceHIDData(ClientService* client, uint64_t timestamp, const uint8_t* data,
                                            int length) = 0;
        virtual void onClientServiceHIDMouseEvent(ClientService* client, const HIDMouseEvent* event) = 0;
        virtual void onClientServiceHIDTouchEvent(ClientService* client, const HIDTouchEvent* event) = 0;
        virtual void onClientServiceHIDEndData(ClientService* client) = 0;
    };

    // Calls come from the media channel's read loop.
    class MediaDataListener {
    public:
        virtual ~MediaDataListener() = default;
        virtual void onClientServiceImageData(ClientService* client, uint8_t flags, uint64_t timestamp,
                                              const uint8_t* data, int length) = 0;
        virtual void onClientServiceImageEndData(ClientService* client) = 0;
    };

    static constexpr uint32_t kNoId = 0xFFFFFFFF;
    static constexpr uint32_t kVersion = 0x02060100;
    static constexpr int kOptionCapacity = 4096;
    static constexpr int kTextCapacity = kRpcLargeMessageCapacity;
    static constexpr uint32_t kLoggedOutTimeoutMs = 180000;
    static constexpr uint32_t kLoggedInTimeoutMs = 30000;
    static constexpr uint32_t kButtonClientTimeoutMs = 9000;
    static constexpr uint32_t kWaitMs = 1000;
    static constexpr uint32_t kTickMs = 1000;
    static constexpr int kMaxNameLength = 255;
    static constexpr int kMaxForwardLength = 1023;
    static constexpr int kMaxImageLength = 2096896;
    static constexpr int32_t kHIDMaxPacketSize = 0x40000;
    static constexpr int32_t kMediaMaxPacketSize = 0x200000;
    // The secrets of button and moderator clients, in the central store.
    static constexpr const char* kAccessTokenKey = "ACCESS_TOKEN";
    static constexpr const char* kModeratorPasswordKey = "MODERATOR_CLIENT_PASSWORD";
    static constexpr const char* kServiceMacKey = "SERVICE_MAC";

    ClientService();
    ~ClientService() override;
    ClientService(const ClientService&) = delete;
    ClientService& operator=(const ClientService&) = delete;

    virtual uint32_t getClientId() const { return mClientId.load(); }
    // Copies, so that another thread never reads a record half written: the sender's log-in record (its user
    // name is the client's name), its capabilities and informations, and this side's capabilities and
    // informations.
    virtual LogInParams getLogInParams() const;
    virtual std::string getName() const;
    SetCapabilitiesParams getClientCapabilities() const;
    UpdateClientInformationsParams getClientInformations() const;
    ServerSetCapabilitiesParams getServerCapabilities() const;
    UpdateServerInformationsParams getServerInformations() const;
    virtual void setUserValue(int32_t value) { mUserValue = value; }
    virtual int32_t getUserValue() const { return mUserValue; }
    virtual void setUserData(void* data) { mUserData = data; }
    // The throttle shared by the clients of one receiver (borrowed; it outlives this service). Set before open;
    // without one, log-ins are answered at once.
    void setLogInThrottle(LogInThrottle* throttle) { mLogInThrottle = throttle; }
    virtual void* getUserData() const { return mUserData; }

    // Takes the command channel (owned from then on, also on failure) and starts the worker and the channel.
    // 0; eErrorCodeInvalid for the id kNoId or a missing channel, listener or delegate; eErrorCodeBusy when open;
    // the worker's or the channel's code.
    virtual int open(uint32_t clientId, std::unique_ptr<CommandChannelService> channel, Listener* listener,
                     Delegate* delegate, HIDDataListener* hidListener, MediaDataListener* mediaListener);
    // Ends the command channel's reading; queued events still run, and sends still go out.
    virtual void preClose();
    // Stops the worker (queued events run first), closes the HID and media channels, lets go of the streams and
    // destroys the command channel.
    virtual void close();
    // Takes a HID or media channel (owned from then on; on failure the caller keeps it). It starts at once, so the
    // session must be logged in. eErrorCodeInvalid for null; eErrorCodeNotSupported for another kind;
    // eErrorCodeBusy when one is held; eErrorCodeNotInitialized before log-in; the channel's start code.
    virtual int attachChannel(std::unique_ptr<DataChannelService>& channel);
    virtual std::unique_ptr<DataChannelService> detachChannel(int type);
    // The sender's address as its command channel reports it; "" when unknown.
    virtual std::string getPeerAddress() const;

    // Requests to the sender; each posts an event and returns 0 or the posting code (eErrorCodeNotInitialized
    // when the worker is not running).
    virtual int lock();
    virtual int unlock();
    virtual int setRemoteViewEnable(bool enable);
    // Read at once, without waiting for the worker.
    virtual bool isLoggedIn() const { return mState.load() == eStateLoggedIn; }
    virtual int32_t getState() const { return mState.load(); }
    // "KickOut" with the reason, sent by the worker after the events before it.
    virtual int kickOut(int reason);
    virtual int reqMuteStream(uint32_t streamId);
    virtual int reqUnmuteStream(uint32_t streamId);
    // "ReqStartStream" for an opened stream, "ReqResumeStream" for a paused one, nothing otherwise.
    virtual int reqStartStream(uint32_t streamId, int position);
    virtual int reqStopStream(uint32_t streamId);
    virtual int reqPauseStream(uint32_t streamId);
    virtual int reqResumeStream(uint32_t streamId);
    virtual int reqKeyFrame(uint32_t streamId);
    virtual int reqSetStreamLayoutPosition(uint32_t streamId, int position);
    // A message the caller built (one JSON text), sent at once on the command channel from the caller's thread,
    // past the worker and its queue: a peer that talks as fast as the connection takes it (the end-to-end tests'
    // floods). 0; eErrorCodeNotInitialized without a command channel; the send's code, which ends nothing here.
    // The caller keeps the service from being closed meanwhile.
    virtual int sendText(const char* json);

    virtual int onServerCapabilitiesChanged();
    // Sends "UpdateServerInformations" again with the delegate's data.
    virtual int onServerInformationsChanged();
    virtual int onPinCodeConfigChanged();
    virtual int onPinCodeChanged();

    // The manager's stream whose channels are all attached: entered into the map, and "StreamReady" sent.
    virtual int addReadyStream(std::shared_ptr<StreamService> stream);
    virtual int streamLayoutChanged(uint32_t streamId, int32_t position, int32_t x, int32_t y, int32_t width,
                                    int32_t height, int32_t numOfProjectings, int32_t fpsMaximum);
    // Sent at once under the HID channel's mutex. eErrorCodeNotInitialized without a HID channel.
    virtual int sendMouseEvent(const HIDMouseEvent* event);
    virtual int sendTouchEvent(const HIDTouchEvent* event);
    // eErrorCodeInvalid for null or a text longer than kMaxForwardLength.
    virtual int forwardServerMessage(const char* json);
    // The image is copied into the event, so the caller's buffer is free at once and nobody waits for the
    // worker. eErrorCodeInvalid for null data or a length outside 1 to kMaxImageLength.
    virtual int sendImage(uint8_t flags, uint64_t timestamp, const uint8_t* data, int length);
    virtual int notifyRemoteViewCount(int32_t count);
    virtual int notifyClientLogIn(uint32_t clientId);
    virtual int notifyClientLogOut(uint32_t clientId);
    virtual int notifyStreamOpened(uint32_t clientId, uint32_t streamId);
    virtual int notifyStreamClosed(uint32_t clientId, uint32_t streamId);
    virtual int notifyStreamStarted(uint32_t clientId, uint32_t streamId);
    virtual int notifyStreamStopped(uint32_t clientId, uint32_t streamId);
    virtual int notifyStreamPaused(uint32_t clientId, uint32_t streamId);
    virtual int notifyStreamResumed(uint32_t clientId, uint32_t streamId);
    virtual int notifyStreamMuted(uint32_t clientId, uint32_t streamId);
    virtual int notifyStreamUnmuted(uint32_t clientId, uint32_t streamId);
    virtual int notifyStreamLayoutChanged(uint32_t clientId, uint32_t streamId);
    virtual int notifyVCAvailable(bool uvc, bool uac, bool speaker);
    virtual int notifyVCUnavailable();
    // channelType 2 video, 3 audio (of the stream), 4 HID, 6 media (stream id 0xFFFFFFFF).
    virtual int notifyChannelReset(uint32_t streamId, int32_t channelType, int32_t reason);

    // The channel operations, at once under the channel's mutex.
    virtual int openHIDChannel(std::unique_ptr<DataChannelService>& channel);
    virtual void closeHIDChannel();
    virtual int openMediaChannel(std::unique_ptr<DataChannelService>& channel);
    virtual void closeMediaChannel();
    // Tells the delegate that every stream of the map closes, and empties the map (no message is sent).
    virtual void closeAllStreams();

protected:
    // The worker.
    virtual int start();
    virtual void stop();
    virtual void onTick();

private:
    struct Event;
    using EventPointer = EventLoop<Event, WorkerEventRelease<Event>>::Pointer;

    static constexpr uint32_t kEventCount = 75;

    // A new record of the type, filled by fill, posted: 0 or the posting code.
    template <typename Fill> int post(uint32_t type, Fill fill);
    int post(uint32_t type);
    // The same from a command channel call: a failure to post is logged unless quiet.
    template <typename Fill> void postFromChannel(uint32_t type, bool quiet, Fill fill);
    int postEvent(EventPointer& event);
    void dispatchEvent(Event& event);

    // Sends a built message; a failure is logged and ends the session. 0 or the failure's code.
    int sendMessage(const char* text, int length);
    void sessionFailed(int code);
    // How a log line names a state other than logged in.
    static const char* stateWord(int32_t state);
    // The state check of an event: true when the state is wanted, else the line for the state it found.
    bool expectState(int32_t wanted, const char* closedLine, const char* otherLine, int otherLevel);
    bool expectLoggedIn(const char* method);
    std::shared_ptr<StreamService> findStream(uint32_t streamId);
    int readSecret(int32_t appType, LogInParams* record, uint8_t* secret);
    void answerLogIn(int requestId, const LogInParams& record, int32_t appType, bool accepted);
    // Answers a held log-in once its turn has come.
    void answerHeldLogIn();
    void reportChannelReset(uint32_t streamId, int32_t channelType);
    int sendStreamMessage(int method, uint32_t streamId);
    int notifyModerator(uint32_t type, uint32_t clientId, uint32_t streamId);
    template <typename Slot> int openChannel(Slot& slot, std::unique_ptr<DataChannelService>& channel);
    template <typename Slot> void closeChannel(Slot& slot);
    template <typename Answer, typename Operation, typename Build>
    void answerStreamRequest(const Event& event, Operation operation,
                             void (Listener::*notice)(ClientService*, uint32_t), Build build,
                             const char* failed = nullptr);

    void handleNothing(Event& event);
    void handleRequestTimeout(Event& event);
    void handleResponse(Event& event);
    void handleReadTimeout(Event& event);
    void handleChannelError(Event& event);
    void handleSetCapabilities(Event& event);
    void handleUpdateClientInformations(Event& event);
    void handleLogIn(Event& event);
    void handleLogOut(Event& event);
    void handleByeBye(Event& event);
    void handleServerInformationsChanged(Event& event);
    void handleKeepAlive(Event& event);
    void handleOpenStream(Event& event);
    void handleSetStreamName(Event& event);
    void handleAddReadyStream(Event& event);
    void handleLogOutStream(Event& event);
    void handleCloseStream(Event& event);
    void handleStartStream(Event& event);
    void handleStreamCommand(Event& event);
    void handleResumeStream(Event& event);
    void handleUnmuteStream(Event& event);
    void handleBareRequest(Event& event);
    void handleSetRemoteViewEnable(Event& event);
    void handleKickOut(Event& event);
    void handleStreamRequest(Event& event);
    void handleReqStartStream(Event& event);
    void handleReqSetStreamLayoutPosition(Event& event);
    void handleSetStreamLayoutPosition(Event& event);
    void handleStreamLayoutChanged(Event& event);
    void handleForwardMessage(Event& event);
    void handleForwardServerMessage(Event& event);
    void handleSendImage(Event& event);
    void handleNotifyRemoteViewCount(Event& event);
    void handleModeratorNotice(Event& event);
    void handleModeratorRequest(Event& event);
    void handleVCAvailable(Event& event);
    void handleVCUnavailable(Event& event);
    void handleChannelReset(Event& event);

    // One HID or media channel with the mutex around it.
    template <typename Service> struct ChannelSlot {
        std::mutex mutex;
        std::unique_ptr<Service> service;
        uint64_t ownNonce = 0;
        uint64_t peerNonce = 0;
    };

    std::atomic<Listener*> mListener{nullptr};
    Delegate* mDelegate = nullptr;
    std::atomic<uint32_t> mClientId{kNoId};
    int32_t mUserValue = -1;
    void* mUserData = nullptr;

    // The records the worker writes and other threads read through the copying getters.
    mutable std::mutex mRecordMutex;
    SetCapabilitiesParams mClientCapabilities{};
    ServerSetCapabilitiesParams mServerCapabilities{};
    UpdateClientInformationsParams mClientInformations{};
    UpdateServerInformationsParams mServerInformations{};
    LogInParams mLogIn{};

    // The worker's own.
    SetPinCodeConfigParams mPinCodeConfig{};
    // A checked log-in whose answer waits for its turn (LogInThrottle).
    struct HeldLogIn {
        int requestId = 0;
        LogInParams record{};
        int32_t appType = 0;
        bool accepted = false;
        uint32_t turn = 0;
    };
    std::optional<HeldLogIn> mHeldLogIn;
    LogInThrottle* mLogInThrottle = nullptr;
    uint64_t mLogInNonce = 0;
    int64_t mLogInTime = 0;
    uint8_t mSessionKey[kSessionKeyLength] = {};
    KeepAliveParams mKeepAlive{};
    ServerKeepAliveParams mServerKeepAlive{};
    std::map<uint32_t, std::shared_ptr<StreamService>> mStreams;
    std::atomic<uint32_t> mLastKeepAliveTime{0};

    std::atomic<int32_t> mState{eStateClosed};
    std::unique_ptr<CommandChannelService> mCommandChannel;

    std::mutex mHIDListenerMutex;
    HIDDataListener* mHIDListener = nullptr;
    ChannelSlot<HIDChannelService> mHID;
    std::mutex mMediaListenerMutex;
    MediaDataListener* mMediaListener = nullptr;
    ChannelSlot<MediaChannelService> mMedia;

    // Every event type's handler and, where it sends one, its message.
    static const EventTable<ClientService, Event, kEventCount> kEvents;
    // Last of the members, so that the worker ends before anything it uses goes.
    EventLoop<Event, WorkerEventRelease<Event>> mLoop;

private:
    // The listener operations of the command, HID and media channels: only the channels call them.
    void onCommandChannelServiceSetCapabilities(CommandChannelService* service,
                                                const SetCapabilitiesParams* params) override;
    void onCommandChannelServiceUpdateClientInformations(CommandChannelService* service,
                                                         const UpdateClientInformationsParams* params) override;
    void onCommandChannelServiceLogIn(CommandChannelService* service, int requestId,
                                      const LogInParams* params) override;
    void onCommandChannelServiceLogOut(CommandChannelService* service, const LogOutParams* params) override;
    void onCommandChannelServiceByeBye(CommandChannelService* service, int reason) override;
    void onCommandChannelServiceKeepAlive(CommandChannelService* service, const KeepAliveParams* params) override;
    void onCommandChannelServiceOpenStream(CommandChannelService* service, int requestId,
                                           const OpenStreamParams* params) override;
    void onCommandChannelServiceSetStreamName(CommandChannelService* service, uint32_t streamId,
                                              const char* name) override;
    void onCommandChannelServiceCloseStream(CommandChannelService* service, uint32_t streamId, int reason) override;
    void onCommandChannelServiceStartStream(CommandChannelService* service, int requestId, uint32_t streamId,
                                            int position) override;
    void onCommandChannelServiceStopStream(CommandChannelService* service, uint32_t streamId) override;
    void onCommandChannelServicePauseStream(CommandChannelService* service, uint32_t streamId) override;
    void onCommandChannelServiceResumeStream(CommandChannelService* service, int requestId, uint32_t streamId,
                                             int position) override;
    void onCommandChannelServiceMuteStream(CommandChannelService* service, uint32_t streamId) override;
    void onCommandChannelServiceUnmuteStream(CommandChannelService* service, int requestId, uint32_t streamId) override;
    void onCommandChannelServiceSetStreamLayoutPosition(CommandChannelService* service, uint32_t streamId,
                                                        int position) override;
    void onCommandChannelServiceForwardMessage(CommandChannelService* service, const char* message) override;
    void onCommandChannelServiceRequestTimeout(CommandChannelService* service, int requestId,
                                               const char* method) override;
    void onCommandChannelServiceErrorResponse(CommandChannelService* service, int requestId, const char* method,
                                              int code, const char* message) override;
    void onCommandChannelServiceResponse(CommandChannelService* service, int requestId, const char* method,
                                         JsonMessage* message) override;
    void onCommandChannelServiceReadTimeout(CommandChannelService* service) override;
    void onCommandChannelServiceError(CommandChannelService* service, int error) override;
    void onCommandChannelServiceRefreshModeratorInformations(CommandChannelService* service) override;
    void onCommandChannelServiceReqSetRemoteView(CommandChannelService* service, int value) override;
    void onCommandChannelServiceReqSwapStreamLayoutPosition(CommandChannelService* service, uint32_t fromClientId,
                                                            uint32_t fromStreamId, uint32_t toClientId,
                                                            uint32_t toStreamId) override;
    void onCommandChannelServiceReq2KickOut(CommandChannelService* service, uint32_t clientId, int reason) override;
    void onCommandChannelServiceReq2StartStream(CommandChannelService* service, uint32_t streamId,
                                                int position) override;
    void onCommandChannelServiceReq2StopStream(CommandChannelService* service, uint32_t streamId) override;
    void onCommandChannelServiceReq2PauseStream(CommandChannelService* service, uint32_t streamId) override;
    void onCommandChannelServiceReq2ResumeStream(CommandChannelService* service, uint32_t streamId) override;
    void onCommandChannelServiceReq2MuteStream(CommandChannelService* service, uint32_t clientId,
                                               uint32_t streamId) override;
    void onCommandChannelServiceReq2UnmuteStream(CommandChannelService* service, uint32_t clientId,
                                                 uint32_t streamId) override;
    void onCommandChannelServiceReq2SetStreamLayoutPosition(CommandChannelService* service, uint32_t clientId,
                                                            uint32_t streamId, int position) override;
    void onCommandChannelServiceReq2KickOutAll(CommandChannelService* service, int value) override;
    void onCommandChannelServiceReq2StopAll(CommandChannelService* service) override;
    void onCommandChannelServiceReq2MuteAll(CommandChannelService* service) override;
    void onCommandChannelServiceReq2UnmuteAll(CommandChannelService* service) override;

    void onHIDChannelServiceData(HIDChannelService* service, uint64_t timestamp, const uint8_t* data,
                                 int length) override;
    void onHIDChannelServiceMouseEvent(HIDChannelService* service, const HIDMouseEvent* event) override;
    void onHIDChannelServiceTouchEvent(HIDChannelService* service, const HIDTouchEvent* event) override;
    void onHIDChannelServiceDataEnded(HIDChannelService* service) override;
    void onHIDChannelServiceReadTimeout(HIDChannelService* service) override;
    void onHIDChannelServiceError(HIDChannelService* service, int error) override;
    void onMediaChannelServiceImageData(MediaChannelService* service, uint8_t flags, uint64_t timestamp,
                                        const uint8_t* data, int length) override;
    void onMediaChannelServiceDataEnded(MediaChannelService* service) override;
    void onMediaChannelServiceReadTimeout(MediaChannelService* service) override;
    void onMediaChannelServiceError(MediaChannelService* service, int error) override;
};

} // namespace PLX

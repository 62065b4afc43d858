#pragma once

#include "source/Utils/ConditionVariable.h"
#include "source/Utils/EventLoop.h"
#include "source/Utils/WorkerEvent.h"
#include "source/server/ClientService.h"
#include "source/server/Server.h"
#include "source/server/StreamService.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace PLX {

// The hub of the receiver side. As the server's delegate it receives every channel a sender opens and the
// server-wide settings; it makes a ClientService of every admitted command channel (and is its delegate and
// listeners), a stream service of every stream a sender opens, attaches data channels to the client or stream
// their handshake names, keeps the stream, native-client and moderator bookkeeping, and reports to an outer
// listener while it asks an outer delegate for the host's decisions (admission limit, where stream data goes).
//
// Threads: every change runs on the manager's event thread; a release thread closes and destroys what ended.
// Server calls, client-service calls and the host's requests post events; a client service's delegate calls wait
// for their event, and the event thread never waits for a client service's worker, so the two cannot hold each
// other up. The HID reports and the image relay run on the channels' read loops. The outer listener hears
// everything on the event thread except the HID reports; it must not call close from there.
// Shutdown order for the host: close the manager (it closes and destroys every client, stream and channel it
// holds), then close the server.
// Lock order: the table mutex before a client service's event queue (the image relay posts to the moderator under
// it); the release mutex is held alone.
//
// The sources: StreamServiceManager.cpp (life, event table, release, tables), StreamServiceManagerRequests.cpp
// (every call into the manager: the server's, the host's and the client services'), StreamServiceManagerClients.cpp
// (the server's data and the client services' sessions), StreamServiceManagerStreams.cpp (streams and their
// channels) and StreamServiceManagerModerator.cpp (the moderator's texts and requests, native clients, images).
class StreamServiceManager : public Server::Delegate,
                             public ClientService::Delegate,
                             public ClientService::Listener,
                             public ClientService::HIDDataListener,
                             public ClientService::MediaDataListener,
                             public StreamService::Listener {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void onStreamServiceManagerClientServiceAdded(StreamServiceManager* manager, ClientService* client) = 0;
        // The client service has left the tables; it is destroyed after this call.
        virtual void onStreamServiceManagerClientServiceRemoved(StreamServiceManager* manager, ClientService* client,
                                                                int reason) = 0;
        virtual void onStreamServiceManagerClientInformationsUpdated(StreamServiceManager* manager,
                                                                     ClientService* client,
                                                                     const UpdateClientInformationsParams* params) = 0;
        virtual void onStreamServiceManagerClientLoggedIn(StreamServiceManager* manager, ClientService* client) = 0;
        virtual void onStreamServiceManagerClientLoggedOut(StreamServiceManager* manager, ClientService* client) = 0;
        virtual void onStreamServiceManagerClientByeBye(StreamServiceManager* manager, ClientService* client,
                                                        int reason) = 0;
        virtual void onStreamServiceManagerForwardMessage(StreamServiceManager* manager, ClientService* client,
                                                          const char* message) = 0;
        virtual void onStreamServiceManagerStreamOpened(StreamServiceManager* manager, ClientService* client,
                                                        StreamService* stream) = 0;
        virtual void onStreamServiceManagerStreamNameChanged(StreamServiceManager* manager, ClientService* client,
                                                             StreamService* stream) = 0;
        virtual void onStreamServiceManagerStreamClosed(StreamServiceManager* manager, ClientService* client,
                                                        StreamService* stream, int reason) = 0;
        virtual void onStreamServiceManagerStreamStarted(StreamServiceManager* manager, ClientService* client,
                                                         StreamService* stream) = 0;
        virtual void onStreamServiceManagerStreamStopped(StreamServiceManager* manager, ClientService* client,
                                                         StreamService* stream) = 0;
        virtual void onStreamServiceManagerStreamPaused(StreamServiceManager* manager, ClientService* client,
                                                        StreamService* stream) = 0;
        virtual void onStreamServiceManagerStreamResumed(StreamServiceManager* manager, ClientService* client,
                                                         StreamService* stream) = 0;
        virtual void onStreamServiceManagerStreamMuted(StreamServiceManager* manager, ClientService* client,
                                                       StreamService* stream) = 0;
        virtual void onStreamServiceManagerStreamUnmuted(StreamServiceManager* manager, ClientService* client,
                                                         StreamService* stream) = 0;
        // On the HID channel's read loop.
        virtual void onStreamServiceManagerHIDMouseEvent(StreamServiceManager* manager, ClientService* client,
                                                         const HIDMouseEvent* event) = 0;
        virtual void onStreamServiceManagerHIDTouchEvent(StreamServiceManager* manager, ClientService* client,
                                                         const HIDTouchEvent* event) = 0;
        virtual void onStreamServiceManagerModeratorLoggedIn(StreamServiceManager* manager, ClientService* client) = 0;
        virtual void onStreamServiceManagerModeratorLoggedOut(StreamServiceManager* manager, ClientService* client) = 0;
        virtual void onStreamServiceManagerReqStopNativeClient(StreamServiceManager* manager, uint32_t id,
                                                               int32_t appType) = 0;
        virtual void onStreamServiceManagerReqMuteNativeClient(StreamServiceManager* manager, uint32_t id,
                                                               int32_t appType) = 0;
        virtual void onStreamServiceManagerReqUnmuteNativeClient(StreamServiceManager* manager, uint32_t id,
                                                                 int32_t appType) = 0;
        virtual void onStreamServiceManagerReqSetNativeClientLayoutPosition(StreamServiceManager* manager, uint32_t id,
                                                                            int32_t appType, int32_t position) = 0;
        virtual void onStreamServiceManagerReqSetRemoteView(StreamServiceManager* manager, int value) = 0;
        virtual void onStreamServiceManagerReqSwapStreamLayoutPosition(StreamServiceManager* manager,
                                                                       uint32_t fromClientId, uint32_t fromStreamId,
                                                                       uint32_t toClientId, uint32_t toStreamId) = 0;
    };

    // Called on the event thread.
    class Delegate {
    public:
        virtual ~Delegate() = default;
        // True turns a new command channel away with "KickOut" 2 (a moderator client is admitted, and kept only
        // when its moderator log-in succeeds).
        virtual bool isMaximumConnectionsReached(StreamServiceManager* manager) = 0;
        // 0 and the two data listeners (a null one closes that kind's channel), or the code that refuses.
        virtual int startStream(StreamServiceManager* manager, StreamService* stream, int position,
                                StreamService::VideoDataListener** videoListener,
                                StreamService::AudioDataListener** audioListener) = 0;
        virtual void stopStream(StreamServiceManager* manager, StreamService* stream) = 0;
        virtual void pauseStream(StreamServiceManager* manager, StreamService* stream) = 0;
        virtual int resumeStream(StreamServiceManager* manager, StreamService* stream, int position) = 0;
        virtual void muteStream(StreamServiceManager* manager, StreamService* stream) = 0;
        virtual int unmuteStream(StreamServiceManager* manager, StreamService* stream) = 0;
        virtual void setStreamLayoutPosition(StreamServiceManager* manager, StreamService* stream, int position) = 0;
    };

    // A client the host registers without a connection, so that the moderator sees it beside the senders.
    struct NativeClient {
        uint32_t id = 0;
        uint32_t sid = 1;
        std::string name;
        int32_t position = 0;
        int32_t appType = 0;
        int64_t timeAdded = 0;
    };

    static constexpr uint32_t kNoId = 0xFFFFFFFF;
    static constexpr int kOptionCapacity = ClientService::kOptionCapacity;
    static constexpr int kPinCodeCapacity = kPinCodeMaxLength;
    static constexpr uint32_t kAttachTimeoutMs = 15000;
    static constexpr uint32_t kWaitMs = 1000;
    static constexpr uint32_t kTickMs = 1000;
    static constexpr int kMaxNativeNameLength = 254;
    static constexpr int kMaxForwardLength = ClientService::kMaxForwardLength;
    static constexpr int kMaxImageLength = ClientService::kMaxImageLength;
    static constexpr int32_t kRemoteViewEnabled = 2;
    static constexpr int32_t kInitialRemoteViewState = 1;
    // Reported for the streams of a client that went away.
    static constexpr int kStreamClosedByRemoval = -979;

    StreamServiceManager();
    ~StreamServiceManager() override;
    StreamServiceManager(const StreamServiceManager&) = delete;
    StreamServiceManager& operator=(const StreamServiceManager&) = delete;

    int onServerSetCapabilities(Server* server, uint64_t features, uint32_t flags, uint32_t width, uint32_t height,
                                const char* option) override;
    int onServerSetServerInformations(Server* server, const char* hostName, const char* mac, const char* model,
                                      const char* vendor) override;
    // eErrorCodeInvalid for a length above kPinCodeCapacity.
    int onServerSetPinCodeConfig(Server* server, uint32_t type, uint32_t length) override;
    // eErrorCodeInvalid for a missing code with a positive length or a length outside 0 to kPinCodeCapacity.
    int onServerSetPinCode(Server* server, const uint8_t* code, int length) override;
    // Takes the channel (0), or leaves it to the caller when the manager is not running.
    int onServerCommandChannelCreated(Server* server, std::unique_ptr<CommandChannelService>& service) override;
    int onServerCloseClient(Server* server, uint32_t clientId) override;
    int onServerDataChannelCreated(Server* server, std::unique_ptr<DataChannelService>& service) override;

    // Starts the release and event threads. 0; eErrorCodeInvalid for a missing listener or delegate;
    // eErrorCodeBusy when open; eErrorCodeNoMem when a thread cannot start.
    virtual int open(Listener* listener, Delegate* delegate);
    // Stops the event thread (queued events run first), closes every client service and stream service it holds,
    // then stops the release thread and destroys everything left. Channels the server hands over afterwards are
    // left to the server.
    virtual void close();

    // The host's requests; each posts an event: 0 or eErrorCodeNotInitialized when the manager is not running.
    virtual int setVCAvailable(bool uvc, bool uac, bool speaker);
    virtual bool isType3StreamActive();
    virtual int setRemoteViewState(int32_t state);
    virtual int32_t getRemoteViewState() const { return mRemoteViewState.load(); }
    // The type-2 streams that are started.
    virtual int getRemoteViewCount();
    virtual int kickOutClient(uint32_t clientId, int reason);
    virtual int setStreamLayout(uint32_t clientId, uint32_t streamId, int32_t position,
                                const StreamService::LayoutRect& rect, int32_t numOfProjectings, int32_t fpsMaximum);
    // eErrorCodeInvalid for null or a text outside 1 to kMaxForwardLength characters.
    virtual int forwardServerMessage(const char* json);
    virtual int addNativeClient(uint32_t id, const char* name, int32_t appType);
    virtual int notifyNativeClientLogOut(uint32_t id);
    // An image for the moderator client, as one image record (ImageRecord.h) of the host's five values: their meaning
    // is the host's. eErrorCodeInvalid for null data or a length outside 1 to kMaxImageLength.
    virtual int sendImage(uint32_t clientId, uint32_t streamId, uint32_t imageType, uint32_t width, uint32_t height,
                          const uint8_t* data, int length);
    // Appended in id order.
    virtual void getLoggedInClientIds(std::deque<uint32_t>& ids);
    // Stream id << 32 | client id, in stream-id order, for the streams of that type.
    virtual void getStreamIds(int32_t type, std::deque<uint64_t>& ids);

    int getServerCapabilities(ClientService* client, uint64_t* features, uint32_t* flags, uint32_t* width,
                              uint32_t* height, char* option, int capacity) override;
    int getServerInformations(ClientService* client, char* hostName, char* mac, char* model, char* vendor) override;
    int getPinCodeConfig(ClientService* client, int32_t* type, int32_t* length) override;
    int getPinCode(ClientService* client, uint8_t* code, int32_t* length) override;
    int getStreamInformation(ClientService* client, uint32_t clientId, uint32_t streamId, char* text,
                             int capacity) override;
    int getStreamList(ClientService* client, char* text, int capacity) override;
    int byeBye(ClientService* client, int reason) override;
    int openStream(ClientService* client, const uint8_t* key, const OpenStreamParams* params,
                   OpenStreamResultParams* result) override;
    int setStreamName(ClientService* client, uint32_t streamId, const char* name) override;
    int closeStream(ClientService* client, uint32_t streamId, int reason) override;
    int startStream(ClientService* client, uint32_t streamId, int position) override;
    int stopStream(ClientService* client, uint32_t streamId) override;
    int pauseStream(ClientService* client, uint32_t streamId) override;
    int resumeStream(ClientService* client, uint32_t streamId, int position) override;
    int muteStream(ClientService* client, uint32_t streamId) override;
    int unmuteStream(ClientService* client, uint32_t streamId) override;
    int setStreamLayoutPosition(ClientService* client, uint32_t streamId, int position) override;
    int assignClientName(LogInParams* params) override;

protected:
    // The event thread and the release thread.
    virtual int start();
    virtual void stop();
    virtual void onTick(uint32_t now);
    virtual void runReleaseThread();
    // Sends a sender's image on to the moderator client; on the sender's media channel's read loop.
    virtual void relayImage(ClientService* client, uint8_t flags, uint64_t timestamp, const uint8_t* data, int length);

private:
    struct Event;
    using EventPointer = EventLoop<Event, WorkerEventRelease<Event>>::Pointer;
    using StreamPointer = std::shared_ptr<StreamService>;

    static constexpr uint32_t kEventCount = 63;

    // A new record of the type from the calling client service (or none), filled by fill, posted: 0 or the posting
    // code. The waiting form returns the handler's result.
    template <typename Fill> int post(uint32_t type, ClientService* caller, Fill fill);
    template <typename Fill> int postAndWait(uint32_t type, ClientService* caller, Fill fill);
    int postEvent(EventPointer& event);
    // Hands a channel over in an event; on failure the caller keeps it.
    template <typename Service> int postChannel(uint32_t type, std::unique_ptr<Service>& service);
    // A client service's stream operation with its position (or a name), answered by its handler.
    int askStream(uint32_t type, ClientService* caller, uint32_t streamId, int32_t position, const char* text);
    void dispatchEvent(Event& event);

    void releaseChannel(std::unique_ptr<ChannelService> channel);
    void releaseClientService(std::unique_ptr<ClientService> client);
    void releaseStreamService(StreamPointer stream);
    // A new id for the client service, which the table takes; kNoId (and the caller keeps it) when none is free.
    uint32_t addClientService(std::unique_ptr<ClientService>& client);
    std::unique_ptr<ClientService> removeClientService(uint32_t clientId);
    void releaseAll();

    ClientService* findClient(uint32_t clientId) const;
    StreamPointer findStream(uint32_t streamId) const;
    ClientService* moderator() const;
    // The stream, when the asking client owns it or is the logged-in moderator; null otherwise.
    StreamPointer ownedStream(uint32_t callerId, uint32_t streamId) const;
    void removeClient(uint32_t clientId, int reason, const int* kickOutReason);
    void forgetCurrentStream(const StreamService* stream);
    void notifyModerator(int (ClientService::*notice)(uint32_t, uint32_t), uint32_t clientId, uint32_t streamId);
    void sendVCFlags(ClientService* client);
    int countRemoteViews() const;
    bool peerMatches(ClientService* client, DataChannelService* channel) const;
    void attachStreamChannel(std::unique_ptr<DataChannelService> channel);
    void writeStreamInformation(uint32_t clientId, uint32_t streamId, char* text, int capacity);
    void writeStreamList(char* text, int capacity);
    template <typename Each> void forEachNativeClient(Each each);
    // A text field of a record as a string, and a string into a zeroed field of width bytes (cut to fit).
    static std::string fieldText(const char* field, size_t width);
    static void copyField(char* output, size_t width, const std::string& text);

    void handleNothing(Event& event);
    void handleSetCapabilities(Event& event);
    void handleGetCapabilities(Event& event);
    void handleSetServerInformations(Event& event);
    void handleGetServerInformations(Event& event);
    void handleSetPinCodeConfig(Event& event);
    void handleGetPinCodeConfig(Event& event);
    void handleSetPinCode(Event& event);
    void handleGetPinCode(Event& event);
    void handleClientInformations(Event& event);
    void handleLoginFailed(Event& event);
    void handleLoggedIn(Event& event);
    void handleLoggedOut(Event& event);
    void handleByeBye(Event& event);
    void handleCommandChannel(Event& event);
    void handleClientClosed(Event& event);
    void handleOpenStream(Event& event);
    void handleDataChannel(Event& event);
    void handleSetStreamName(Event& event);
    void handleCloseStream(Event& event);
    void handleStartStream(Event& event);
    void handleStreamStarted(Event& event);
    void handleStopStream(Event& event);
    void handleStreamStopped(Event& event);
    void handlePauseStream(Event& event);
    void handleResumeStream(Event& event);
    void handleMuteStream(Event& event);
    void handleUnmuteStream(Event& event);
    void handleStreamReport(Event& event);
    void handleSetStreamLayoutPosition(Event& event);
    void handleSetStreamLayout(Event& event);
    void handleKickOutClient(Event& event);
    void handleForwardMessage(Event& event);
    void handleForwardServerMessage(Event& event);
    void handleModeratorLoginFailed(Event& event);
    void handleModeratorLoggedIn(Event& event);
    void handleModeratorLoggedOut(Event& event);
    void handleStreamInformation(Event& event);
    void handleStreamList(Event& event);
    void handleAddNativeClient(Event& event);
    void handleNotifyNativeClientLogOut(Event& event);
    void handleNativeClientLogOut(Event& event);
    void handleSendImage(Event& event);
    void handleModeratorRequest(Event& event);
    void handleModeratorBroadcast(Event& event);
    void handleAssignClientName(Event& event);
    void handleSetRemoteViewState(Event& event);
    void handleSetVCAvailable(Event& event);

    std::atomic<Listener*> mListener{nullptr};
    Delegate* mDelegate = nullptr;

    // Wrong log-in codes by peer address, shared by every client so that guessing over many connections is slowed
    // as much as over one. Declared before the client table, so it outlives every client.
    LogInThrottle mLogInThrottle;

    // Written by the event thread under mTableMutex; read there without it, elsewhere with it.
    mutable std::mutex mTableMutex;
    std::map<uint32_t, std::unique_ptr<ClientService>> mClients;
    std::map<uint32_t, StreamPointer> mStreams;
    std::atomic<uint32_t> mModeratorId{kNoId};

    // The event thread's own.
    std::map<uint32_t, NativeClient> mNativeClients;
    std::map<uint32_t, uint32_t> mPendingAttach;
    // Moderator clients admitted over the connection limit, until their moderator log-in succeeds.
    std::set<uint32_t> mProvisional;
    uint64_t mFeatures = 0;
    uint32_t mFlags = 0;
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    std::string mOption;
    std::string mHostName;
    std::string mMac;
    std::string mModel;
    std::string mVendor;
    int32_t mPinCodeType = kPinCodeTypeNone;
    int32_t mPinCodeLength = 0;
    uint8_t mPinCode[kPinCodeCapacity] = {};
    std::atomic<int32_t> mRemoteViewState{kInitialRemoteViewState};
    bool mVCFlags[3] = {};
    std::atomic<StreamService*> mCurrentType3{nullptr};
    StreamService* mCurrentType4 = nullptr;

    // Every event type's handler.
    static const EventTable<StreamServiceManager, Event, kEventCount> kEvents;
    EventLoop<Event, WorkerEventRelease<Event>> mLoop;

    std::mutex mReleaseMutex;
    std::deque<std::unique_ptr<ChannelService>> mReleasedChannels;
    std::deque<std::unique_ptr<ClientService>> mReleasedClients;
    std::deque<StreamPointer> mReleasedStreams;
    ConditionVariable mReleaseCondition;
    std::thread mReleaseThread;
    std::atomic<bool> mReleaseRunning{false};

private:
    // The listener operations of the client services and stream services the manager drives: only they call them.
    void onClientServiceClientInformationsUpdated(ClientService* client,
                                                  const UpdateClientInformationsParams* params) override;
    void onClientServiceLoginFailed(ClientService* client, int code) override;
    void onClientServiceLoggedIn(ClientService* client) override;
    void onClientServiceLoggedOut(ClientService* client) override;
    void onClientServiceForwardMessage(ClientService* client, const char* message) override;
    void onClientServiceStreamStarted(ClientService* client, uint32_t streamId) override;
    void onClientServiceStreamStopped(ClientService* client, uint32_t streamId) override;
    void onClientServiceStreamPaused(ClientService* client, uint32_t streamId) override;
    void onClientServiceStreamResumed(ClientService* client, uint32_t streamId) override;
    void onClientServiceStreamMuted(ClientService* client, uint32_t streamId) override;
    void onClientServiceStreamUnmuted(ClientService* client, uint32_t streamId) override;
    void onClientServiceClosed(ClientService* client, int code) override;
    void onClientServiceModeratorLoginFailed(ClientService* client, int code) override;
    void onClientServiceModeratorLoggedIn(ClientService* client) override;
    void onClientServiceModeratorLoggedOut(ClientService* client) override;
    void onClientServiceNativeClientLogOut(ClientService* client, uint32_t clientId) override;
    void onClientServiceReqSetRemoteView(ClientService* client, int value) override;
    void onClientServiceReqSwapStreamLayoutPosition(ClientService* client, uint32_t fromClientId, uint32_t fromStreamId,
                                                    uint32_t toClientId, uint32_t toStreamId) override;
    void onClientServiceReq2KickOut(ClientService* client, uint32_t clientId, int reason) override;
    void onClientServiceReq2StartStream(ClientService* client, uint32_t streamId, int position) override;
    void onClientServiceReq2StopStream(ClientService* client, uint32_t streamId) override;
    void onClientServiceReq2PauseStream(ClientService* client, uint32_t streamId) override;
    void onClientServiceReq2ResumeStream(ClientService* client, uint32_t streamId) override;
    void onClientServiceReq2MuteStream(ClientService* client, uint32_t clientId, uint32_t streamId) override;
    void onClientServiceReq2UnmuteStream(ClientService* client, uint32_t clientId, uint32_t streamId) override;
    void onClientServiceReq2SetStreamLayoutPosition(ClientService* client, uint32_t clientId, uint32_t streamId,
                                                    int position) override;
    void onClientServiceReq2KickOutAll(ClientService* client, int value) override;
    void onClientServiceReq2StopAll(ClientService* client) override;
    void onClientServiceReq2MuteAll(ClientService* client) override;
    void onClientServiceReq2UnmuteAll(ClientService* client) override;

    void onClientServiceHIDData(ClientService* client, uint64_t timestamp, const uint8_t* data, int length) override;
    void onClientServiceHIDMouseEvent(ClientService* client, const HIDMouseEvent* event) override;
    void onClientServiceHIDTouchEvent(ClientService* client, const HIDTouchEvent* event) override;
    void onClientServiceHIDEndData(ClientService* client) override;
    // Relays a sender's image to the moderator client, on the media channel's read loop.
    void onClientServiceImageData(ClientService* client, uint8_t flags, uint64_t timestamp, const uint8_t* data,
                                  int length) override;
    void onClientServiceImageEndData(ClientService* client) override;
    void onStreamServiceEvent(StreamService* stream, DataChannelService* channel, int code) override;
};

} // namespace PLX

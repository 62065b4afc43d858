#pragma once

#include "source/Utils/ObjectRecycler.h"
#include "source/session/Client.h"
#include "source/session/Device.h"
#include "source/session/DeviceManager.h"
#include "source/transport/StreamManager.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace PLX {

// The library's single entry object. The application core creates it once and keeps it for the life of the
// process; through it the core creates the device manager and the stream manager, registers its listener adapters,
// connects to a receiver by UID and passes the user's commands to the client session of that receiver. It numbers
// every client (UCID), keeps the tables that map UIDs, UCIDs and stream numbers, and hands finished clients to its
// recycler, which deletes them on its own thread.
//
// Locks: connect, the forwarded commands and the two stream-manager setters run under one process-wide API mutex,
// and the listener calls they make (onClientConnectionFailed, onClientError) run with it held, so a listener must
// not call them back. The client tables (UID to UCID, UCID to client) are changed under the table mutex only, and a
// client is handed to the recycler only after it left both, so nothing uses its pointer afterwards. The tables the
// core writes (devices, device lists, stream tables) are guarded by the same table mutex: the core takes it with
// lockTables() around every read or write of them; connect and sendImage read them under it. No listener and no
// waiting client call is ever made with the table mutex held.
class RG {
public:
    static constexpr uint32_t kNoUCID = 0xFFFFFFFF;
    static constexpr uint32_t kMaxUCID = 65535;
    // The most receivers the core may show as connected at once.
    static constexpr size_t kMaxConnectedDevices = 4;
    // The image type of the core's thumbnails.
    static constexpr int32_t kThumbnailImageType = 5;

    // Under the creation mutex: constructs and publishes the instance and sets the logger's level. 0.
    static int createInstance(unsigned int logLevel);
    // Under the creation mutex: deletes the instance (registered clients are recycled and deleted, the recycler is
    // closed, then the managers are deleted) and forgets it.
    static void destroyInstance();
    // The instance, or null; read without a lock.
    static RG* getInstance();

    RG();
    virtual ~RG();
    RG(const RG&) = delete;
    RG& operator=(const RG&) = delete;

    // The level of the process-wide logger (0 to 9). 0.
    virtual int setLogLevel(unsigned int level);
    // Deletes the device manager and the stream manager.
    virtual void releaseManagers();
    // Creates and opens the device manager (which starts discovery) with the listener; open's result.
    // eErrorCodeInvalid for a null listener, eErrorCodeBusy when a device manager exists.
    virtual int openDeviceManager(DeviceManager::Listener* listener);
    // The listener every client gets and the registry's own failure reports go to. eErrorCodeInvalid for null.
    virtual int setClientListener(Client::Listener* listener);
    // When both are set, the second call creates and opens the stream manager and returns open's result; else 0.
    // eErrorCodeInvalid for null; eErrorCodeBusy when the stream manager exists.
    virtual int setStreamManagerDelegate(StreamManager::Delegate* delegate);
    virtual int setStreamManagerListener(StreamManager::Listener* listener);
    // For the core's stop, once no client is left: deletes the stream manager and forgets the client listener and
    // the stream manager's delegate and listener, so that the next start registers its own.
    virtual void releaseListeners();

    // Creates, opens and registers a client for the UID; null when it cannot be opened or no UCID is free.
    virtual Client* openClient(const char* uid);
    // Takes the client out of both tables and hands it to the recycler; null is ignored.
    virtual void recycleClient(Client* client);
    // A new UCID recorded with the client; kNoUCID for null or when all are in use.
    virtual uint32_t regClient(Client* client);
    // The client of the UCID, taken out of the table; null when none.
    virtual Client* unregClient(uint32_t ucid);
    // Recycles the UID's client; nothing when the UID has none. The core calls it when a client reports a failed
    // connection or its disconnection.
    virtual void releaseClient(const char* uid);
    // The same for this very client: nothing when it is no longer registered (a late report of a client already
    // released never touches a newer client of the same receiver).
    virtual void releaseClient(Client* client);
    // Recycles every registered client; the core's stop calls it so that no session reports after its listeners
    // are gone.
    virtual void releaseAllClients();

    // The commands: results reach the core through the client listener. A UID without a client reports
    // onClientError (null, eErrorCodeNotExist); a command the client refuses recycles the client and reports
    // onClientError (client, code). The login code is never logged.
    virtual void connect(const char* uid);
    virtual void disconnect(const char* uid);
    virtual void logIn(const char* uid, const char* userName, const uint8_t* pinCode, int32_t length);
    virtual void logOut(const char* uid);
    virtual void startStream(const char* uid, int32_t position);
    virtual void stopStream(const char* uid);
    virtual void pauseStream(const char* uid);
    virtual void resumeStream(const char* uid, int32_t position);
    virtual void mute(const char* uid);
    virtual void unmute(const char* uid);
    virtual void fullScreen(const char* uid);
    virtual void autoLayout(const char* uid);

    // One still image for the client's stream (mClientStreamIds), without the API mutex: the send's result;
    // eErrorCodeNotExist when the client is not registered or has no stream. Waits for the client's worker, so
    // never from inside a client listener call.
    virtual int sendImage(Client* client, int32_t imageType, int32_t width, int32_t height, const uint8_t* data,
                          uint32_t size);
    // The UID's client, or null (reported as for a command). The pointer stays valid until the UID's client is
    // released; the core releases it only from that client's own listener calls.
    virtual Client* getClient(const char* uid);
    // A failed command: nothing for 0; otherwise the client leaves the tables, the core hears onClientError
    // (client, error) and the client is recycled. A client no longer registered is left alone.
    virtual void reportFailure(Client* client, int error, const char* operation, uint32_t streamId);

    // Read access to the client tables for the core.
    uint32_t findUCID(const char* uid);
    Client* findClient(uint32_t ucid);
    size_t clientCount();
    // Calls call(client) with the UCID's registered client under the table mutex, so the client cannot be recycled
    // meanwhile; the call may only set flags or queue requests. False when the UCID has no client.
    template <typename Call> bool withClient(uint32_t ucid, Call call) {
        std::lock_guard<std::mutex> lock(mTableMutex);
        const auto found = mClients.find(ucid);
        if (found == mClients.end()) {
            return false;
        }
        call(found->second);
        return true;
    }
    // A receiver known under a new UID: the old UID's entry of the UID table moves to the new UID and its client
    // takes the new UID. False when the old UID has no entry (or the new UID has one already).
    bool changeClientUID(const char* oldUid, const char* newUid);
    // The listener given to setClientListener, or null.
    Client::Listener* getClientListener() const { return mClientListener; }
    StreamManager* getStreamManager() const { return mStreamManager.get(); }

    // The table mutex, for the core's reads and writes of the tables below.
    std::unique_lock<std::mutex> lockTables() { return std::unique_lock<std::mutex>(mTableMutex); }

    // The core's tables (guarded by lockTables()).
    std::map<uint32_t, Stream*> mOpenedStreams;
    std::map<uint32_t, int32_t> mStreamTypes;
    std::map<uint32_t, uint32_t> mStreamUCIDs;
    std::map<uint32_t, uint32_t> mClientStreamIds;
    // The device records belong to the core.
    std::map<std::string, Device*> mDevices;
    std::deque<Device*> mConnectedDevices;
    std::deque<Device*> mBookmarkedDevices;
    std::deque<Device*> mOtherDevices;
    // Opened and closed by the core.
    ObjectRecycler<Client> mRecycler;
    // The core may delete it (reset) when it releases its device bridge.
    std::unique_ptr<DeviceManager> mDeviceManager;

    // The numeric and the text parts of a receiver's reports, as the device manager keeps them.
    static DeviceCapabilities toDeviceCapabilities(const ServerSetCapabilitiesParams& capabilities);
    static DeviceServerInformations toDeviceServerInformations(const UpdateServerInformationsParams& informations);

private:
    // A client command: looks the client up and calls the operation under the table mutex (the client only queues
    // it); a refusal takes the client out of the tables there and is reported and recycled outside.
    template <typename Call> void forward(const char* uid, const char* operation, const char* signature, Call call);
    // forward for a command on the client's stream 0, logged as "PLX::Client::<method>()".
    void forwardOnFirstStream(const char* uid, const char* operation, const char* signature, const char* method,
                              int (Client::*call)(uint32_t));
    Client* lookupLocked(const char* uid, const char* signature, bool* missing);
    uint32_t regClientLocked(Client* client);
    // Registers the client under the UID (refused when the UID has a client); the UCID or kNoUCID.
    uint32_t registerLocked(Client* client, const char* uid);
    // Takes the client out of both tables; false when it was not registered.
    bool takeOutLocked(Client* client);
    // takeOutLocked under the table mutex.
    bool takeOut(Client* client);
    // Empties both tables; the clients they held.
    std::vector<Client*> takeAllClients();
    // Opens the client with the listener and the stream manager; false when it refuses.
    bool openWithListeners(Client* client);
    // Logs "<operation> FAILED." and reports and recycles a refused client already taken out of the tables.
    void dropRefused(Client* client, int error, const char* operation, uint32_t streamId);
    Client* createClient();
    // Reports, logs and recycles a client already taken out of the tables.
    void recycleTakenOut(Client* client);
    int openStreamManager();

    uint32_t mNextUCID = 1;
    std::map<uint32_t, Client*> mClients;
    std::map<std::string, uint32_t> mUCIDs;
    std::mutex mTableMutex;
    std::unique_ptr<StreamManager> mStreamManager;
    Client::Listener* mClientListener = nullptr;
    StreamManager::Delegate* mStreamManagerDelegate = nullptr;
    StreamManager::Listener* mStreamManagerListener = nullptr;
};

} // namespace PLX

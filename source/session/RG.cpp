#include "source/session/RG.h"

#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"

#include <cstdio>
#include <vector>

namespace PLX {

namespace {

RG* gInstance = nullptr;
std::mutex gCreationMutex;
// Serialises connect, the forwarded commands and the stream-manager setters.
std::mutex gApiMutex;

constexpr const char* kConnectSignature = "virtual void PLX::RG::connect(const char *)";
constexpr const char* kGetClientSignature = "virtual PLX::Client *PLX::RG::getClient(const char *)";

const char* textOf(const char* text) {
    return text != nullptr ? text : "";
}

} // namespace

int RG::createInstance(unsigned int logLevel) {
    std::lock_guard<std::mutex> lock(gCreationMutex);
    if (gInstance != nullptr) {
        return eErrorCodeSuccess;
    }
    gInstance = new RG();
    const int result = gInstance->setLogLevel(logLevel);
    if (result != eErrorCodeSuccess) {
        delete gInstance;
        gInstance = nullptr;
    }
    return result;
}

void RG::destroyInstance() {
    std::lock_guard<std::mutex> lock(gCreationMutex);
    delete gInstance;
    gInstance = nullptr;
}

RG* RG::getInstance() {
    return gInstance;
}

RG::RG() = default;

// The clients use the stream manager until they are deleted, so they go first.
RG::~RG() {
    for (Client* client : takeAllClients()) {
        mRecycler.recycle(client);
    }
    mRecycler.close();
    releaseManagers();
}

std::vector<Client*> RG::takeAllClients() {
    std::vector<Client*> clients;
    std::lock_guard<std::mutex> lock(mTableMutex);
    for (const auto& [ucid, client] : mClients) {
        clients.push_back(client);
    }
    mClients.clear();
    mUCIDs.clear();
    return clients;
}

int RG::setLogLevel(unsigned int level) {
    logger().setLogLevel(static_cast<int>(level));
    return eErrorCodeSuccess;
}

void RG::releaseManagers() {
    mDeviceManager.reset();
    mStreamManager.reset();
}

int RG::openDeviceManager(DeviceManager::Listener* listener) {
    if (listener == nullptr) {
        return eErrorCodeInvalid;
    }
    if (mDeviceManager) {
        return eErrorCodeBusy;
    }
    mDeviceManager = std::make_unique<DeviceManager>();
    return mDeviceManager->open(listener);
}

int RG::setClientListener(Client::Listener* listener) {
    if (listener == nullptr) {
        return eErrorCodeInvalid;
    }
    mClientListener = listener;
    return eErrorCodeSuccess;
}

int RG::setStreamManagerDelegate(StreamManager::Delegate* delegate) {
    std::lock_guard<std::mutex> api(gApiMutex);
    if (delegate == nullptr) {
        return eErrorCodeInvalid;
    }
    if (mStreamManager) {
        return eErrorCodeBusy;
    }
    mStreamManagerDelegate = delegate;
    return mStreamManagerListener != nullptr ? openStreamManager() : eErrorCodeSuccess;
}

int RG::setStreamManagerListener(StreamManager::Listener* listener) {
    std::lock_guard<std::mutex> api(gApiMutex);
    if (listener == nullptr) {
        return eErrorCodeInvalid;
    }
    if (mStreamManager) {
        return eErrorCodeBusy;
    }
    mStreamManagerListener = listener;
    return mStreamManagerDelegate != nullptr ? openStreamManager() : eErrorCodeSuccess;
}

void RG::releaseListeners() {
    std::lock_guard<std::mutex> api(gApiMutex);
    mStreamManager.reset();
    mClientListener = nullptr;
    mStreamManagerDelegate = nullptr;
    mStreamManagerListener = nullptr;
}

int RG::openStreamManager() {
    mStreamManager = std::make_unique<StreamManager>();
    return mStreamManager->open(mStreamManagerListener, mStreamManagerDelegate);
}

bool RG::openWithListeners(Client* client) {
    logger().logApi("PLX::Client::open() %p", static_cast<void*>(client));
    return client->open(mClientListener, mStreamManager.get()) == eErrorCodeSuccess;
}

Client* RG::createClient() {
    auto client = std::make_unique<Client>();
    return openWithListeners(client.get()) ? client.release() : nullptr;
}

// Registered before it opens: its thread starts with its UCID and UID already set, so it never reads them while they
// are written.
Client* RG::openClient(const char* uid) {
    auto client = std::make_unique<Client>();
    uint32_t ucid = kNoUCID;
    {
        std::lock_guard<std::mutex> lock(mTableMutex);
        ucid = registerLocked(client.get(), uid);
    }
    if (ucid == kNoUCID) {
        return nullptr;
    }
    if (!openWithListeners(client.get())) {
        takeOut(client.get());
        return nullptr;
    }
    return client.release();
}

uint32_t RG::registerLocked(Client* client, const char* uid) {
    if (mUCIDs.count(textOf(uid)) != 0) {
        return kNoUCID;
    }
    const uint32_t ucid = regClientLocked(client);
    if (ucid != kNoUCID) {
        client->setUCID(ucid);
        client->setUID(uid);
        mUCIDs[textOf(uid)] = ucid;
        logger().log(Logger::kLevelInfo, "CLIENT: %p UCID=%u UID=%s", static_cast<void*>(client), ucid, textOf(uid));
    }
    return ucid;
}

uint32_t RG::regClient(Client* client) {
    std::lock_guard<std::mutex> lock(mTableMutex);
    return regClientLocked(client);
}

uint32_t RG::regClientLocked(Client* client) {
    if (client == nullptr) {
        return kNoUCID;
    }
    const uint32_t start = mNextUCID;
    uint32_t candidate = start;
    while (true) {
        mNextUCID = candidate >= kMaxUCID ? 1 : candidate + 1;
        if (mClients.count(candidate) == 0) {
            mClients[candidate] = client;
            logger().log(Logger::kLevelInfo, "REG CLIENT: %p %s %u", static_cast<void*>(client), client->getUID(),
                         candidate);
            return candidate;
        }
        if (mNextUCID == start) {
            return kNoUCID;
        }
        candidate = mNextUCID;
    }
}

Client* RG::unregClient(uint32_t ucid) {
    std::lock_guard<std::mutex> lock(mTableMutex);
    const auto found = mClients.find(ucid);
    if (found == mClients.end()) {
        return nullptr;
    }
    Client* client = found->second;
    mClients.erase(found);
    logger().log(Logger::kLevelInfo, "UNREG CLIENT: %p %s %u", static_cast<void*>(client), client->getUID(), ucid);
    return client;
}

bool RG::takeOutLocked(Client* client) {
    for (auto it = mClients.begin(); it != mClients.end(); ++it) {
        if (it->second != client) {
            continue;
        }
        const uint32_t ucid = it->first;
        mClients.erase(it);
        for (auto entry = mUCIDs.begin(); entry != mUCIDs.end(); ++entry) {
            if (entry->second == ucid) {
                mUCIDs.erase(entry);
                break;
            }
        }
        return true;
    }
    return false;
}

bool RG::takeOut(Client* client) {
    std::lock_guard<std::mutex> lock(mTableMutex);
    return takeOutLocked(client);
}

void RG::recycleTakenOut(Client* client) {
    logger().logApi("PLX::ObjectRecycler<PLX::Client>::recycle() %p UCID=%u UID=%s", static_cast<void*>(client),
                    client->getUCID(), client->getUID());
    mRecycler.recycle(client);
}

void RG::recycleClient(Client* client) {
    if (client == nullptr) {
        return;
    }
    if (takeOut(client)) {
        logger().log(Logger::kLevelInfo, "UNREG CLIENT: %p %s %u", static_cast<void*>(client), client->getUID(),
                     client->getUCID());
    }
    recycleTakenOut(client);
}

void RG::releaseClient(const char* uid) {
    Client* client = nullptr;
    {
        std::lock_guard<std::mutex> lock(mTableMutex);
        const auto found = mUCIDs.find(textOf(uid));
        if (found == mUCIDs.end()) {
            return;
        }
        const uint32_t ucid = found->second;
        mUCIDs.erase(found);
        const auto registered = mClients.find(ucid);
        if (registered != mClients.end()) {
            client = registered->second;
            mClients.erase(registered);
        }
    }
    std::printf("將Client物件釋放！！\n");
    std::fflush(stdout);
    if (client != nullptr) {
        recycleTakenOut(client);
    }
}

void RG::releaseClient(Client* client) {
    if (client != nullptr && takeOut(client)) {
        recycleTakenOut(client);
    }
}

void RG::releaseAllClients() {
    for (Client* client : takeAllClients()) {
        recycleTakenOut(client);
    }
}

Client* RG::lookupLocked(const char* uid, const char* signature, bool* missing) {
    const auto found = mUCIDs.find(textOf(uid));
    if (found == mUCIDs.end()) {
        logger().log(Logger::kLevelError, "L%d:%s: CLIENT (UID=%s) IS NOT EXIST.", __LINE__, signature, textOf(uid));
        *missing = true;
        return nullptr;
    }
    const auto registered = mClients.find(found->second);
    if (registered == mClients.end()) {
        logger().log(Logger::kLevelError, "L%d:%s: CLIENT (UID=%s, UCID=%u) IS NOT EXIST.", __LINE__, signature,
                     textOf(uid), found->second);
        *missing = true;
        return nullptr;
    }
    return registered->second;
}

Client* RG::getClient(const char* uid) {
    bool missing = false;
    Client* client = nullptr;
    {
        std::lock_guard<std::mutex> lock(mTableMutex);
        client = lookupLocked(uid, kGetClientSignature, &missing);
    }
    if (missing && mClientListener != nullptr) {
        mClientListener->onClientError(nullptr, eErrorCodeNotExist);
    }
    return client;
}

uint32_t RG::findUCID(const char* uid) {
    std::lock_guard<std::mutex> lock(mTableMutex);
    const auto found = mUCIDs.find(textOf(uid));
    return found != mUCIDs.end() ? found->second : kNoUCID;
}

Client* RG::findClient(uint32_t ucid) {
    std::lock_guard<std::mutex> lock(mTableMutex);
    const auto found = mClients.find(ucid);
    return found != mClients.end() ? found->second : nullptr;
}

bool RG::changeClientUID(const char* oldUid, const char* newUid) {
    std::lock_guard<std::mutex> lock(mTableMutex);
    const auto found = mUCIDs.find(textOf(oldUid));
    if (found == mUCIDs.end() || mUCIDs.count(textOf(newUid)) != 0) {
        return false;
    }
    const uint32_t ucid = found->second;
    mUCIDs.erase(found);
    mUCIDs[textOf(newUid)] = ucid;
    const auto registered = mClients.find(ucid);
    if (registered != mClients.end()) {
        registered->second->setUID(newUid);
    }
    return true;
}

size_t RG::clientCount() {
    std::lock_guard<std::mutex> lock(mTableMutex);
    return mClients.size();
}

void RG::reportFailure(Client* client, int error, const char* operation, uint32_t streamId) {
    if (error == eErrorCodeSuccess || client == nullptr) {
        return;
    }
    if (takeOut(client)) {
        dropRefused(client, error, textOf(operation), streamId);
    }
}

void RG::dropRefused(Client* client, int error, const char* operation, uint32_t streamId) {
    logger().log(Logger::kLevelError, "%s FAILED. UID=%s, UCID=%u, SID=%u, ERR=%d", operation, client->getUID(),
                 client->getUCID(), streamId, error);
    if (mClientListener != nullptr) {
        mClientListener->onClientError(client, error);
    }
    recycleTakenOut(client);
}

template <typename Call> void RG::forward(const char* uid, const char* operation, const char* signature, Call call) {
    std::lock_guard<std::mutex> api(gApiMutex);
    bool missing = false;
    Client* refused = nullptr;
    int error = eErrorCodeSuccess;
    {
        std::lock_guard<std::mutex> lock(mTableMutex);
        Client* client = lookupLocked(uid, signature, &missing);
        if (client != nullptr) {
            error = call(client);
            if (error != eErrorCodeSuccess && takeOutLocked(client)) {
                refused = client;
            }
        }
    }
    if (missing) {
        if (mClientListener != nullptr) {
            mClientListener->onClientError(nullptr, eErrorCodeNotExist);
        }
        return;
    }
    if (refused != nullptr) {
        dropRefused(refused, error, operation, 0);
    }
}

void RG::connect(const char* uid) {
    std::lock_guard<std::mutex> api(gApiMutex);
    int refusal = eErrorCodeSuccess;
    std::string ip;
    uint16_t port = 0;
    {
        std::lock_guard<std::mutex> lock(mTableMutex);
        if (mUCIDs.count(textOf(uid)) != 0) {
            logger().log(Logger::kLevelError, "DEICE %s ALREADY CONNECTED.", textOf(uid));
            refusal = eErrorCodeBusy;
        } else if (mConnectedDevices.size() >= kMaxConnectedDevices) {
            logger().log(Logger::kLevelError, "ONE TO MANY MAXIMUM ERROR.");
            refusal = eErrorCodeIsFull;
        } else {
            const auto device = mDevices.find(textOf(uid));
            if (device == mDevices.end() || device->second == nullptr) {
                logger().log(Logger::kLevelError, "L%d:%s: DEVICE (UID=%s) IS NOT EXIST.", __LINE__, kConnectSignature,
                             textOf(uid));
                refusal = eErrorCodeNotExist;
            } else {
                ip = device->second->info.ip;
                port = device->second->info.port;
            }
        }
    }
    Client* client = refusal == eErrorCodeSuccess ? createClient() : nullptr;
    uint32_t ucid = kNoUCID;
    int result = eErrorCodeSuccess;
    bool refused = false;
    if (client != nullptr) {
        // Registered and asked to connect in one step, so that no release of the UID comes between.
        std::lock_guard<std::mutex> lock(mTableMutex);
        ucid = registerLocked(client, uid);
        if (ucid != kNoUCID) {
            logger().logApi("PLX::Client::connect() %s %s:%u", textOf(uid), ip.c_str(), port);
            result = client->connect(ip.c_str(), port);
            refused = result != eErrorCodeSuccess && takeOutLocked(client);
        }
    }
    if (refusal == eErrorCodeSuccess && ucid == kNoUCID) {
        logger().log(Logger::kLevelError, "L%d:%s: CLIENT (%s) CANNOT BE OPENED FOR %s:%u. (%d)", __LINE__,
                     kConnectSignature, textOf(uid), ip.c_str(), port, static_cast<int>(eErrorCodeNoMem));
        delete client;
        refusal = eErrorCodeNoMem;
    }
    if (refusal != eErrorCodeSuccess) {
        if (mClientListener != nullptr) {
            mClientListener->onClientConnectionFailed(nullptr, refusal);
        }
        return;
    }
    if (!refused) {
        return;
    }
    logger().log(Logger::kLevelError, "CONNECT TO %s:%u FAILED. UID=%s, UCID=%u, ERR=%d", ip.c_str(), port, textOf(uid),
                 client->getUCID(), result);
    logger().log(Logger::kLevelError, "L%d:%s: CLIENT (%s, %u) CONNECT TO %s:%u FAILED. (%d)", __LINE__,
                 kConnectSignature, textOf(uid), client->getUCID(), ip.c_str(), port, result);
    if (mClientListener != nullptr) {
        mClientListener->onClientConnectionFailed(client, result);
        mClientListener->onClientError(client, result);
    }
    recycleTakenOut(client);
}

void RG::disconnect(const char* uid) {
    forward(uid, "DISCONNECT", "virtual void PLX::RG::disconnect(const char *)", [&](Client* client) {
        logger().logApi("PLX::Client::disconnect() %s", textOf(uid));
        return client->disconnect();
    });
}

void RG::logIn(const char* uid, const char* userName, const uint8_t* pinCode, int32_t length) {
    forward(uid, "LOG IN", "virtual void PLX::RG::logIn(const char *, const char *, const uint8_t *, int32_t)",
            [&](Client* client) {
                logger().logApi("PLX::Client::logIn() %s %s", textOf(uid), textOf(userName));
                if (pinCode == nullptr || length <= 0) {
                    return client->logIn(userName, nullptr, 0);
                }
                return client->logIn(userName, pinCode, length);
            });
}

void RG::logOut(const char* uid) {
    forward(uid, "LOG OUT", "virtual void PLX::RG::logOut(const char *)", [&](Client* client) {
        logger().logApi("PLX::Client::logOut() %s", textOf(uid));
        return client->logOut();
    });
}

void RG::startStream(const char* uid, int32_t position) {
    forward(uid, "PLAY", "virtual void PLX::RG::startStream(const char *, int32_t)", [&](Client* client) {
        logger().logApi("PLX::Client::startStream() %s %u %d", textOf(uid), 0u, 1);
        return client->startStream(0, position);
    });
}

void RG::stopStream(const char* uid) {
    forwardOnFirstStream(uid, "STOP", "virtual void PLX::RG::stopStream(const char *)", "stopStream",
                         &Client::stopStream);
}

void RG::pauseStream(const char* uid) {
    forwardOnFirstStream(uid, "PAUSE", "virtual void PLX::RG::pauseStream(const char *)", "pauseStream",
                         &Client::pauseStream);
}

void RG::resumeStream(const char* uid, int32_t position) {
    forward(uid, "RESUME", "virtual void PLX::RG::resumeStream(const char *, int32_t)", [&](Client* client) {
        logger().logApi("PLX::Client::resumeStream() %s %u", textOf(uid), 0u);
        return client->resumeStream(0, position);
    });
}

void RG::mute(const char* uid) {
    forwardOnFirstStream(uid, "MUTE", "virtual void PLX::RG::mute(const char *)", "mute", &Client::mute);
}

void RG::unmute(const char* uid) {
    forwardOnFirstStream(uid, "UNMUTE", "virtual void PLX::RG::unmute(const char *)", "unmute", &Client::unmute);
}

void RG::fullScreen(const char* uid) {
    forwardOnFirstStream(uid, "FULL SCREEN", "virtual void PLX::RG::fullScreen(const char *)", "fullScreen",
                         &Client::fullScreen);
}

void RG::autoLayout(const char* uid) {
    forwardOnFirstStream(uid, "AUTO LAYOUT", "virtual void PLX::RG::autoLayout(const char *)", "autoLayout",
                         &Client::autoLayout);
}

void RG::forwardOnFirstStream(const char* uid, const char* operation, const char* signature, const char* method,
                              int (Client::*call)(uint32_t)) {
    forward(uid, operation, signature, [&](Client* client) {
        logger().logApi("PLX::Client::%s() %s %u", method, textOf(uid), 0u);
        return (client->*call)(0);
    });
}

int RG::sendImage(Client* client, int32_t imageType, int32_t width, int32_t height, const uint8_t* data,
                  uint32_t size) {
    uint32_t streamId = 0;
    {
        // The pointer is only compared until the client is known to be registered; the use count then keeps its
        // deletion waiting until the send has returned.
        std::lock_guard<std::mutex> lock(mTableMutex);
        uint32_t ucid = kNoUCID;
        for (const auto& [candidate, registered] : mClients) {
            if (registered == client) {
                ucid = candidate;
                break;
            }
        }
        const auto found = ucid != kNoUCID ? mClientStreamIds.find(ucid) : mClientStreamIds.end();
        if (found == mClientStreamIds.end()) {
            return eErrorCodeNotExist;
        }
        streamId = found->second;
        client->beginUse();
    }
    const int result = client->sendImage(streamId, imageType, width, height, data, size);
    client->endUse();
    return result;
}

DeviceCapabilities RG::toDeviceCapabilities(const ServerSetCapabilitiesParams& capabilities) {
    DeviceCapabilities device;
    device.features = capabilities.features;
    device.flags = capabilities.flags;
    device.version = capabilities.version;
    device.width = capabilities.width;
    device.height = capabilities.height;
    device.nonce = capabilities.nonce;
    device.timestamp = capabilities.timestamp;
    return device;
}

DeviceServerInformations RG::toDeviceServerInformations(const UpdateServerInformationsParams& informations) {
    DeviceServerInformations device;
    device.hostName = informations.hostname;
    device.mac = informations.mac;
    device.model = informations.model;
    device.vendor = informations.vendor;
    return device;
}

} // namespace PLX

#include "source/server/TCPServer.h"

#include "source/Utils/Clock.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"
#include "source/Utils/Socket.h"
#include "source/server/AudioChannelService.h"
#include "source/server/CommandChannelService.h"
#include "source/server/DataChannelService.h"
#include "source/server/HIDChannelService.h"
#include "source/server/MediaChannelService.h"
#include "source/server/VideoChannelService.h"
#include "source/transport/TlsContext.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <system_error>

namespace PLX {

namespace {

const void* self(const void* object) {
    return object;
}

// The log lines of one channel creator, by channel type.
struct ChannelKind {
    const char* creating;
    const char* succeeded;
    const char* failed;
};

constexpr ChannelKind kKinds[] = {
    {"TCPServer %p: #%u - CREATING A COMMAND CHANNEL...", "TCPServer %p: #%u - CREATE A COMMAND CHANNEL SUCCEEDED.",
     "TCPServer %p: #%u - CREATE A COMMAND CHANNEL FAILED. (%d)"},
    {"TCPServer %p: #%u - CREATING A DATA CHANNEL...", "TCPServer %p: #%u - CREATE A DATA CHANNEL SUCCEEDED.",
     "TCPServer %p: #%u - CREATE A DATA CHANNEL FAILED. (%d)"},
    {"TCPServer %p: #%u - CREATING A VIDEO CHANNEL...", "TCPServer %p: #%u - CREATE A VIDEO CHANNEL SUCCEEDED.",
     "TCPServer %p: #%u - CREATE A VIDEO CHANNEL FAILED. (%d)"},
    {"TCPServer %p: #%u - CREATING A AUDIO CHANNEL...", "TCPServer %p: #%u - CREATE A AUDIO CHANNEL SUCCEEDED.",
     "TCPServer %p: #%u - CREATE A AUDIO CHANNEL FAILED. (%d)"},
    {"TCPServer %p: #%u - CREATING A HID CHANNEL...", "TCPServer %p: #%u - CREATE A HID CHANNEL SUCCEEDED.",
     "TCPServer %p: #%u - CREATE A HID CHANNEL FAILED. (%d)"},
    {nullptr, nullptr, nullptr},
    {"TCPServer %p: #%u - creating a media channel...", "TCPServer %p: #%u - create a media channel succeeded.",
     "TCPServer %p: #%u - create a media channel failed. (%d)"},
};

// The name a server's TLS log lines go under.
std::string tlsOwner(const void* server) {
    char owner[kTlsOwnerTextSize];
    std::snprintf(owner, sizeof(owner), "TCPServer %p", server);
    return owner;
}

} // namespace

TCPServer::TCPServer(uint16_t port) : mPort(port), mStartupDraw(std::random_device{}()) {}

TCPServer::~TCPServer() {
    close();
    logger().log(Logger::kLevelInfo, "TCPServer %p: RELEASED.", self(this));
}

void TCPServer::onTCPClientServiceAcquireHandshakeExtensionData(TCPClientService* service, const HandshakeRequest&,
                                                                uint8_t*, int*) {
    // The receiver sends no extension data of its own.
    logger().log(Logger::kLevelInfo, "TCPServer %p: #%u - ACQUIRE HANDSHAKE EXTENSION DATA.", self(this),
                 service->getId());
}

void TCPServer::onTCPClientServiceHandshakeSucceeded(TCPClientService* service, const HandshakeRequest& request) {
    logger().log(Logger::kLevelInfo, "TCPServer %p: #%u - HANDSHAKE SUCCEEDED.", self(this), service->getId());
    auto event = std::make_unique<Event>();
    event->type = eEventHandshakeSucceeded;
    event->request = request;
    event->service = service;
    event->connectionId = service->getId();
    if (request.code == kChannelTypeCodeCommand) {
        // Called on the connection's own handshake thread: the TLS accept waits on the peer, so it runs here and
        // only the opened channel goes to the event thread.
        event->type = eEventChannelOpened;
        event->channel = openCommandChannel(request.id1, request.id2, service);
        if (!event->channel) {
            return;
        }
    }
    // When the event thread has stopped, the event and any channel in it are destroyed here, which recycles the
    // connection.
    postEvent(std::move(event));
}

void TCPServer::onTCPClientServiceHandshakeFailed(TCPClientService* service, int error) {
    logger().log(Logger::kLevelError, "TCPServer %p: #%u - HANDSHAKE FAILED. (%d)", self(this), service->getId(),
                 error);
    auto event = std::make_unique<Event>();
    event->type = eEventHandshakeFailed;
    event->connectionId = service->getId();
    postEvent(std::move(event));
}

int TCPServer::createSSLContext(const char* caPem, const char* certificatePem, const char* privateKeyPem,
                                const char* privateKeyPassword, const char* dhPem) {
    SSL_CTX* context = nullptr;
    const int result = createTlsContext(TlsRole::eServer, tlsOwner(this).c_str(), caPem, certificatePem, privateKeyPem,
                                        privateKeyPassword, dhPem, true, &context);
    if (result != eErrorCodeSuccess) {
        return result;
    }
    releaseSSLContext();
    mContext = context;
    return eErrorCodeSuccess;
}

void TCPServer::releaseSSLContext() {
    SSL_CTX_free(mContext);
    mContext = nullptr;
}

int TCPServer::open(const char* address, Listener* listener) {
    if (listener == nullptr) {
        return eErrorCodeInvalid;
    }
    if (mListener.load() != nullptr) {
        return eErrorCodeBusy;
    }
    mListener = listener;
    mSocket = std::make_unique<Socket>();
    int result = mSocket->open(AF_INET, SOCK_STREAM, 0);
    if (result == eErrorCodeSuccess) {
        result = mSocket->setNoSigPipe(true);
    }
    if (result == eErrorCodeSuccess) {
        result = mSocket->setReuseAddress(true);
    }
    if (result == eErrorCodeSuccess) {
        result = mSocket->bind(address, mPort);
    }
    if (result == eErrorCodeSuccess) {
        result = mSocket->listen(kListenBacklog);
    }
    if (result == eErrorCodeSuccess) {
        result = start();
    }
    if (result == eErrorCodeSuccess) {
        try {
            mRecycling = true;
            mRecyclerThread = std::thread(&TCPServer::runRecycler, this);
            mAccepting = true;
            mAcceptThread = std::thread(&TCPServer::runAccept, this);
        } catch (const std::system_error&) {
            result = eErrorCodeNoMem;
        }
    }
    if (result != eErrorCodeSuccess) {
        logger().log(Logger::kLevelError, "TCPServer %p: OPEN FAILED. (%d)", self(this), result);
        close();
        return result;
    }
    logger().log(Logger::kLevelInfo, "TCPServer %p: OPENED.", self(this));
    return eErrorCodeSuccess;
}

uint16_t TCPServer::getPort() const {
    return mSocket ? mSocket->getPort() : mPort;
}

void TCPServer::preClose() {
    mAccepting = false;
    logger().log(Logger::kLevelInfo, "TCPServer %p: PRE-CLOSED.", self(this));
}

void TCPServer::close() {
    mAccepting = false;
    if (mSocket) {
        // Wakes the accept loop's wait; the descriptor stays until the loop has ended.
        mSocket->shutdown();
    }
    if (mAcceptThread.joinable()) {
        mAcceptThread.join();
    }
    mRecycling = false;
    mRecycleCondition.signal();
    if (mRecyclerThread.joinable()) {
        mRecyclerThread.join();
    }
    stop();
    mSocket.reset();
    std::deque<std::unique_ptr<TCPClientService>> recycled;
    {
        std::lock_guard<std::mutex> lock(mRecycleMutex);
        recycled.swap(mRecycleQueue);
    }
    std::map<uint32_t, std::unique_ptr<TCPClientService>> remaining;
    {
        std::lock_guard<std::mutex> lock(mTableMutex);
        remaining.swap(mClientServices);
    }
    // Destroyed outside the locks: each joins its handshake thread, which may still be reporting to this server.
    recycled.clear();
    remaining.clear();
    releaseSSLContext();
    mListener = nullptr;
    logger().log(Logger::kLevelInfo, "TCPServer %p: CLOSED.", self(this));
}

void TCPServer::recycleClientService(uint32_t id) {
    std::unique_ptr<TCPClientService> service = removeClientService(id);
    if (!service) {
        return;
    }
    service->preStop();
    {
        std::lock_guard<std::mutex> lock(mRecycleMutex);
        mRecycleQueue.push_back(std::move(service));
    }
    mRecycleCondition.signal();
}

void TCPServer::runAccept() {
    logger().log(Logger::kLevelInfo, "TCPServer %p: RUNLOOP BEGIN.", self(this));
    int backoffMs = 0;
    while (mAccepting.load()) {
        const int waited = mSocket->waitReadable(kAcceptWaitMs);
        if (waited == eErrorCodeTimeout || !mAccepting.load()) {
            continue;
        }
        if (waited != eErrorCodeSuccess) {
            if (Listener* listener = mListener.load()) {
                listener->onTCPServerError(this, waited);
            }
            preClose();
            break;
        }
        int error = 0;
        std::unique_ptr<Socket> accepted = mSocket->accept(&error);
        if (!accepted) {
            if (error == eErrorCodeNoResources) {
                if (backoffMs == 0) {
                    logger().log(Logger::kLevelWarning, "TCPServer %p: NO DESCRIPTOR LEFT, ACCEPTING PAUSES.",
                                 self(this));
                }
                backoffMs = std::clamp(backoffMs * 2, kAcceptBackoffFirstMs, kAcceptBackoffLastMs);
                pauseAccepting(backoffMs);
            }
            continue;
        }
        if (backoffMs != 0) {
            logger().log(Logger::kLevelInfo, "TCPServer %p: ACCEPTING AGAIN.", self(this));
            backoffMs = 0;
        }
        char address[Socket::kAddressTextSize] = "";
        accepted->getPeerAddress(address, sizeof(address), nullptr);
        if (!admitStartup(address)) {
            accepted->close();
            continue;
        }
        auto service = std::make_unique<TCPClientService>();
        TCPClientService* pending = service.get();
        const int id = addClientService(std::move(service));
        if (id == kNoConnection) {
            accepted->close();
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(mTableMutex);
            mStartups[static_cast<uint32_t>(id)] = address;
            ++mStartupsByAddress[address];
        }
        if (pending->preOpen(this, static_cast<uint32_t>(id), std::move(accepted)) != eErrorCodeSuccess) {
            // Destroying it closes whatever socket it took.
            removeClientService(static_cast<uint32_t>(id));
        }
    }
    logger().log(Logger::kLevelInfo, "TCPServer %p: RUNLOOP END.", self(this));
}

bool TCPServer::pauseAccepting(int milliseconds) {
    // In short slices, so that close is not held up by a pause.
    constexpr int kSliceMs = 50;
    for (int waited = 0; waited < milliseconds && mAccepting.load(); waited += kSliceMs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kSliceMs));
    }
    return mAccepting.load();
}

bool TCPServer::admitStartup(const std::string& address) {
    int total = 0;
    int fromAddress = 0;
    {
        std::lock_guard<std::mutex> lock(mTableMutex);
        total = static_cast<int>(mStartups.size());
        const auto found = mStartupsByAddress.find(address);
        fromAddress = found != mStartupsByAddress.end() ? found->second : 0;
    }
    bool admitted = fromAddress < kStartupsPerAddress && total < kStartupsFull;
    if (admitted && total >= kStartupsBegin) {
        const int chance =
            kStartupsRate + (100 - kStartupsRate) * (total - kStartupsBegin) / (kStartupsFull - kStartupsBegin);
        admitted = static_cast<int>(mStartupDraw() % 100) >= chance;
    }
    if (!admitted) {
        logger().log(Logger::kLevelWarning, "TCPServer %p: CONNECTION FROM %s DROPPED. (%d STARTING, %d FROM IT)",
                     self(this), address.c_str(), total, fromAddress);
    }
    return admitted;
}

void TCPServer::endStartup(uint32_t id) {
    std::lock_guard<std::mutex> lock(mTableMutex);
    const auto found = mStartups.find(id);
    if (found == mStartups.end()) {
        return;
    }
    const auto count = mStartupsByAddress.find(found->second);
    if (count != mStartupsByAddress.end() && --count->second <= 0) {
        mStartupsByAddress.erase(count);
    }
    mStartups.erase(found);
}

void TCPServer::runRecycler() {
    while (mRecycling.load()) {
        mRecycleCondition.waitFor(kEventWaitMs);
        for (;;) {
            std::unique_ptr<TCPClientService> service;
            {
                std::lock_guard<std::mutex> lock(mRecycleMutex);
                if (mRecycleQueue.empty()) {
                    break;
                }
                service = std::move(mRecycleQueue.front());
                mRecycleQueue.pop_front();
            }
            const uint32_t id = service->getId();
            service.reset();
            logger().log(Logger::kLevelInfo, "TCPServer %p: TCPClientService #%u RECYCLED.", self(this), id);
        }
    }
}

SSL* TCPServer::createSSL() {
    return createTlsSession(mContext, tlsOwner(this).c_str());
}

int TCPServer::addClientService(std::unique_ptr<TCPClientService> service) {
    std::lock_guard<std::mutex> lock(mTableMutex);
    const uint32_t first = mNextConnectionId;
    for (;;) {
        const uint32_t candidate = mNextConnectionId;
        mNextConnectionId = candidate >= kMaxConnectionId ? 1 : candidate + 1;
        if (mClientServices.count(candidate) == 0) {
            mClientServices[candidate] = std::move(service);
            logger().log(Logger::kLevelInfo, "TCPServer %p: TCPClientService #%u ADDED.", self(this), candidate);
            return static_cast<int>(candidate);
        }
        if (mNextConnectionId == first) {
            return kNoConnection;
        }
    }
}

std::unique_ptr<TCPClientService> TCPServer::removeClientService(uint32_t id) {
    endStartup(id);
    std::lock_guard<std::mutex> lock(mTableMutex);
    const auto found = mClientServices.find(id);
    if (found == mClientServices.end()) {
        return nullptr;
    }
    std::unique_ptr<TCPClientService> service = std::move(found->second);
    mClientServices.erase(found);
    logger().log(Logger::kLevelInfo, "TCPServer %p: TCPClientService #%u REMOVED.", self(this), id);
    return service;
}

void TCPServer::report(std::unique_ptr<ChannelService> channel) {
    Listener* listener = mListener.load();
    if (listener != nullptr) {
        listener->onTCPServerChannelCreated(this, channel);
    }
    // Whatever the listener left is closed here, which hands its connection back for recycling.
}

int TCPServer::createCommandChannel(uint32_t id1, uint32_t id2, TCPClientService* service) {
    std::unique_ptr<ChannelService> channel = openCommandChannel(id1, id2, service);
    if (!channel) {
        return eErrorCodeFault;
    }
    report(std::move(channel));
    return eErrorCodeSuccess;
}

// Ends an attempt to open a channel: a failed channel is destroyed before the failure is logged and its
// connection recycled; an opened one is logged and its connection's start-up ends.
template <typename Channel>
bool TCPServer::settleChannel(int type, uint32_t id, int result, std::unique_ptr<Channel>& channel) {
    if (result != eErrorCodeSuccess) {
        channel.reset();
        logger().log(Logger::kLevelError, kKinds[type].failed, self(this), id, result);
        recycleClientService(id);
        return false;
    }
    logger().log(Logger::kLevelInfo, kKinds[type].succeeded, self(this), id);
    endStartup(id);
    return true;
}

std::unique_ptr<ChannelService> TCPServer::openCommandChannel(uint32_t id1, uint32_t id2, TCPClientService* service) {
    const uint32_t id = service->getId();
    logger().log(Logger::kLevelInfo, kKinds[eChannelTypeCommand].creating, self(this), id);
    std::unique_ptr<CommandChannelService> channel;
    int result = eErrorCodeNoMem;
    if (SSL* ssl = createSSL()) {
        channel = std::make_unique<CommandChannelService>();
        result = channel->open(id1, id2, service, ssl, this);
    }
    if (!settleChannel(eChannelTypeCommand, id, result, channel)) {
        return nullptr;
    }
    return channel;
}

template <typename Service>
int TCPServer::createDataKind(int type, uint32_t id1, uint32_t id2, TCPClientService* service) {
    const uint32_t id = service->getId();
    logger().log(Logger::kLevelInfo, kKinds[type].creating, self(this), id);
    auto channel = std::make_unique<Service>();
    const int result = channel->open(id1, id2, service, this);
    if (!settleChannel(type, id, result, channel)) {
        return result;
    }
    report(std::move(channel));
    return eErrorCodeSuccess;
}

int TCPServer::createDataChannel(uint32_t id1, uint32_t id2, TCPClientService* service) {
    return createDataKind<DataChannelService>(eChannelTypeData, id1, id2, service);
}

int TCPServer::createVideoChannel(uint32_t id1, uint32_t id2, TCPClientService* service) {
    return createDataKind<VideoChannelService>(eChannelTypeVideo, id1, id2, service);
}

int TCPServer::createAudioChannel(uint32_t id1, uint32_t id2, TCPClientService* service) {
    return createDataKind<AudioChannelService>(eChannelTypeAudio, id1, id2, service);
}

int TCPServer::createHIDChannel(uint32_t id1, uint32_t id2, TCPClientService* service) {
    return createDataKind<HIDChannelService>(eChannelTypeHid, id1, id2, service);
}

int TCPServer::createMediaChannel(uint32_t id1, uint32_t id2, TCPClientService* service) {
    return createDataKind<MediaChannelService>(eChannelTypeMedia, id1, id2, service);
}

void TCPServer::createChannel(const Event& event) {
    const HandshakeRequest& request = event.request;
    switch (request.code) {
    case kChannelTypeCodeCommand:
        createCommandChannel(request.id1, request.id2, event.service);
        break;
    case kChannelTypeCodeData:
        createDataChannel(request.id1, request.id2, event.service);
        break;
    case kChannelTypeCodeVideo:
        createVideoChannel(request.id1, request.id2, event.service);
        break;
    case kChannelTypeCodeAudio:
        createAudioChannel(request.id1, request.id2, event.service);
        break;
    case kChannelTypeCodeHid:
        createHIDChannel(request.id1, request.id2, event.service);
        break;
    case kChannelTypeCodeMedia:
        createMediaChannel(request.id1, request.id2, event.service);
        break;
    default:
        logger().log(Logger::kLevelError, "TCPServer %p: #%u - UNSUPPORTED CHANNEL TYPE 0x%08X.", self(this),
                     event.connectionId, request.code);
        recycleClientService(event.connectionId);
        break;
    }
}

int TCPServer::start() {
    if (mEventThread.joinable()) {
        return eErrorCodeBusy;
    }
    mRunning = true;
    mLastTick = uptimeMs();
    try {
        mEventThread = std::thread(&TCPServer::run, this);
    } catch (const std::system_error&) {
        stop();
        return eErrorCodeNoMem;
    }
    return eErrorCodeSuccess;
}

void TCPServer::stop() {
    {
        // Under the event mutex, so that no post slips in between the loop's last look and its end.
        std::lock_guard<std::mutex> lock(mEventMutex);
        mRunning = false;
    }
    mEventCondition.signal();
    if (mEventThread.joinable()) {
        mEventThread.join();
    }
    std::lock_guard<std::mutex> lock(mEventMutex);
    mEvents.clear();
}

int TCPServer::postEvent(std::unique_ptr<Event> event) {
    {
        std::lock_guard<std::mutex> lock(mEventMutex);
        if (!mRunning.load()) {
            return eErrorCodeNotInitialized;
        }
        mEvents.push_back(std::move(event));
    }
    mEventCondition.signal();
    return eErrorCodeSuccess;
}

void TCPServer::dispatchEvent(Event& event) {
    switch (event.type) {
    case eEventHandshakeSucceeded:
        createChannel(event);
        break;
    case eEventChannelOpened:
        report(std::move(event.channel));
        break;
    case eEventHandshakeFailed:
        recycleClientService(event.connectionId);
        break;
    default:
        break;
    }
}

void TCPServer::run() {
    for (;;) {
        std::unique_ptr<Event> event;
        bool running;
        {
            std::lock_guard<std::mutex> lock(mEventMutex);
            running = mRunning.load();
            if (!mEvents.empty()) {
                event = std::move(mEvents.front());
                mEvents.pop_front();
            }
        }
        if (event) {
            // Events still queued when the loop is told to stop are handled before it ends.
            dispatchEvent(*event);
        } else if (!running) {
            break;
        } else {
            mEventCondition.waitFor(kEventWaitMs);
        }
        if (uptimeMs() - mLastTick > kTickMs - 1) {
            mLastTick = uptimeMs();
            onTick();
        }
    }
}

void TCPServer::onTick() {}

} // namespace PLX

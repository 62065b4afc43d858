#include "source/session/SimpleSSDP.h"

#include "source/Utils/Clock.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/FaultLog.h"
#include "source/Utils/LogRateLimit.h"
#include "source/Utils/Logger.h"
#include "source/session/TextField.h"

#include <cstdio>
#include <cstring>
#include <system_error>

namespace PLX {

namespace {

constexpr int64_t kMillisecondsPerSecond = 1000;

constexpr const char* kSearchFormat =
    "M-SEARCH * HTTP/1.1\r\nHOST: %s:%u\r\nMAN: \"ssdp:discover\"\r\nMX: 1\r\nST: %s\r\n%sUSER-AGENT: %s\r\n";
constexpr const char* kResponseFormat =
    "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=%d\r\nST: %s\r\nLOCATION: %s:%u\r\nUSN: %s\r\nEXT:\r\nSERVER: %s\r\n"
    "%s\r\n";
constexpr const char* kAliveFormat = "NOTIFY * HTTP/1.1\r\nHOST: %s:%u\r\nCACHE-CONTROL: max-age=%d\r\nNT: %s\r\n"
                                     "NTS: ssdp:alive\r\nLOCATION: %s:%u\r\nUSN: %s\r\nSERVER: %s\r\n%s\r\n";
constexpr const char* kByeByeFormat =
    "NOTIFY * HTTP/1.1\r\nHOST: %s:%u\r\nNT: %s\r\nNTS: ssdp:byebye\r\nUSN: %s\r\nSERVER: %s\r\n%s\r\n";

bool nonEmpty(const char* text) {
    return text != nullptr && text[0] != '\0';
}

bool beginsWith(const std::string& text, const char* start) {
    return text.compare(0, std::strlen(start), start) == 0;
}

// The period of a renewal (announcement or search) for a max-age, in wide arithmetic so that no max-age overflows.
int64_t renewPeriodMs(int32_t maxAge) {
    return static_cast<int64_t>(maxAge) * kMillisecondsPerSecond - SimpleSSDP::kRenewLeadSeconds * 1000;
}

bool due(uint32_t last, uint32_t now, int64_t periodMs) {
    return last == 0 || static_cast<int64_t>(now - last) >= periodMs;
}

int printed(int count, int size) {
    return count < 0 ? 0 : (count < size ? count : size - 1);
}

} // namespace

SimpleSSDP::~SimpleSSDP() {
    close();
}

int SimpleSSDP::open(const char* st, const char* usn, const char* group, uint16_t port) {
    if (!nonEmpty(group) || port == 0 || (nonEmpty(usn) && !nonEmpty(st)) ||
        (st != nullptr && std::strlen(st) >= sizeof(mSt)) || (usn != nullptr && std::strlen(usn) >= sizeof(mUsn))) {
        return eErrorCodeInvalid;
    }
    if (mMonitorSocket || mEchoSocket) {
        return eErrorCodeBusy;
    }
    {
        std::lock_guard<std::mutex> lock(mMutex);
        copyText(mSt, st);
        copyText(mUsn, usn);
        copyText(mGroup, group);
        mPort = port;
    }
    auto monitor = std::make_unique<Socket>();
    int result = monitor->open(AF_INET, SOCK_DGRAM, 0);
    if (result == eErrorCodeSuccess) {
        result = monitor->setReuseAddress(true);
    }
    if (result == eErrorCodeSuccess) {
        result = monitor->setNoSigPipe(true);
    }
    if (result == eErrorCodeSuccess) {
        result = monitor->setNonBlocking(true);
    }
    if (result == eErrorCodeSuccess) {
        result = monitor->bind(mGroup, mPort);
    }
    if (result == eErrorCodeSuccess) {
        result = monitor->joinMulticastGroup(mGroup, nullptr);
    }
    mMonitorSocket = std::move(monitor);
    if (result != eErrorCodeSuccess) {
        close();
        return result;
    }
    auto echo = std::make_unique<Socket>();
    result = echo->open(AF_INET, SOCK_DGRAM, 0);
    if (result == eErrorCodeSuccess) {
        result = echo->setReuseAddress(true);
    }
    if (result == eErrorCodeSuccess) {
        result = echo->setNoSigPipe(true);
    }
    if (result == eErrorCodeSuccess) {
        result = echo->setNonBlocking(true);
    }
    if (result == eErrorCodeSuccess) {
        result = echo->bind(nullptr, 0);
    }
    if (result == eErrorCodeSuccess) {
        result = echo->setMulticastLoop(0);
    }
    mEchoSocket = std::move(echo);
    if (result != eErrorCodeSuccess) {
        close();
        return result;
    }
    mMonitorBuffer = std::make_unique<char[]>(kBufferSize);
    mEchoBuffer = std::make_unique<char[]>(kBufferSize);
    return eErrorCodeSuccess;
}

void SimpleSSDP::close() {
    // Shut down first so that waits on the sockets end, and release them only once no thread reads them.
    mMonitorRunning = false;
    mEchoRunning = false;
    for (Socket* socket : {mMonitorSocket.get(), mEchoSocket.get()}) {
        if (socket != nullptr) {
            socket->shutdown();
        }
    }
    stopThreads();
    mMonitorSocket.reset();
    mEchoSocket.reset();
    mMonitorBuffer.reset();
    mEchoBuffer.reset();
    mListener = nullptr;
}

int SimpleSSDP::start(Listener* listener) {
    if (listener == nullptr) {
        return eErrorCodeInvalid;
    }
    if (mMonitorThread.joinable() || mEchoThread.joinable() || mListener != nullptr) {
        return eErrorCodeBusy;
    }
    if (!mMonitorSocket || !mEchoSocket) {
        return eErrorCodeNotInitialized;
    }
    mListener = listener;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mLastAlive = 0;
        mLastSearch = 0;
    }
    try {
        mMonitorRunning = true;
        mMonitorThread = std::thread(&SimpleSSDP::runMonitor, this);
        mEchoRunning = true;
        mEchoThread = std::thread(&SimpleSSDP::runEcho, this);
    } catch (const std::system_error&) {
        stop();
        return eErrorCodeNoMem;
    }
    return eErrorCodeSuccess;
}

void SimpleSSDP::stop() {
    sendByeBye();
    mMonitorRunning = false;
    mEchoRunning = false;
    stopThreads();
    mListener = nullptr;
}

void SimpleSSDP::stopThreads() {
    if (mMonitorThread.joinable()) {
        mMonitorThread.join();
    }
    if (mEchoThread.joinable()) {
        mEchoThread.join();
    }
}

void SimpleSSDP::setMaxAge(int32_t seconds) {
    std::lock_guard<std::mutex> lock(mMutex);
    mMaxAge = seconds <= kMinMaxAge ? kMinMaxAge : seconds;
}

void SimpleSSDP::setLocation(const char* host, uint16_t port) {
    std::lock_guard<std::mutex> lock(mMutex);
    copyText(mLocationHost, host);
    mLocationPort = port;
}

void SimpleSSDP::setServer(const char* server) {
    std::lock_guard<std::mutex> lock(mMutex);
    copyText(mServer, server);
}

void SimpleSSDP::setHeader(const char* name, const char* value) {
    if (!nonEmpty(name)) {
        return;
    }
    std::lock_guard<std::mutex> lock(mMutex);
    mHeaders[name] = value == nullptr ? "" : value;
}

std::string SimpleSSDP::extraHeaders() const {
    std::string text;
    char line[kExtraHeaderLineSize];
    for (const auto& [name, value] : mHeaders) {
        const int length = printed(std::snprintf(line, sizeof(line), "%s: %s\r\n", name.c_str(), value.c_str()),
                                   static_cast<int>(sizeof(line)));
        text.append(line, static_cast<std::size_t>(length));
    }
    if (text.size() >= kExtraHeadersSize) {
        text.resize(kExtraHeadersSize - 1);
    }
    return text;
}

bool SimpleSSDP::canAnswer() const {
    return mSt[0] != '\0' && mUsn[0] != '\0' && mLocationHost[0] != '\0' && mLocationPort != 0;
}

int SimpleSSDP::sendText(const char* text, int length, const sockaddr* to, socklen_t toLength) {
    if (!mEchoSocket) {
        return eErrorCodeNotInitialized;
    }
    const int sent = to != nullptr ? mEchoSocket->sendToRaw(text, length, to, toLength)
                                   : mEchoSocket->sendTo(text, length, mGroup, mPort);
    if (sent < 0) {
        return sent;
    }
    return sent == length ? eErrorCodeSuccess : (sent == 0 ? eErrorCodeEof : eErrorCodeIO);
}

int SimpleSSDP::sendSearch() {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mSt[0] == '\0') {
        return eErrorCodeInvalid;
    }
    char text[kDatagramSize];
    const int length =
        printed(std::snprintf(text, sizeof(text), kSearchFormat, mGroup, mPort, mSt, extraHeaders().c_str(), mServer),
                static_cast<int>(sizeof(text)));
    const int result = sendText(text, length, nullptr, 0);
    if (result == eErrorCodeSuccess) {
        mLastSearch = uptimeMs();
    }
    return result;
}

int SimpleSSDP::sendResponse(const sockaddr* to, socklen_t toLength) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!canAnswer() || to == nullptr || toLength == 0) {
        return eErrorCodeInvalid;
    }
    char text[kDatagramSize];
    const int length = printed(std::snprintf(text, sizeof(text), kResponseFormat, mMaxAge, mSt, mLocationHost,
                                             mLocationPort, mUsn, mServer, extraHeaders().c_str()),
                               static_cast<int>(sizeof(text)));
    return sendText(text, length, to, toLength);
}

int SimpleSSDP::sendAlive() {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!canAnswer()) {
        return eErrorCodeInvalid;
    }
    char text[kDatagramSize];
    const int length = printed(std::snprintf(text, sizeof(text), kAliveFormat, mGroup, mPort, mMaxAge, mSt,
                                             mLocationHost, mLocationPort, mUsn, mServer, extraHeaders().c_str()),
                               static_cast<int>(sizeof(text)));
    const int result = sendText(text, length, nullptr, 0);
    if (result == eErrorCodeSuccess) {
        mLastAlive = uptimeMs();
    }
    return result;
}

int SimpleSSDP::sendByeBye() {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!canAnswer()) {
        return eErrorCodeInvalid;
    }
    char text[kDatagramSize];
    const int length = printed(
        std::snprintf(text, sizeof(text), kByeByeFormat, mGroup, mPort, mSt, mUsn, mServer, extraHeaders().c_str()),
        static_cast<int>(sizeof(text)));
    return sendText(text, length, nullptr, 0);
}

void SimpleSSDP::runMonitor() {
    bool server = false;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        server = mUsn[0] != '\0';
    }
    while (mMonitorRunning) {
        const uint32_t now = uptimeMs();
        bool announce = false;
        bool search = false;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            const int64_t period = renewPeriodMs(mMaxAge);
            announce = server && due(mLastAlive, now, period) && mLocationHost[0] != '\0' && mLocationPort != 0;
            search = !server && due(mLastSearch, now, period);
        }
        if (announce) {
            sendAlive();
        }
        if (search) {
            sendSearch();
        }
        removeExpired(now);
        receive(mMonitorSocket.get(), mMonitorBuffer.get(), "[E] SimpleSSDP: MONITOR SOCKET ERROR. (%d)\n");
    }
}

void SimpleSSDP::runEcho() {
    while (mEchoRunning) {
        receive(mEchoSocket.get(), mEchoBuffer.get(), "[E] SimpleSSDP: ECHO SOCKET ERROR. (%d)\n");
    }
}

void SimpleSSDP::receive(Socket* socket, char* buffer, const char* failure) {
    const int ready = socket->waitReadable(static_cast<int>(kWaitMs));
    if (ready == eErrorCodeTimeout) {
        return;
    }
    if (ready != eErrorCodeSuccess) {
        faultLine(failure, ready);
        return;
    }
    sockaddr_storage from{};
    socklen_t fromLength = kAddressBufferSize;
    // One byte is kept for a terminator behind the datagram.
    const int count = socket->recvFromRaw(buffer, kBufferSize - 1, reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (count > 0) {
        buffer[count] = '\0';
        parseMessage(buffer, count, reinterpret_cast<const sockaddr*>(&from), fromLength);
    }
}

void SimpleSSDP::removeExpired(uint32_t now) {
    std::lock_guard<std::mutex> lock(mDeviceMutex);
    for (auto it = mDevices.begin(); it != mDevices.end();) {
        const Device& device = *it->second;
        if (static_cast<int64_t>(now - device.lastSeen) >= device.maxAge * kMillisecondsPerSecond) {
            const std::unique_ptr<Device> gone = std::move(it->second);
            it = mDevices.erase(it);
            if (mListener != nullptr) {
                mListener->onSimpleSSDPDeviceRemoved(this, gone.get());
            }
        } else {
            ++it;
        }
    }
}

int SimpleSSDP::parseMessage(const char* data, int length, const sockaddr* from, socklen_t fromLength) {
    if (data == nullptr || length < 1 || from == nullptr || fromLength == 0) {
        return eErrorCodeInvalid;
    }
    std::vector<std::string> words;
    int next = 0;
    int result = readDatagramStartLine(data, length, &words, &next);
    if (result != eErrorCodeSuccess) {
        return result;
    }
    DatagramHeaders headers;
    result = readDatagramHeaders(data, length, next, &headers);
    if (result != eErrorCodeSuccess) {
        return result;
    }
    std::string ownSt;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        ownSt = mSt;
    }
    if (beginsWith(words[2], kTokenHttp)) {
        if (beginsWith(words[0], kTokenSearch)) {
            const std::string* target = findHeader(headers, kHeaderSt);
            if (target == nullptr || ownSt.empty() || !beginsWith(*target, ownSt.c_str())) {
                return eErrorCodeInvalid;
            }
            const std::string* man = findHeader(headers, kHeaderMan);
            if (man == nullptr) {
                return eErrorCodeInvalid;
            }
            if (!beginsWith(*man, kTokenDiscover)) {
                return eErrorCodeNotSupported;
            }
            sendResponse(from, fromLength);
            return eErrorCodeSuccess;
        }
        if (beginsWith(words[0], kTokenNotify)) {
            const std::string* type = findHeader(headers, kHeaderNt);
            if (type == nullptr) {
                return eErrorCodeSuccess;
            }
            const std::string* subtype = findHeader(headers, kHeaderNts);
            if (ownSt.empty() || !beginsWith(*type, ownSt.c_str()) || subtype == nullptr) {
                return eErrorCodeInvalid;
            }
            if (beginsWith(*subtype, kTokenAlive)) {
                return handleAlive(words, headers);
            }
            if (beginsWith(*subtype, kTokenByeBye)) {
                return handleByeBye(words, headers);
            }
            return eErrorCodeNotSupported;
        }
        return eErrorCodeSuccess;
    }
    if (!beginsWith(words[0], kTokenHttp)) {
        return eErrorCodeNotSupported;
    }
    if (leadingDecimal(words[1]) != kHttpStatusOk) {
        return eErrorCodeFault;
    }
    return handleAlive(words, headers);
}

int SimpleSSDP::handleAlive(const std::vector<std::string>& /*startLine*/, const DatagramHeaders& headers) {
    const std::string* cacheControl = findHeader(headers, kHeaderCacheControl);
    const std::string* location = findHeader(headers, kHeaderLocation);
    const std::string* usn = findHeader(headers, kHeaderUsn);
    const std::string* server = findHeader(headers, kHeaderServer);
    if (cacheControl == nullptr || cacheControl->empty() || location == nullptr || location->empty() ||
        usn == nullptr || usn->empty() || server == nullptr || server->empty()) {
        return eErrorCodeInvalid;
    }
    int32_t maxAge = 0;
    if (!readMaxAge(*cacheControl, &maxAge) || maxAge < 1) {
        return eErrorCodeInvalid;
    }
    const uint32_t now = uptimeMs();
    std::lock_guard<std::mutex> lock(mDeviceMutex);
    const auto known = mDevices.find(*usn);
    if (known != mDevices.end()) {
        known->second->maxAge = maxAge;
        known->second->lastSeen = now;
        if (mListener != nullptr) {
            mListener->onSimpleSSDPDeviceUpdated(this, known->second.get());
        }
        return eErrorCodeSuccess;
    }
    std::string host;
    uint16_t port = 0;
    if (!readLocation(*location, &host, &port)) {
        return eErrorCodeInvalid;
    }
    if (mDevices.size() >= kMaxDevices) {
        static LogRateLimit tableFull;
        logger().logWarningLimited(tableFull, "SimpleSSDP: DEVICE TABLE FULL, IGNORED: %s", usn->c_str());
        return eErrorCodeIsFull;
    }
    auto device = std::make_unique<Device>();
    copyText(device->usn, *usn);
    copyText(device->server, *server);
    copyText(device->ip, host);
    device->port = port;
    device->maxAge = maxAge;
    device->lastSeen = now;
    const Device* added = device.get();
    mDevices.emplace(*usn, std::move(device));
    if (mListener != nullptr) {
        mListener->onSimpleSSDPDeviceAdded(this, added);
    }
    return eErrorCodeSuccess;
}

int SimpleSSDP::handleByeBye(const std::vector<std::string>& /*startLine*/, const DatagramHeaders& headers) {
    const std::string* usn = findHeader(headers, kHeaderUsn);
    if (usn == nullptr) {
        return eErrorCodeInvalid;
    }
    std::lock_guard<std::mutex> lock(mDeviceMutex);
    const auto known = mDevices.find(*usn);
    if (known != mDevices.end()) {
        const std::unique_ptr<Device> gone = std::move(known->second);
        mDevices.erase(known);
        if (mListener != nullptr) {
            mListener->onSimpleSSDPDeviceRemoved(this, gone.get());
        }
    }
    return eErrorCodeSuccess;
}

} // namespace PLX

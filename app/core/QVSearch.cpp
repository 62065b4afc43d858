// The facade's lookups over the registry's device lists and maps, and the search that finds or enters a receiver
// from the search field's text and connects to it.
#include "app/core/AsciiCase.h"
#include "app/core/Payload.h"
#include "app/core/QV.h"
#include "app/core/QVDeviceDictionaryKeys.h"
#include "app/core/QV_ClientListener.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/SystemLog.h"
#include "platform/net/HostNameResolver.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"
#include "source/session/RG.h"

#include <arpa/inet.h>

#include <climits>
#include <cstdio>
#include <deque>

namespace {

using namespace QVDeviceDictionaryKeys;

PLX::Logger& logger() {
    return PLX::Logger::getInstance();
}

const PLX::Device* findByUID(const std::deque<PLX::Device*>& list, const std::string& uid) {
    for (const PLX::Device* device : list) {
        if (AsciiCase::equal(device->info.uid, uid)) {
            return device;
        }
    }
    return nullptr;
}

// The port of the search text's second part: its leading decimal digits (none count as 0), kept to 16 bits;
// none and 0 give the default port.
uint16_t portOf(const std::string& text) {
    int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            break;
        }
        value = std::min<int64_t>(value * 10 + (c - '0'), INT_MAX);
    }
    const auto port = static_cast<uint16_t>(value & 0xFFFF);
    return port != 0 ? port : QV::kDefaultPort;
}

// The stream lookups name themselves in their log line with a fixed number each, so that the lines stay the same
// from one build to the next.
void logUnknownStream(uint32_t streamId, int number, const char* operation) {
    logger().log(PLX::Logger::kLevelError, "****** THE STREAM #%u IS NOT EXIST. (L%d:%s) ******", streamId, number,
                 operation);
}

} // namespace

std::optional<std::string> QV::getDeviceUIDByName(const std::string& name) {
    return getDeviceUIDByToken(name, kKeyName);
}

std::optional<std::string> QV::getDeviceUIDByIP(const std::string& ip) {
    return getDeviceUIDByToken(ip, kKeyIP);
}

std::optional<std::string> QV::getDeviceUIDByToken(const std::string& token, const std::string& key) {
    const bool byName = key == kKeyName;
    if (!byName && key != kKeyIP) {
        return std::nullopt;
    }
    auto lock = mRg->lockTables();
    for (const auto* list : {&mRg->mBookmarkedDevices, &mRg->mOtherDevices, &mRg->mConnectedDevices}) {
        for (const PLX::Device* device : *list) {
            if (!AsciiCase::equal(byName ? device->info.name : device->info.ip, token)) {
                continue;
            }
            if (!byName && list == &mRg->mOtherDevices) {
                platform::systemLog("name:%s ip:%s", device->info.name.c_str(), device->info.ip.c_str());
            }
            return device->info.uid;
        }
    }
    return std::nullopt;
}

bool QV::checkIfIPIsConnected(const std::string& ip) {
    auto lock = mRg->lockTables();
    for (const PLX::Device* device : mRg->mConnectedDevices) {
        if (AsciiCase::equal(device->info.ip, ip)) {
            return true;
        }
    }
    return false;
}

bool QV::isValidIPAddress(const std::string& text) {
    unsigned char address[sizeof(in6_addr)];
    return inet_pton(AF_INET, text.c_str(), address) == 1 || inet_pton(AF_INET6, text.c_str(), address) == 1;
}

bool QV::isLocked(const std::string& uid) {
    auto lock = mRg->lockTables();
    const PLX::Device* device = findByUID(mRg->mConnectedDevices, uid);
    return device != nullptr && device->info.locked;
}

int32_t QV::getState(const std::string& uid) {
    auto lock = mRg->lockTables();
    for (const auto* list : {&mRg->mConnectedDevices, &mRg->mBookmarkedDevices, &mRg->mOtherDevices}) {
        if (const PLX::Device* device = findByUID(*list, uid)) {
            return device->info.state;
        }
    }
    return PLX::ePLXDeviceStateOffline;
}

size_t QV::connectedDeviceTotal() {
    auto lock = mRg->lockTables();
    return mRg->mConnectedDevices.size();
}

std::string QV::getUIDByUCID(uint32_t ucid) {
    std::lock_guard lock(mInstanceMutex);
    std::string uid;
    mRg->withClient(ucid, [&](PLX::Client* client) { uid = client->getUID(); });
    return uid;
}

uint32_t QV::getUCIDByUID(const std::string& uid) {
    std::lock_guard lock(mInstanceMutex);
    return mRg->findUCID(uid.c_str());
}

int32_t QV::getStreamType(uint32_t streamId) {
    auto lock = mRg->lockTables();
    const auto found = mRg->mStreamTypes.find(streamId);
    if (found == mRg->mStreamTypes.end()) {
        logUnknownStream(streamId, 1176, "-[QV getStreamType:]");
        return 0;
    }
    return found->second;
}

int32_t QV::removeStreamType(uint32_t streamId) {
    auto lock = mRg->lockTables();
    const auto found = mRg->mStreamTypes.find(streamId);
    if (found == mRg->mStreamTypes.end()) {
        logUnknownStream(streamId, 1190, "-[QV removeStreamType:]");
        return 0;
    }
    const int32_t type = found->second;
    mRg->mStreamTypes.erase(found);
    return type;
}

uint32_t QV::getUCIDByStreamID(uint32_t streamId) {
    auto lock = mRg->lockTables();
    const auto found = mRg->mStreamUCIDs.find(streamId);
    if (found == mRg->mStreamUCIDs.end()) {
        logUnknownStream(streamId, 1203, "-[QV getUCIDByStreamID:]");
        return PLX::RG::kNoUCID;
    }
    return found->second;
}

// The session's screen stream is forgotten only when it is this stream: another stream of the same session (the
// remote view) must not take the projection's entry with it.
uint32_t QV::removeUCIDByStreamID(uint32_t streamId) {
    auto lock = mRg->lockTables();
    const auto found = mRg->mStreamUCIDs.find(streamId);
    if (found == mRg->mStreamUCIDs.end()) {
        logUnknownStream(streamId, 1218, "-[QV removeUCIDByStreamID:]");
        return PLX::RG::kNoUCID;
    }
    const uint32_t ucid = found->second;
    mRg->mStreamUCIDs.erase(found);
    const auto screen = mRg->mClientStreamIds.find(ucid);
    if (screen != mRg->mClientStreamIds.end() && screen->second == streamId) {
        mRg->mClientStreamIds.erase(screen);
    }
    return ucid;
}

void QV::notificationSearchEnter(const platform::Notification& notification) {
    const std::string* token = Payload::text(notification.userInfo, QVNotificationNames::kKeyToken);
    if (token == nullptr || token->empty()) {
        return;
    }
    platform::dispatch::Queue::global().async(mWork, [this, text = *token] { searchEnter(text); });
}

// The search text names a receiver by its name, by its address, or as "host[:port]" for one to enter by address;
// the text reaches the log only as data.
void QV::searchEnter(const std::string& token) {
    if (const std::optional<std::string> uid = getDeviceUIDByName(token)) {
        logger().log(PLX::Logger::kLevelInfo, "SEARCH ENTER: BY NAME, TOKEN=%s, UID=%s", token.c_str(), uid->c_str());
        mRg->connect(uid->c_str());
        return;
    }
    if (const std::optional<std::string> uid = getDeviceUIDByIP(token)) {
        logger().log(PLX::Logger::kLevelInfo, "SEARCH ENTER: BY IP, TOKEN=%s, UID=%s", token.c_str(), uid->c_str());
        mRg->connect(uid->c_str());
        return;
    }

    const size_t colon = token.find(':');
    const std::string host = token.substr(0, colon);
    std::string address;
    if (isValidIPAddress(host)) {
        address = host;
    } else {
        const std::optional<std::string> resolved = platform::net::HostNameResolver::resolveIPv4(host);
        if (!resolved) {
            if (QV_ClientListener* clients = QV_ClientListener::SharedInstance()) {
                clients->postNotificationClientConnectionFailed(token, PLX::eErrorCodeInvalid);
            }
            return;
        }
        address = *resolved;
        std::printf("%s\n", address.c_str());
        std::fflush(stdout);
    }
    if (checkIfIPIsConnected(address)) {
        reportAlreadyConnected();
        return;
    }
    const uint16_t port = colon != std::string::npos ? portOf(token.substr(colon + 1)) : kDefaultPort;

    PLX::DeviceManager* manager = mRg->mDeviceManager.get();
    if (manager == nullptr) {
        logger().log(PLX::Logger::kLevelError, "THE DEVICE MANAGER IS NULL.");
        return;
    }
    logger().logApi("PLX::DeviceManager::addDevice() %s:%u", address.c_str(), static_cast<unsigned>(port));
    // The device manager reports the new receiver to the device bridge before it returns, so the lists hold it.
    manager->addDevice(address.c_str(), nullptr, address.c_str(), port, false);
    if (const std::optional<std::string> uid = getDeviceUIDByName(address)) {
        logger().log(PLX::Logger::kLevelInfo, "SEARCH ENTER: MANUAL DEVICE, TOKEN=%s, IP=%s, UID=%s", token.c_str(),
                     address.c_str(), uid->c_str());
        mRg->connect(uid->c_str());
        return;
    }
    const std::string message = "SEARCH ENTER: THE DEVICE " + token + " IS NOT EXIST.";
    logError(message);
    postNotificationPLX2InternalError(message);
}

// Reported as the registry reports a receiver that is connected already: a failed connection without a session.
void QV::reportAlreadyConnected() {
    if (PLX::Client::Listener* listener = mRg->getClientListener()) {
        listener->onClientConnectionFailed(nullptr, PLX::eErrorCodeBusy);
    }
}

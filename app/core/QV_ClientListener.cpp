#include "app/core/QV_ClientListener.h"

#include "app/core/ClientListener.h"
#include "app/core/ClientStreamAudioDataListener.h"
#include "app/core/ClientStreamVideoDataListener.h"
#include "app/core/JsonValue.h"
#include "app/core/QV.h"
#include "app/core/QVNotificationNames.h"
#include "app/core/QV_DeviceManager.h"
#include "app/core/StreamRegistry.h"
#include "platform/dispatch/Queue.h"
#include "platform/events/XTestPointerInjector.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/DisplayService.h"
#include "platform/graphics/MainDisplayWatch.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/LogRateLimit.h"
#include "source/Utils/Logger.h"
#include "source/session/RG.h"

#include <atomic>
#include <chrono>

namespace {

using namespace QVNotificationNames;

std::atomic<QV_ClientListener*> gBridge{nullptr};

PLX::Logger& logger() {
    return PLX::Logger::getInstance();
}

void post(const char* name, platform::Dictionary payload) {
    platform::NotificationCenter::defaultCenter().post(name, std::move(payload));
}

constexpr int32_t kStreamTypeOutput = 1;
constexpr int32_t kPinCodeNone = 1;

// The projection stream as the receivers expect it.
constexpr const char* kScreenStreamName = "SCREEN0";
constexpr int32_t kVideoCodecH264 = 2;
constexpr int32_t kSampleRate = 44100;
constexpr int32_t kNumOfChannels = 1;
constexpr int32_t kBitsPerChannel = 16;
constexpr int32_t kFramesPerChunk = 512;
constexpr int32_t kAudioCodecPcm = 1;
constexpr int32_t kLayoutPositionDefault = 1;

} // namespace

QV_ClientListener* QV_ClientListener::start(PLX::RG* rg, StreamRegistry* streams) {
    if (QV_ClientListener* running = gBridge.load(std::memory_order_acquire)) {
        return running;
    }
    auto* bridge = new QV_ClientListener(rg, streams);
    if (rg->getClientListener() != nullptr) {
        logger().log(PLX::Logger::kLevelError, "SET CLIENT LISTENER FAILED: %d", PLX::eErrorCodeBusy);
    } else {
        bridge->mClientListener = std::make_unique<ClientListener>(bridge);
        const int result = rg->setClientListener(bridge->mClientListener.get());
        if (result != PLX::eErrorCodeSuccess) {
            logger().log(PLX::Logger::kLevelError, "SET CLIENT LISTENER FAILED: %d", result);
        }
    }
    bridge->mVideoDataListener = std::make_unique<ClientStreamVideoDataListener>(bridge);
    bridge->mAudioDataListener = std::make_unique<ClientStreamAudioDataListener>(bridge);
    bridge->mOwnInjector = platform::XTestPointerInjector::open();
    if (bridge->mOwnInjector) {
        bridge->mInjector = bridge->mOwnInjector.get();
        // Records follow the main display through changes of mode; without RandR its rectangle is read once.
        bridge->mDisplayWatch = platform::MainDisplayWatch::open();
        if (!bridge->mDisplayWatch) {
            const uint32_t main = platform::DisplayService::mainDisplayId();
            bridge->mDisplay = platform::DisplayService::bounds(main).value_or(platform::Rect{});
        }
    }
    gBridge.store(bridge, std::memory_order_release);
    return bridge;
}

void QV_ClientListener::stop() {
    QV_ClientListener* bridge = gBridge.exchange(nullptr, std::memory_order_acq_rel);
    if (bridge == nullptr) {
        return;
    }
    delete bridge;
}

QV_ClientListener* QV_ClientListener::SharedInstance() {
    return gBridge.load(std::memory_order_acquire);
}

QV_ClientListener::QV_ClientListener(PLX::RG* rg, StreamRegistry* streams) : mRg(rg), mStreams(streams) {}

QV_ClientListener::~QV_ClientListener() {
    std::lock_guard lock(mReplayMutex);
    for (auto& [ucid, replay] : mReplays) {
        replay->reset();
    }
}

void QV_ClientListener::setPointerInjector(platform::PointerInjector* injector, const platform::Rect& display) {
    std::lock_guard lock(mReplayMutex);
    mInjector = injector;
    mDisplayWatch.reset();
    mDisplay = display;
}

void QV_ClientListener::postNotificationClientConnectionFailed(const std::string& uid, int error) {
    post(kClientConnectionFailed, {{kKeyUID, uid}, {kKeyError, error}});
}

void QV_ClientListener::postNotificationClientError(const std::string& uid, int error, int32_t state) {
    post(kClientError, {{kKeyUID, uid}, {kKeyError, error}, {kKeyState, state}});
}

void QV_ClientListener::postNotificationClientLoginFailed(const std::string& uid, int error) {
    post(kClientLoginFailed, {{kKeyUID, uid}, {kKeyError, error}});
}

void QV_ClientListener::postNotificationClientStreamOpened(const std::string& uid, uint32_t streamId) {
    post(kClientStreamOpened, {{kKeyUID, uid}, {kKeyStreamId, streamId}});
}

void QV_ClientListener::postNotificationClientOpenStreamFailed(const std::string& uid, uint32_t streamId, int error) {
    post(kClientOpenStreamFailed, {{kKeyUID, uid}, {kKeyStreamId, streamId}, {kKeyError, error}});
}

void QV_ClientListener::postNotificationClientStreamClosed(const std::string& uid, uint32_t streamId) {
    post(kClientStreamClosed, {{kKeyUID, uid}, {kKeyStreamId, streamId}});
}

void QV_ClientListener::postNotificationClientStreamStarted(const std::string& uid, uint32_t streamId) {
    post(kClientStreamStarted, {{kKeyUID, uid}, {kKeyStreamId, streamId}});
}

void QV_ClientListener::postNotificationClientStartStreamFailed(const std::string& uid, uint32_t streamId, int error) {
    post(kClientStartStreamFailed, {{kKeyUID, uid}, {kKeyStreamId, streamId}, {kKeyError, error}});
}

void QV_ClientListener::postNotificationClientStreamStopped(const std::string& uid, uint32_t streamId) {
    post(kClientStreamStopped, {{kKeyUID, uid}, {kKeyStreamId, streamId}});
}

void QV_ClientListener::postNotificationClientStreamPaused(const std::string& uid, uint32_t streamId) {
    post(kClientStreamPaused, {{kKeyUID, uid}, {kKeyStreamId, streamId}});
}

void QV_ClientListener::postNotificationClientStreamResumed(const std::string& uid, uint32_t streamId) {
    post(kClientStreamResumed, {{kKeyUID, uid}, {kKeyStreamId, streamId}});
}

void QV_ClientListener::postNotificationNeedPinCode(const std::string& uid, int32_t type, int32_t length) {
    post(kNeedPinCode, {{kKeyUID, uid}, {kKeyType, type}, {kKeyLength, length}});
}

void QV_ClientListener::postNotificationKickOut(const std::string& uid, int32_t reason) {
    post(kKickOut, {{kKeyUID, uid}, {kKeyReason, reason}});
}

void QV_ClientListener::postNotificationForwardMessage(const std::string& uid, bool moderationModeStatus) {
    post(kForwardMessage, {{kKeyUID, uid}, {kKeyValue, moderationModeStatus}});
}

bool QV_ClientListener::isHandlingLoginFailure(const std::string& uid) {
    std::lock_guard lock(mLoginFailureMutex);
    return mLoginFailures.count(uid) != 0;
}

void QV_ClientListener::endLoginFailure(const std::string& uid) {
    std::lock_guard lock(mLoginFailureMutex);
    const auto found = mLoginFailures.find(uid);
    if (found != mLoginFailures.end() && --found->second <= 0) {
        mLoginFailures.erase(found);
    }
}

std::string QV_ClientListener::uidOf(uint32_t ucid) {
    std::string uid;
    mRg->withClient(ucid, [&](PLX::Client* client) { uid = client->getUID(); });
    return uid;
}

void QV_ClientListener::logNoClient(uint32_t ucid, int line, const char* name) {
    logger().log(PLX::Logger::kLevelError, "****** THE CLIENT #%u IS NOT EXIST. (L%d:%s) ******", ucid, line, name);
}

void QV_ClientListener::setState(const std::string& uid, int32_t state) {
    if (PLX::DeviceManager* manager = mRg->mDeviceManager.get()) {
        logger().logApi("PLX::DeviceManager::setState() %s %d", uid.c_str(), state);
        manager->setState(uid.c_str(), state);
    }
}

int32_t QV_ClientListener::deviceState(const std::string& uid) {
    PLX::DeviceManager* manager = mRg->mDeviceManager.get();
    return manager != nullptr ? manager->getState(uid.c_str()) : PLX::ePLXDeviceStateOffline;
}

void QV_ClientListener::clientWillConnectToHost(uint32_t ucid, const std::string&, uint16_t) {
    const std::string uid = uidOf(ucid);
    if (!uid.empty()) {
        setState(uid, PLX::ePLXDeviceStateConnecting);
    }
}

void QV_ClientListener::clientConnectionFaild(uint32_t ucid, int error) {
    const std::string uid = uidOf(ucid);
    if (!uid.empty()) {
        setState(uid, PLX::ePLXDeviceStateOffline);
        mRg->releaseClient(uid.c_str());
    }
    postNotificationClientConnectionFailed(uid, error);
}

void QV_ClientListener::clientConnected(uint32_t ucid) {
    const std::string uid = uidOf(ucid);
    if (uid.empty()) {
        return;
    }
    if (QV* facade = QV::SharedInstance()) {
        facade->enableTouchBack(uid);
    }
    if (QV_DeviceManager* devices = QV_DeviceManager::SharedInstance()) {
        auto lock = devices->lockContentSharingSettings();
        devices->getContentSharingSettings()[uid] = QV_DeviceManager::defaultContentSharingEntry();
    }
    std::lock_guard lock(mReplayMutex);
    if (mInjector != nullptr && mDisplayWatch) {
        mReplays[ucid] =
            std::make_shared<RemoteInputReplay>(*mInjector, [watch = mDisplayWatch] { return watch->bounds(); });
    } else if (mInjector != nullptr) {
        mReplays[ucid] = std::make_shared<RemoteInputReplay>(*mInjector, mDisplay);
    }
}

void QV_ClientListener::clientWillDisconnect(uint32_t ucid) {
    const std::string uid = uidOf(ucid);
    if (!uid.empty()) {
        setState(uid, PLX::ePLXDeviceStateDisconnecting);
    }
}

void QV_ClientListener::clientDisconnected(uint32_t ucid) {
    std::shared_ptr<RemoteInputReplay> replay;
    {
        std::lock_guard lock(mReplayMutex);
        if (const auto found = mReplays.find(ucid); found != mReplays.end()) {
            replay = std::move(found->second);
            mReplays.erase(found);
        }
    }
    if (replay) {
        replay->reset();
    }
    const std::string uid = uidOf(ucid);
    if (uid.empty()) {
        return;
    }
    setState(uid, PLX::ePLXDeviceStateStandby);
    if (PLX::DeviceManager* manager = mRg->mDeviceManager.get()) {
        logger().logApi("PLX::DeviceManager::lock() %s", uid.c_str());
        manager->lock(uid.c_str());
        logger().logApi("PLX::DeviceManager::mute() %s %u", uid.c_str(), 0u);
        manager->mute(uid.c_str(), 0);
    }
    if (QV_DeviceManager* devices = QV_DeviceManager::SharedInstance()) {
        auto lock = devices->lockContentSharingSettings();
        devices->getContentSharingSettings().erase(uid);
    }
    mRg->releaseClient(uid.c_str());
}

void QV_ClientListener::clientSetServerCapabilities(uint32_t ucid, const PLX::ServerSetCapabilitiesParams& capabilities,
                                                    const char* option) {
    const std::string uid = uidOf(ucid);
    if (uid.empty()) {
        return;
    }
    logger().log(PLX::Logger::kLevelInfo, "SERVER CAPABILITIES: 0x%08X%08X 0x%08X %ux%u",
                 static_cast<uint32_t>(capabilities.features >> 32), static_cast<uint32_t>(capabilities.features),
                 capabilities.flags, capabilities.width, capabilities.height);
    logger().log(PLX::Logger::kLevelInfo, "SERVER CAPABILITIES OPT: %s", option != nullptr ? option : "");
    if (PLX::DeviceManager* manager = mRg->mDeviceManager.get()) {
        const PLX::DeviceCapabilities device = PLX::RG::toDeviceCapabilities(capabilities);
        manager->setCapabilities(uid.c_str(), &device, option);
    }
    if (QV* facade = QV::SharedInstance()) {
        facade->setDynamicResolutionScaling(uid, (capabilities.flags & 0xFF) != 0);
    }
}

void QV_ClientListener::clientUpdateServerInformations(uint32_t ucid,
                                                       const PLX::UpdateServerInformationsParams& informations) {
    const std::string uid = uidOf(ucid);
    if (uid.empty()) {
        return;
    }
    // The texts come from the receiver: bounded to their fields and logged as data.
    logger().log(PLX::Logger::kLevelInfo, "SERVER INFORMATIONS: %.*s %.*s %.*s %.*s",
                 static_cast<int>(sizeof(informations.hostname)), informations.hostname,
                 static_cast<int>(sizeof(informations.mac)), informations.mac,
                 static_cast<int>(sizeof(informations.model)), informations.model,
                 static_cast<int>(sizeof(informations.vendor)), informations.vendor);
    if (PLX::DeviceManager* manager = mRg->mDeviceManager.get()) {
        const PLX::DeviceServerInformations device = PLX::RG::toDeviceServerInformations(informations);
        manager->setServerInformations(uid.c_str(), &device);
    }
}

void QV_ClientListener::clientSetPinCodeConfig(uint32_t ucid, const PLX::SetPinCodeConfigParams& config) {
    if (config.pinCodeType == kPinCodeNone) {
        QV* facade = QV::SharedInstance();
        const std::string name = facade != nullptr ? facade->getDisplayName() : std::string();
        mRg->withClient(ucid, [&](PLX::Client* client) {
            logger().logApi("PLX::Client::logIn() %s", client->getUID());
            client->logIn(name.c_str(), nullptr, 0);
        });
        return;
    }
    const std::string uid = uidOf(ucid);
    if (!uid.empty()) {
        postNotificationNeedPinCode(uid, config.pinCodeType, config.pinCodeLen);
    }
}

// Only this receiver's errors are held back: another receiver's error in the same moment is still shown.
void QV_ClientListener::clientLoginFaild(uint32_t ucid, int error) {
    const std::string uid = uidOf(ucid);
    if (uid.empty()) {
        return;
    }
    {
        std::lock_guard lock(mLoginFailureMutex);
        ++mLoginFailures[uid];
    }
    postNotificationClientLoginFailed(uid, error);
    platform::dispatch::Queue::main().after(std::chrono::milliseconds(kLoginFailureQuietMs), [uid] {
        if (QV_ClientListener* bridge = SharedInstance()) {
            bridge->endLoginFailure(uid);
        }
    });
}

void QV_ClientListener::clientLoggedIn(uint32_t ucid) {
    const std::string uid = uidOf(ucid);
    if (uid.empty()) {
        return;
    }
    const StreamSourceProvider::Size size = mStreams->getStreamSize();
    const auto width = static_cast<int32_t>(size.width);
    const auto height = static_cast<int32_t>(size.height);
    mRg->withClient(ucid, [&](PLX::Client* client) {
        logger().logApi("PLX::Client::openStream() %s %d", client->getUID(), kStreamTypeOutput);
        if (mVideoDataListener && mAudioDataListener) {
            client->openStream(kStreamTypeOutput, kScreenStreamName, width, height, kVideoCodecH264, kSampleRate,
                               kNumOfChannels, kBitsPerChannel, kFramesPerChunk, kAudioCodecPcm, kLayoutPositionDefault,
                               mVideoDataListener.get(), mAudioDataListener.get());
        }
    });
    setState(uid, PLX::ePLXDeviceStateConnected);
}

void QV_ClientListener::clientLoggedOut(uint32_t ucid) {
    if (uidOf(ucid).empty()) {
        return;
    }
    mRg->withClient(ucid, [](PLX::Client* client) {
        logger().logApi("PLX::Client::closeStream() %s %u", client->getUID(), 0u);
        client->closeStream(0);
    });
}

void QV_ClientListener::clientLocked(uint32_t ucid) {
    const std::string uid = uidOf(ucid);
    if (uid.empty()) {
        logNoClient(ucid, __LINE__, __func__);
        return;
    }
    PLX::DeviceManager* manager = mRg->mDeviceManager.get();
    if (manager == nullptr || manager->isLocked(uid.c_str())) {
        return;
    }
    // The receiver's lock, unlock and remote-view notices come as often as it likes: their lines go through limits.
    static PLX::LogRateLimit lockLimit;
    logger().logApiLimited(lockLimit, "PLX::DeviceManager::lock() %s", uid.c_str());
    manager->lock(uid.c_str());
    const uint32_t owner = mRg->findUCID(uid.c_str());
    const std::vector<uint32_t> streams = mStreams->streamsOf(owner, kStreamTypeOutput);
    if (owner != PLX::RG::kNoUCID && !streams.empty()) {
        static PLX::LogRateLimit muteLimit;
        logger().logApiLimited(muteLimit, "PLX::DeviceManager::mute() %s %u %u", uid.c_str(), owner, streams.front());
        manager->mute(uid.c_str(), streams.front());
    }
}

void QV_ClientListener::clientUnlocked(uint32_t ucid) {
    const std::string uid = uidOf(ucid);
    if (uid.empty()) {
        logNoClient(ucid, __LINE__, __func__);
        return;
    }
    PLX::DeviceManager* manager = mRg->mDeviceManager.get();
    if (manager != nullptr && manager->isLocked(uid.c_str())) {
        static PLX::LogRateLimit limit;
        logger().logApiLimited(limit, "PLX::DeviceManager::unlock() %s", uid.c_str());
        manager->unlock(uid.c_str());
    }
}

void QV_ClientListener::clientRemoteViewEnabled(uint32_t ucid, bool enabled) {
    const std::string uid = uidOf(ucid);
    if (uid.empty()) {
        logNoClient(ucid, __LINE__, __func__);
        return;
    }
    if (PLX::DeviceManager* manager = mRg->mDeviceManager.get()) {
        static PLX::LogRateLimit limit;
        logger().logApiLimited(limit, "PLX::DeviceManager::setRemoteViewEnable() %s %d", uid.c_str(), enabled ? 1 : 0);
        manager->setRemoteViewEnable(uid.c_str(), enabled);
    }
}

void QV_ClientListener::clientKickOut(uint32_t ucid, int32_t reason) {
    const std::string uid = uidOf(ucid);
    if (uid.empty()) {
        logNoClient(ucid, __LINE__, __func__);
        return;
    }
    for (const uint32_t streamId : mStreams->streamsOf(ucid, kStreamTypeOutput)) {
        if (std::shared_ptr<StreamSource> source = mStreams->source(streamId)) {
            source->stop();
        }
    }
    logger().log(PLX::Logger::kLevelWarning, "KICK OUT: %s %d", uid.c_str(), reason);
    postNotificationKickOut(uid, reason);
}

std::shared_ptr<RemoteInputReplay> QV_ClientListener::replayOf(uint32_t ucid) {
    std::lock_guard lock(mReplayMutex);
    const auto found = mReplays.find(ucid);
    return found != mReplays.end() ? found->second : nullptr;
}

void QV_ClientListener::clientMouseEvent(uint32_t ucid, const PLX::HIDMouseEvent& event) {
    if (std::shared_ptr<RemoteInputReplay> replay = replayOf(ucid)) {
        replay->clientMouseEvent(event);
    }
}

void QV_ClientListener::clientTouchEvent(uint32_t ucid, const PLX::HIDTouchEvent& event) {
    if (std::shared_ptr<RemoteInputReplay> replay = replayOf(ucid)) {
        replay->clientTouchEvent(event);
    }
}

void QV_ClientListener::resetRemoteInput(const std::string& uid) {
    if (std::shared_ptr<RemoteInputReplay> replay = replayOf(mRg->findUCID(uid.c_str()))) {
        replay->reset();
    }
}

void QV_ClientListener::clientError(uint32_t ucid, int error, int32_t state) {
    const std::string uid = uidOf(ucid);
    if (uid.empty()) {
        logger().log(PLX::Logger::kLevelError, "CLIENT ERROR: THE CLIENT (UCID=%u) IS NOT EXIST. (ERR=%d, STATE=%d)",
                     ucid, error, state);
        return;
    }
    if (isHandlingLoginFailure(uid)) {
        return;
    }
    logger().log(PLX::Logger::kLevelError, "CLIENT ERROR: UCID=%u, UID=%s, ERR=%d, STATE=%d.", ucid, uid.c_str(), error,
                 state);
    postNotificationClientError(uid, error, state);
}

bool QV_ClientListener::moderationModeOf(const char* message) {
    if (message == nullptr) {
        return false;
    }
    const std::optional<platform::Value> parsed = JsonValue::parse(message);
    const platform::Dictionary* object = parsed ? parsed->dictionary() : nullptr;
    if (object == nullptr) {
        return false;
    }
    const platform::Value* on = object->find("on");
    if (on == nullptr) {
        return false;
    }
    if (const std::optional<bool> flag = on->boolValue()) {
        return *flag;
    }
    const std::optional<double> number = on->isNumber() ? on->numberAsDouble() : std::nullopt;
    return number && *number != 0;
}

void QV_ClientListener::clientForwardMessage(uint32_t ucid, const char* message) {
    postNotificationForwardMessage(uidOf(ucid), moderationModeOf(message));
}

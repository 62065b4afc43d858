#include "app/core/QV.h"

#include "app/core/JsonValue.h"
#include "app/core/KeyConfiguration.h"
#include "app/core/QVNotificationNames.h"
#include "app/core/QV_ClientListener.h"
#include "app/core/QV_DeviceManager.h"
#include "app/core/QV_RemoteView.h"
#include "app/core/QV_StreamManagerDelegate.h"
#include "app/core/QV_StreamManagerListener.h"
#include "app/core/QV_ThumbnailCapture.h"
#include "app/core/StreamRegistry.h"
#include "app/core/WindowPosition.h"
#include "app/media/AudioCaptureAU.h"
#include "app/media/SourceProvider.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/LocalizedText.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/SystemLog.h"
#include "platform/foundation/UserDefaults.h"
#include "source/Utils/CentralStore.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/KeyMaterial.h"
#include "source/Utils/Library.h"
#include "source/Utils/Logger.h"
#include "source/session/CentralStoreKeys.h"
#include "source/session/RG.h"

#include <algorithm>

namespace {

// Serialises start and stop; lookups never take it.
std::mutex gStartMutex;
std::atomic<QV*> gFacade{nullptr};

PLX::Logger& logger() {
    return PLX::Logger::getInstance();
}

// Store writes are queued for the store's thread without waiting; their results change nothing here.
void storeBool(const char* key) {
    if (PLX::CentralStore* store = PLX::CentralStore::getInstance()) {
        store->setBool(key, true, false);
    }
}

void storeText(const char* key, const std::string& text) {
    if (PLX::CentralStore* store = PLX::CentralStore::getInstance()) {
        store->setData(key, text.data(), static_cast<int32_t>(text.size()), false);
    }
}

} // namespace

QV* QV::start() {
    std::lock_guard lock(gStartMutex);
    if (QV* running = gFacade.load(std::memory_order_acquire)) {
        return running;
    }
    if (PLX::RG::createInstance(kRegistryLogLevel) != PLX::eErrorCodeSuccess) {
        platform::systemLog("THE CLIENT REGISTRY CANNOT BE CREATED; THE APPLICATION CORE DOES NOT START.");
        return nullptr;
    }
    QV* facade = new QV(PLX::RG::getInstance());
    // The key material comes first: the log is enciphered with its log key, and no session may start before the
    // handshake keys are in the library.
    facade->mKeyConfiguration = KeyConfiguration::install(PLX::KeyMaterial::shared(), PLX::KeyMaterial::defaultPath());
    facade->readMarkersAndOpenLog();
    // A run that ended without switching the sound back (killed, crashed) left the user on the loopback device: the
    // user's own devices come back before anything else starts.
    media::AudioCaptureAU::sharedInstance().recoverDevicesLeftSwitched();
    facade->writeSwitches();
    // The client listener is registered before the recycler opens, so no client ever runs without it.
    StreamRegistry* streams = StreamRegistry::start(facade->mRg);
    QV_ClientListener::start(facade->mRg, streams);
    facade->openRecycler();
    facade->writeIdentity();
    facade->loadSettings();
    facade->initWindowPosition();
    gFacade.store(facade, std::memory_order_release);
    // The remote-view bridge comes before the device manager bridge, and the stream manager delegate and listener
    // bridges and the thumbnail sender after it, in that order, each published when complete.
    QV_RemoteView::start(facade->mRg, streams);
    QV_DeviceManager::start(facade->mRg);
    QV_StreamManagerDelegate::start(facade->mRg, streams);
    QV_StreamManagerListener::start(facade->mRg, streams);
    QV_ThumbnailCapture::start(facade->mRg);
    facade->loadBookmarkList();
    facade->initNotificationListener();
    return facade;
}

// No search or connect may outlive the bridges it uses: the observers go first, then the facade's queued work is
// waited for, then the bridges end in the reverse order of their start.
void QV::stop() {
    std::lock_guard lock(gStartMutex);
    QV* facade = gFacade.load(std::memory_order_acquire);
    if (facade == nullptr) {
        return;
    }
    // The main queue's delayed work (the capture's second half of a close) will not run any more.
    media::AudioCaptureAU::sharedInstance().closeNow();
    facade->mDefaults.synchronize();
    facade->releaseNotificationListener();
    facade->mWork.wait();
    facade->logOutOfEveryReceiver();
    // The thumbnail sender started last; a send still under way ends on its own (the registry checks its session).
    QV_ThumbnailCapture::stop();
    PLX::RG* rg = facade->mRg;
    // Sessions still open end here, and every finished session is deleted now (its event thread joined, its last
    // reports made), while the bridges they report to, the device manager among them, still stand.
    rg->releaseAllClients();
    rg->mRecycler.close();
    QV_DeviceManager::stop();
    gFacade.store(nullptr, std::memory_order_release);
    delete facade;
    // The stream manager goes next, then the bridges it and the sessions reported to.
    rg->releaseListeners();
    QV_StreamManagerDelegate::stop();
    QV_StreamManagerListener::stop();
    QV_ClientListener::stop();
    // The streams held the remote-view adapters until the stream manager went.
    QV_RemoteView::stop();
    StreamRegistry::stop();
    // The streams' units wait half a second on the main queue before they close, which will not come: they close
    // now (their capture threads joined), and the sound capture they closed does its second half at once.
    media::SourceProvider::SharedInstance().closeNow();
    media::AudioCaptureAU::sharedInstance().closeNow();
}

// Whoever quits leaves each receiver as a disconnect does: LogOut, then ByeBye, so the receiver does not wait for a
// silent connection to time out. The sessions' releases below handle the disconnects still queued before they end.
void QV::logOutOfEveryReceiver() {
    std::vector<std::string> uids;
    {
        auto lock = mRg->lockTables();
        for (const PLX::Device* device : mRg->mConnectedDevices) {
            uids.push_back(device->info.uid);
        }
    }
    for (const std::string& uid : uids) {
        mRg->disconnect(uid.c_str());
    }
}

QV* QV::SharedInstance() {
    return gFacade.load(std::memory_order_acquire);
}

QV::QV(PLX::RG* rg) : mRg(rg), mDefaults(platform::UserDefaults::standard()) {}

QV::~QV() {
    {
        auto lock = mRg->lockTables();
        for (auto& [uid, device] : mRg->mDevices) {
            delete device;
        }
        mRg->mDevices.clear();
        mRg->mConnectedDevices.clear();
        mRg->mBookmarkedDevices.clear();
        mRg->mOtherDevices.clear();
    }
    mRg->mRecycler.close();
    if (mLogOpened) {
        logger().close();
    }
}

QV::Identity QV::identityOf(const std::string& bundleName, const std::string& shortVersion,
                            const std::string& buildVersion) {
    Identity identity{bundleName, shortVersion + "." + buildVersion};
    std::replace(identity.appName.begin(), identity.appName.end(), ' ', '_');
    return identity;
}

// Without a Documents folder there is no log file and no switch, and diagnostic mode stays off.
void QV::readMarkersAndOpenLog() {
    mDocuments = platform::Paths::documentsDirectory();
    if (mDocuments.empty()) {
        return;
    }
    const std::string debugPath = mDocuments + "/" + kDebugMarker;
    mDebugMode = platform::Files::exists(debugPath);
    if (const auto text = platform::Files::read(debugPath, kMaxDebugFileSize); text && !text->empty()) {
        mDebugConfig = JsonValue::parse(*text);
        if (mDebugConfig) {
            mDebugText = *text;
        }
    }

    const int level = mDebugMode ? kDebugLogLevel : kLogLevel;
    const std::vector<uint8_t>& key = PLX::KeyMaterial::shared().logKey();
    if (key.empty()) {
        // The log is written only enciphered; without a key it is not written at all. A configuration that did not
        // load has said so already, naming its file.
        if (mKeyConfiguration.fault == KeyConfiguration::Fault::None ||
            mKeyConfiguration.fault == KeyConfiguration::Fault::Incomplete) {
            platform::systemLog("NO LOG KEY IS CONFIGURED; THE LOG IS NOT WRITTEN TO A FILE.");
        }
        logger().setLogLevel(level);
        return;
    }
    const std::string directory = mDocuments + "/";
    mLogOpened = logger().open(kLogName, directory.c_str(), key.data(), static_cast<int>(key.size()), level, 0) ==
                 PLX::eErrorCodeSuccess;
    if (!mLogOpened) {
        logger().setLogLevel(level);
    }
}

// A switch is only ever written as true; the discovery's own defaults stand for the others.
void QV::writeSwitches() {
    if (mDocuments.empty()) {
        return;
    }
    if (mDebugMode) {
        storeBool(PLX::kKeyDebugMode);
        if (!mDebugText.empty()) {
            storeText(PLX::kKeyDebugConfig, mDebugText);
        }
    }
    if (platform::Files::exists(mDocuments + "/" + kMulticastOnlyMarker)) {
        storeBool(PLX::kKeyDiscoveryMulticastOnly);
    } else if (platform::Files::exists(mDocuments + "/" + kBroadcastOnlyMarker)) {
        storeBool(PLX::kKeyDiscoveryBroadcastOnly);
    }
    if (platform::Files::exists(mDocuments + "/" + kDiscoveryDumpMarker)) {
        storeBool(PLX::kKeyDiscoveryDumpEchoPacket);
    }
}

// From now on the recycler's thread deletes the clients that finish.
void QV::openRecycler() {
    mRg->mRecycler.open();
}

void QV::writeIdentity() {
    const Identity identity =
        identityOf(platform::Bundle::name(), platform::Bundle::shortVersion(), platform::Bundle::buildVersion());
    storeText(PLX::kKeyAppName, identity.appName);
    storeText(PLX::kKeyAppVersion, identity.appVersion);
    if (PLX::CentralStore* store = PLX::CentralStore::getInstance()) {
        store->setInt32(PLX::kKeyAppType, kAppType, false);
    }
    storeText(PLX::kKeyVendor, kVendor);
    storeText(PLX::kKeyModel, kModel);
}

void QV::logOp(int operation) {
    logger().logOp(operation);
}

void QV::logOp(int operation, const std::string& msg) {
    logger().logOp(operation, "%s", msg.c_str());
}

void QV::logApi(const std::string& text) {
    logger().logApi("%s", text.c_str());
}

void QV::logCallback(const std::string& text) {
    logger().logCallback("%s", text.c_str());
}

void QV::logError(const std::string& text) {
    logger().logError("%s", text.c_str());
}

void QV::logWarning(const std::string& text) {
    logger().logWarning("%s", text.c_str());
}

void QV::log(int level, const std::string& msg) {
    logger().log(level, "%s", msg.c_str());
}

std::string QV::ToStateString(int state) {
    if (state < 0 || state >= static_cast<int>(QVNotificationNames::kDeviceStateNames.size()) ||
        state == PLX::ePLXDeviceStateDisconnecting) {
        return {};
    }
    return platform::LocalizedText::lookup(QVNotificationNames::kDeviceStateNames[static_cast<size_t>(state)]);
}

int32_t QV::Base64Decode(const char* input, int inputSize, uint8_t* output, int outputSize) {
    return PLX::base64DecodeData(input, inputSize, output, outputSize);
}

bool QV::VerifySignature(const uint8_t* data, int dataSize, const uint8_t* signature, int signatureSize) {
    return PLX::verifySignature(data, dataSize, signature, signatureSize);
}

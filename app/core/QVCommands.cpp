// The facade's commands on receivers, its counters and flags, and its notices for the windows.
#include "app/core/Payload.h"
#include "app/core/QV.h"
#include "app/core/QVNotificationNames.h"
#include "app/core/QV_ThumbnailCapture.h"
#include "app/media/SourceProvider.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/LocalizedText.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/SystemLog.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"
#include "source/session/RG.h"

namespace {

using namespace QVNotificationNames;

PLX::Logger& logger() {
    return PLX::Logger::getInstance();
}

constexpr const char* kSourceVideoQueneClean = "SourceVideoQueneClean";
constexpr const char* kSourceVideoQueneStuck = "SourceVideoQueneStuck";
constexpr const char* kOkTitleKey = "OK";

// "L<number>:-[QV reqKeyFrame:]: ", the fixed head of the key-frame request's error texts.
std::string keyFrameMessage(int number) {
    return "L" + std::to_string(number) + ":-[QV reqKeyFrame:]: ";
}

enum DialogType : int32_t { kDialogInfo = 0, kDialogWarning = 1, kDialogError = 2 };

} // namespace

void QV::connect(const std::string& uid) {
    PLX::RG* rg = mRg;
    platform::dispatch::Queue::global().async(mWork, [rg, uid] { rg->connect(uid.c_str()); });
}

void QV::disconnect(const std::string& uid) {
    mRg->disconnect(uid.c_str());
}

void QV::disconnectAll() {
    media::SourceProvider::SharedInstance().releaseAllSources();
}

void QV::logIn(const std::string& uid, const std::string& pinCode) {
    const std::string name = getDisplayName();
    mRg->logIn(uid.c_str(), name.c_str(), reinterpret_cast<const uint8_t*>(pinCode.data()),
               static_cast<int32_t>(pinCode.size()));
}

void QV::logOut(const std::string& uid) {
    mRg->logOut(uid.c_str());
}

void QV::play(const std::string& uid, int32_t layoutPosition) {
    mRg->startStream(uid.c_str(), layoutPosition);
}

void QV::stop(const std::string& uid) {
    mRg->stopStream(uid.c_str());
    clearTimeoutCount(uid);
}

void QV::pause(const std::string& uid) {
    mRg->pauseStream(uid.c_str());
}

void QV::resume(const std::string& uid, int32_t layoutPosition) {
    mRg->resumeStream(uid.c_str(), layoutPosition);
}

void QV::mute(const std::string& uid) {
    mRg->mute(uid.c_str());
}

void QV::unmute(const std::string& uid) {
    mRg->unmute(uid.c_str());
}

void QV::fullScreen(const std::string& uid) {
    mRg->fullScreen(uid.c_str());
}

void QV::autoLayout(const std::string& uid) {
    mRg->autoLayout(uid.c_str());
}

void QV::enableTouchBack(const std::string& uid) {
    std::lock_guard lock(mInstanceMutex);
    mRg->withClient(mRg->findUCID(uid.c_str()), [](PLX::Client* client) { client->enableTouchBack(); });
}

void QV::disableTouchBack(const std::string& uid) {
    std::lock_guard lock(mInstanceMutex);
    mRg->withClient(mRg->findUCID(uid.c_str()), [](PLX::Client* client) { client->disableTouchBack(); });
}

void QV::bookmark(const std::string& uid) {
    if (PLX::DeviceManager* manager = mRg->mDeviceManager.get()) {
        logApi("PLX::DeviceManager::bookmark() " + uid);
        manager->bookmark(uid.c_str());
    }
}

void QV::unbookmark(const std::string& uid) {
    if (PLX::DeviceManager* manager = mRg->mDeviceManager.get()) {
        logApi("PLX::DeviceManager::unbookmark() " + uid);
        manager->unbookmark(uid.c_str());
    }
}

void QV::setManualDeviceOffline(const std::string& uid) {
    PLX::DeviceManager* manager = mRg->mDeviceManager.get();
    if (manager == nullptr || !manager->isManual(uid.c_str()) || manager->isBookmarked(uid.c_str())) {
        return;
    }
    logger().logApi("PLX::DeviceManager::setState() %s %d", uid.c_str(), static_cast<int>(PLX::ePLXDeviceStateOffline));
    manager->setState(uid.c_str(), PLX::ePLXDeviceStateOffline);
}

void QV::setNetworkAvailable(bool available) {
    {
        std::lock_guard lock(mInstanceMutex);
        if (mNetworkAvailable == available) {
            return;
        }
        mNetworkAvailable = available;
    }
    logger().log(PLX::Logger::kLevelInfo, available ? "NETWORK: ON" : "NETWORK: OFF");
    PLX::DeviceManager* manager = mRg->mDeviceManager.get();
    if (manager == nullptr) {
        logger().log(PLX::Logger::kLevelError, "THE DEVICE MANAGER IS NULL.");
        return;
    }
    manager->setNetworkAvailable(available);
}

bool QV::isNetworkAvailable() const {
    std::lock_guard lock(mInstanceMutex);
    return mNetworkAvailable;
}

void QV::reqKeyFrame(const std::string& uid) {
    std::unique_lock lock(mInstanceMutex);
    const uint32_t ucid = mRg->findUCID(uid.c_str());
    if (ucid == PLX::RG::kNoUCID) {
        lock.unlock();
        postNotificationPLX2APIUsageError(keyFrameMessage(1106) + "CLIENT (UID=" + uid + ") IS NOT EXIST.");
        return;
    }
    PLX::Client* session = nullptr;
    int result = PLX::eErrorCodeSuccess;
    const bool found = mRg->withClient(ucid, [&](PLX::Client* client) {
        logger().logApi("PLX::Client::reqKeyFrame() %s %u", uid.c_str(), 0u);
        session = client;
        result = client->reqKeyFrame(0);
    });
    lock.unlock();
    if (!found) {
        postNotificationPLX2InternalError(keyFrameMessage(1117) + "CLIENT (UID=" + uid +
                                          ", UCID=" + std::to_string(ucid) + ") IS NOT EXIST.");
        return;
    }
    if (result == PLX::eErrorCodeSuccess) {
        return;
    }
    logger().log(PLX::Logger::kLevelError, "REQUEST KEY FRAME FAILED. UID=%s, UCID=%u, SID=%u, ERR=%d", uid.c_str(),
                 ucid, 0u, result);
    // Only a session still registered is ended; one released meanwhile is left to its recycler.
    mRg->releaseClient(session);
    postNotificationPLX2APIUsageError(keyFrameMessage(1134) + "CLIENT (" + uid + ", " + std::to_string(ucid) +
                                      ") REQUEST KEY FRAME FAILED. (" + std::to_string(result) + ")");
}

void QV::setTimeoutCount(const std::string& uid, uint32_t serialNum) {
    std::lock_guard lock(mInstanceMutex);
    ++mTimeoutDict[uid][serialNum];
}

void QV::recoverTimeoutCount(const std::string& uid, uint32_t serialNum) {
    std::lock_guard lock(mInstanceMutex);
    const auto found = mTimeoutDict.find(uid);
    if (found != mTimeoutDict.end()) {
        found->second.erase(serialNum);
    }
}

int QV::getTimeoutCount(const std::string& uid) {
    std::lock_guard lock(mInstanceMutex);
    const auto found = mTimeoutDict.find(uid);
    int total = 0;
    if (found != mTimeoutDict.end()) {
        for (const auto& [serial, count] : found->second) {
            total += count;
        }
    }
    return total;
}

void QV::clearTimeoutCount(const std::string& uid) {
    std::lock_guard lock(mInstanceMutex);
    mTimeoutDict.erase(uid);
}

void QV::setDynamicResolutionScaling(const std::string& uid, bool enable) {
    std::lock_guard lock(mInstanceMutex);
    if (!mDrcDict) {
        mDrcDict.emplace();
    }
    (*mDrcDict)[uid] = enable;
}

bool QV::getDynamicResolutionScaling(const std::string& uid) {
    std::lock_guard lock(mInstanceMutex);
    if (!mDrcDict) {
        return false;
    }
    const auto found = mDrcDict->find(uid);
    return found != mDrcDict->end() && found->second;
}

void QV::moveDynamicResolutionScaling(const std::string& oldUid, const std::string& newUid) {
    std::lock_guard lock(mInstanceMutex);
    if (!mDrcDict || oldUid == newUid) {
        return;
    }
    const auto found = mDrcDict->find(oldUid);
    if (found == mDrcDict->end()) {
        return;
    }
    // The flag of this session, just reported, wins over one kept under the MAC from an earlier session.
    (*mDrcDict)[newUid] = found->second;
    mDrcDict->erase(found);
}

void QV::postLater(const char* name, platform::Dictionary payload) {
    platform::dispatch::Queue::global().async(mWork, [name, payload = std::move(payload)]() mutable {
        platform::NotificationCenter::defaultCenter().post(name, std::move(payload));
    });
}

void QV::showError(const std::string& message) {
    postNotificationShowDialog(kDialogError, message, platform::LocalizedText::lookup(kOkTitleKey));
}

void QV::showWarning(const std::string& message) {
    postNotificationShowDialog(kDialogWarning, message, platform::LocalizedText::lookup(kOkTitleKey));
}

void QV::showInfo(const std::string& message) {
    postNotificationShowDialog(kDialogInfo, message, platform::LocalizedText::lookup(kOkTitleKey));
}

void QV::postNotificationShowDialog(int32_t type, const std::string& message, const std::string& okTitle) {
    postLater(kShowDialog,
              platform::Dictionary{{kKeyType, type}, {kKeyMessage, message}, {kKeyValue, 1}, {kKeyTitle1, okTitle}});
}

void QV::postNotificationHideDialog() {
    postLater(kHideDialog, {});
}

void QV::postNotificationSearchToken(const std::string& token) {
    postLater(kSearchToken, platform::Dictionary{{kKeyToken, token}});
}

void QV::postNotificationSearchEnter(const std::string& token) {
    postLater(kSearchEnter, platform::Dictionary{{kKeyToken, token}});
}

void QV::showRemoteViewWindow(const std::string& uid) {
    postLater(kShowRemoteViewWindow, platform::Dictionary{{kKeyUID, uid}});
}

void QV::postNotificationContentSharing(const std::string& uid, const platform::Value& color) {
    platform::NotificationCenter::defaultCenter().post(kContentSharing,
                                                       platform::Dictionary{{kKeyUID, uid}, {kKeyColor, color}});
}

void QV::postNotificationNoRecordPermission() {
    platform::NotificationCenter::defaultCenter().post(kNoScreenRecordPermission);
}

void QV::postNotificationPLX2APIUsageError(const std::string& message) {
    logger().log(PLX::Logger::kLevelError, "PLX2 API USAGE ERROR: %s", message.c_str());
    postLater(kPLX2APIUsageError, platform::Dictionary{{kKeyMessage, message}});
}

void QV::postNotificationPLX2InternalError(const std::string& message) {
    logger().log(PLX::Logger::kLevelError, "PLX2 INTERNAL ERROR: %s", message.c_str());
    postLater(kPLX2InteranlError, platform::Dictionary{{kKeyMessage, message}});
}

void QV::initNotificationListener() {
    releaseNotificationListener();
    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
    center.addObserver(this, kSearchEnter,
                       [this](const platform::Notification& note) { notificationSearchEnter(note); });
    center.addObserver(this, kSourceVideoQueneClean,
                       [this](const platform::Notification& note) { notificationVideoQueneClean(note); });
    center.addObserver(this, kSourceVideoQueneStuck,
                       [this](const platform::Notification& note) { notificationVideoQueneStuck(note); });
}

void QV::releaseNotificationListener() {
    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
    center.removeObserver(this, kSearchEnter);
    center.removeObserver(this, kSourceVideoQueneClean);
    center.removeObserver(this, kSourceVideoQueneStuck);
}

void QV::notificationVideoQueneClean(const platform::Notification& notification) {
    const std::string* uid = Payload::text(notification.userInfo, kKeyUID);
    platform::systemLog("SOURCE VIDEO QUEUE CLEAN: %s", uid != nullptr ? uid->c_str() : "");
    if (QV_ThumbnailCapture* thumbnails = QV_ThumbnailCapture::SharedInstance(); thumbnails && uid != nullptr) {
        thumbnails->setIsPaused(false, *uid);
    }
}

void QV::notificationVideoQueneStuck(const platform::Notification& notification) {
    const std::string* uid = Payload::text(notification.userInfo, kKeyUID);
    platform::systemLog("SOURCE VIDEO QUEUE STUCK: %s", uid != nullptr ? uid->c_str() : "");
    if (QV_ThumbnailCapture* thumbnails = QV_ThumbnailCapture::SharedInstance(); thumbnails && uid != nullptr) {
        thumbnails->setIsPaused(true, *uid);
    }
}

#include "app/ui/main/QVDeviceList.h"

#include "app/core/Payload.h"
#include "app/core/QVNotificationNames.h"
#include "app/ui/kit/Texts.h"
#include "app/ui/main/DispatchHelpers.h"
#include "app/ui/main/FacadeCore.h"
#include "app/ui/main/UINotificationNames.h"
#include "app/ui/main/UINotifications.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/KeyMaterial.h"

#include <algorithm>
#include <array>

namespace names = QVNotificationNames;

namespace {

// The update service's names for this application.
constexpr const char* kUpdatePath = "clientOTA";
constexpr const char* kUpdateJsonFilename = "Sollune_macOS.json";
constexpr const char* kUpdateJsonTestFilename = "Test_Sollune_macOS.json";
constexpr const char* kUpdateTestFilename = "nimbra.otatest";

// A receiver that asks for a code of this length asks for none the user could type.
constexpr int32_t kNoCodeLength = 1;
// The core's event number for a finished disconnection.
constexpr int32_t kEventDisconnected = 2;

constexpr std::array<const char*, 7> kStatusKeys = {"OFFLINE",   "STANDBY",    "DISCONNECTING", "CONNECTING",
                                                    "CONNECTED", "PROJECTING", "PAUSED"};

// Log-ins that ended without the receiver's answer: the dialog is cancelled rather than asked again.
bool endedWithoutAnswer(int32_t error) {
    return error == PLX::eErrorCodeTimeout || error == PLX::eErrorCodeEof || error == PLX::eErrorCodeIO;
}

void stopThumbnailsAndDisconnect(QVDeviceList::Core& core, const std::string& uid) {
    core.stopThumbnails(uid);
    core.disconnect(uid);
}

} // namespace

// The update client's listener: passes its events to the model while the model exists. Both live on the main
// thread, where the client delivers.
class QVDeviceList::UpdateRelay : public OTAUpdaterListener {
public:
    explicit UpdateRelay(QVDeviceList* model) : mModel(model) {}
    void detach() { mModel = nullptr; }

    void onOTAUpdaterError(const platform::net::Error& error) override {
        if (mModel != nullptr) {
            mModel->onOTAUpdaterError(error);
        }
    }
    void onOTAUpdaterGotVersionInformation(const platform::Dictionary& information) override {
        if (mModel != nullptr) {
            mModel->onOTAUpdaterGotVersionInformation(information);
        }
    }
    void onOTAUpdaterDownloadBegin(int32_t size) override {
        if (mModel != nullptr) {
            mModel->onOTAUpdaterDownloadBegin(size);
        }
    }
    void onOTAUpdaterDownloading(int32_t bytes) override {
        if (mModel != nullptr) {
            mModel->onOTAUpdaterDownloading(bytes);
        }
    }
    void onOTAUpdaterDownloadEnd(const platform::Bytes& data) override {
        if (mModel != nullptr) {
            mModel->onOTAUpdaterDownloadEnd(data);
        }
    }

private:
    QVDeviceList* mModel;
};

std::optional<QVDeviceList::Status> QVDeviceList::statusFromRawValue(int64_t raw) {
    if (raw < 0 || raw >= static_cast<int64_t>(kStatusKeys.size())) {
        return std::nullopt;
    }
    return static_cast<Status>(raw);
}

QString QVDeviceList::statusName(Status status) {
    const auto raw = static_cast<int32_t>(status);
    return kit::text(raw >= 1 && raw < static_cast<int32_t>(kStatusKeys.size()) ? kStatusKeys[raw] : kStatusKeys[0]);
}

QVDeviceList& QVDeviceList::shared() {
    // Never destroyed: notices and update events may reach it until the process ends.
    static QVDeviceList* const model = new QVDeviceList(std::make_shared<FacadeCore>());
    return *model;
}

QVDeviceList::QVDeviceList(std::shared_ptr<Core> core, const PLX::KeyMaterial* updateConfiguration)
    : mCore(std::move(core)), mOta(updateConfiguration != nullptr ? std::make_unique<OTAUpdater>(*updateConfiguration)
                                                                  : std::make_unique<OTAUpdater>()),
      mRelay(std::make_shared<UpdateRelay>(this)), mUpdateHost(mOta->hostname()),
      mUpdateConfiguration(updateConfiguration != nullptr ? updateConfiguration : &PLX::KeyMaterial::shared()) {
    mOta->setListener(mRelay);
    const bool installed = mCore->detectAudioDriver();
    mAudioDriverInstalled = installed;
    mCore->setAudioEnabled(installed);
}

QVDeviceList::~QVDeviceList() {
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    mRelay->detach();
    mOta.reset();
}

void QVDeviceList::setUp() {
    mOta->setHostname(mUpdateHost);
    mOta->setPath(kUpdatePath);
    mOta->setJsonFilename(kUpdateJsonFilename);
    mOta->setJsonTestFilename(kUpdateJsonTestFilename);
    mOta->setTestFilename(kUpdateTestFilename);
    observeLoginFlow();
}

void QVDeviceList::observeLoginFlow() {
    using Handler = void (QVDeviceList::*)(const platform::Notification&);
    const std::pair<const char*, Handler> observed[] = {
        {names::kNeedPinCode, &QVDeviceList::notifictaionNeedPinCode},
        {names::kClientLoginFailed, &QVDeviceList::notifictaionClientLoginFailed},
        {UINotificationNames::kLoginDialogOkAction, &QVDeviceList::notifictaionLoginDialogOkAction},
        {UINotificationNames::kLoginDialogCancelAction, &QVDeviceList::notifictaionLoginDialogCancelAction},
        {names::kEventQuene, &QVDeviceList::notifyNextEvent},
    };
    for (const auto& entry : observed) {
        const Handler handler = entry.second;
        reAddObserver(
            this, [this, handler](const platform::Notification& notice) { (this->*handler)(notice); }, entry.first);
    }
}

void QVDeviceList::notifictaionNeedPinCode(const platform::Notification& notice) {
    const std::string* uid = Payload::text(notice.userInfo, names::kKeyUID);
    const auto type = Payload::integer(notice.userInfo, names::kKeyType);
    const auto length = Payload::integer(notice.userInfo, names::kKeyLength);
    if (uid == nullptr || !type || !length) {
        return;
    }
    if (*length != kNoCodeLength) {
        postShowLoginDialog(*uid, mLoginRetryCount);
    }
}

void QVDeviceList::notifictaionClientLoginFailed(const platform::Notification& notice) {
    const std::string* uid = Payload::text(notice.userInfo, names::kKeyUID);
    const auto error = Payload::integer(notice.userInfo, names::kKeyError);
    if (uid == nullptr || !error) {
        return;
    }
    if (endedWithoutAnswer(*error)) {
        postLoginDialogCancelAction(*uid);
        mCore->showError(kit::text("LOGIN_TIMEOUT").toStdString());
        return;
    }
    ++mLoginRetryCount;
    mLoginFailedErrorCode = *error;
}

void QVDeviceList::notifictaionLoginDialogOkAction(const platform::Notification& notice) {
    const std::string* uid = Payload::text(notice.userInfo, names::kKeyUID);
    const std::string* code = Payload::text(notice.userInfo, names::kKeyValue);
    if (uid == nullptr || code == nullptr) {
        return;
    }
    mCore->logIn(*uid, *code);
}

void QVDeviceList::notifictaionLoginDialogCancelAction(const platform::Notification& notice) {
    const std::string* uid = Payload::text(notice.userInfo, names::kKeyUID);
    if (uid == nullptr) {
        return;
    }
    mLoginRetryCount = 0;
    mLoginFailedErrorCode = 0;
    postHideLoginDialog(*uid);
    postHideLoading();
    // The core is shared with the block, so a disconnect still on its way finds it after this model has gone.
    dispatchGlobalAsync([core = mCore, uid = *uid] { stopThumbnailsAndDisconnect(*core, uid); });
}

void QVDeviceList::notifyNextEvent(const platform::Notification& notice) {
    const auto event = Payload::integer(notice.userInfo, names::kKeyEvent);
    if (event && *event == kEventDisconnected) {
        mDisconnectSemaphore.signal();
    }
}

void QVDeviceList::abortConnection(const std::string& uid) {
    stopThumbnailsAndDisconnect(*mCore, uid);
}

void QVDeviceList::addOTAListener(std::shared_ptr<OTAUpdaterListener> listener) {
    if (!listener) {
        return;
    }
    std::lock_guard<std::mutex> lock(mOtaListenerMutex);
    if (std::find(mOtaListeners.begin(), mOtaListeners.end(), listener) == mOtaListeners.end()) {
        mOtaListeners.push_back(std::move(listener));
    }
}

void QVDeviceList::removeOTAListener(const OTAUpdaterListener* listener) {
    std::lock_guard<std::mutex> lock(mOtaListenerMutex);
    const auto found = std::find_if(mOtaListeners.begin(), mOtaListeners.end(),
                                    [listener](const auto& held) { return held.get() == listener; });
    if (found != mOtaListeners.end()) {
        mOtaListeners.erase(found);
    }
}

size_t QVDeviceList::otaListenerCount() const {
    std::lock_guard<std::mutex> lock(mOtaListenerMutex);
    return mOtaListeners.size();
}

void QVDeviceList::forEachOTAListener(const std::function<void(OTAUpdaterListener&)>& call) {
    std::vector<std::shared_ptr<OTAUpdaterListener>> listeners;
    {
        std::lock_guard<std::mutex> lock(mOtaListenerMutex);
        listeners = mOtaListeners;
    }
    for (const auto& listener : listeners) {
        call(*listener);
    }
}

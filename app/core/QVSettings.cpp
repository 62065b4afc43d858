// The facade's settings, favourites and window position.
#include "app/core/FavoriteListFile.h"
#include "app/core/QV.h"
#include "app/core/QVNotificationNames.h"
#include "app/core/WindowPosition.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/SystemLog.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/UserAccount.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"
#include "source/session/RG.h"

namespace {

using namespace QVNotificationNames;

constexpr const char* kEmptyFavoriteList = "{\"FavoriteList\":[]}";

const char* orNull(const std::optional<std::string>& text) {
    return text ? text->c_str() : "(null)";
}

std::string textOf(const platform::Dictionary& object, const char* key) {
    const std::string* text = object.getString(key);
    return text != nullptr ? *text : std::string();
}

} // namespace

void QV::loadSettings() {
    std::optional<std::string> displayName = mDefaults.stringForKey(kSettingsDisplayName);
    if (!displayName || displayName->empty()) {
        displayName = getDefaultDisplayName();
    }
    const bool autoProjection = mDefaults.boolForKey(kSettingsAutoProjection).value_or(false);
    const bool autoUnmute = mDefaults.boolForKey(kSettingsAutoUnmute).value_or(false);
    const bool autoCheck = mDefaults.boolForKey(kSettingsAutoCheckNewVersion).value_or(true);
    std::optional<std::string> bookmarkPath = mDefaults.stringForKey(kSettingsBookmarkListFilePath);
    if (!bookmarkPath || bookmarkPath->empty()) {
        bookmarkPath = mDocuments.empty()
                           ? std::nullopt
                           : std::optional<std::string>(mDocuments + "/" + FavoriteListFile::kDefaultFileName);
    }
    {
        std::lock_guard lock(mSettingsMutex);
        mSettingsDisplayName = displayName;
        mSettingsAutoProjection = autoProjection;
        mSettingsAutoUnmute = autoUnmute;
        mSettingsAutoCheckNewVersion = autoCheck;
    }
    // Stores the default path when there was none, so the user finds it in the settings file.
    setBookmarkListFilePath(bookmarkPath);

    platform::systemLog("DISPLAY NAME: %s", orNull(displayName));
    platform::systemLog("AUTO PROJECTION: %d", autoProjection ? 1 : 0);
    platform::systemLog("AUTO CHECK NEW VERSION: %d", autoCheck ? 1 : 0);
    platform::systemLog("BOOKMARK LIST FILE PATH: %s", orNull(bookmarkPath));
}

std::string QV::getDisplayName() {
    std::optional<std::string> name = mDefaults.stringForKey(kSettingsDisplayName);
    if (!name || name->empty()) {
        name = getDefaultDisplayName();
    }
    std::lock_guard lock(mSettingsMutex);
    mSettingsDisplayName = name;
    return *name;
}

void QV::setDisplayName(const std::optional<std::string>& name) {
    {
        std::lock_guard lock(mSettingsMutex);
        mSettingsDisplayName = name;
    }
    mDefaults.set(kSettingsDisplayName, name.value_or(std::string()));
    mDefaults.synchronize();
}

bool QV::isAutoProjection() const {
    std::lock_guard lock(mSettingsMutex);
    return mSettingsAutoProjection;
}

void QV::setAutoProjection(bool on) {
    {
        std::lock_guard lock(mSettingsMutex);
        mSettingsAutoProjection = on;
    }
    mDefaults.set(kSettingsAutoProjection, on);
    mDefaults.synchronize();
}

bool QV::isAutoUnmute() const {
    std::lock_guard lock(mSettingsMutex);
    return mSettingsAutoUnmute;
}

void QV::setAutoUnmute(bool on) {
    {
        std::lock_guard lock(mSettingsMutex);
        mSettingsAutoUnmute = on;
    }
    mDefaults.set(kSettingsAutoUnmute, on);
    mDefaults.synchronize();
}

bool QV::isAutoCheckNewVersion() const {
    std::lock_guard lock(mSettingsMutex);
    return mSettingsAutoCheckNewVersion;
}

void QV::setAutoCheckNewVersion(bool on) {
    {
        std::lock_guard lock(mSettingsMutex);
        mSettingsAutoCheckNewVersion = on;
    }
    mDefaults.set(kSettingsAutoCheckNewVersion, on);
    mDefaults.synchronize();
}

std::string QV::getBookmarkListFilePath() const {
    std::lock_guard lock(mSettingsMutex);
    return mSettingsBookmarkListFilePath.value_or(std::string());
}

void QV::setBookmarkListFilePath(const std::optional<std::string>& path) {
    {
        std::lock_guard lock(mSettingsMutex);
        mSettingsBookmarkListFilePath = path;
    }
    mDefaults.set(kSettingsBookmarkListFilePath, path.value_or(std::string()));
    mDefaults.synchronize();
}

std::string QV::getDefaultDisplayName() {
    return platform::UserAccount::fullName();
}

// Each receiver added here is reported to the device manager bridge before the call returns, and the bridge
// writes the favourites file anew from the bookmarked receivers known so far.
void QV::loadBookmarkList() {
    const std::string path = getBookmarkListFilePath();
    const FavoriteListFile::Contents contents = FavoriteListFile::read(path);
    if (contents.state == FavoriteListFile::State::Damaged) {
        PLX::Logger::getInstance().logError("BOOKMARK LIST FILE CANNOT BE READ; IT IS LEFT AS IT IS: %s (L%d:%s)",
                                            path.c_str(), __LINE__, __func__);
        platform::systemLog("BOOKMARK LIST FILE CANNOT BE READ; IT IS LEFT AS IT IS: %s", path.c_str());
        return;
    }
    for (const FavoriteEntry& entry : contents.entries) {
        extracted(entry.ip, entry.mac, entry.name);
    }
}

int QV::extracted(const std::string& ip, const std::string& mac, const std::string& name) {
    PLX::DeviceManager* manager = mRg->mDeviceManager.get();
    if (manager == nullptr) {
        return PLX::eErrorCodeNotInitialized;
    }
    PLX::Logger::getInstance().logApi("PLX::DeviceManager::addDevice() %s %s %s %u %d", name.c_str(), mac.c_str(),
                                      ip.c_str(), static_cast<unsigned>(kBookmarkPort), 1);
    return manager->addDevice(name.c_str(), mac.c_str(), ip.c_str(), kBookmarkPort, true);
}

int QV::resetBookmarkList() {
    return FavoriteListFile::write(getBookmarkListFilePath(), {});
}

int QV::generateFavoriteListFile(const std::string& path) {
    return FavoriteListFile::writeText(path, kEmptyFavoriteList);
}

int QV::saveBookmarkedList(const platform::Array& list, const std::string& path) {
    std::vector<FavoriteEntry> entries;
    for (const platform::Value& element : list) {
        if (const platform::Dictionary* object = element.dictionary()) {
            entries.push_back({textOf(*object, "BookmarkedName"), textOf(*object, "Address"), textOf(*object, "MAC")});
        }
    }
    return FavoriteListFile::write(path, entries);
}

void QV::initWindowPosition() {
    if (const auto origin = WindowPosition::readAtStartup(mDocuments)) {
        WindowPosition::move(*origin);
    }
}

void QV::ChangePosition() {
    if (const auto origin = WindowPosition::readWhenLaunched(platform::Paths::documentsDirectory())) {
        WindowPosition::move(*origin);
    }
}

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
    setSetting(mSettingsDisplayName, kSettingsDisplayName, name, name.value_or(std::string()));
}

bool QV::isAutoProjection() const {
    return setting(mSettingsAutoProjection);
}

void QV::setAutoProjection(bool on) {
    setSetting(mSettingsAutoProjection, kSettingsAutoProjection, on, on);
}

bool QV::isAutoUnmute() const {
    return setting(mSettingsAutoUnmute);
}

void QV::setAutoUnmute(bool on) {
    setSetting(mSettingsAutoUnmute, kSettingsAutoUnmute, on, on);
}

bool QV::isAutoCheckNewVersion() const {
    return setting(mSettingsAutoCheckNewVersion);
}

void QV::setAutoCheckNewVersion(bool on) {
    setSetting(mSettingsAutoCheckNewVersion, kSettingsAutoCheckNewVersion, on, on);
}

std::string QV::getBookmarkListFilePath() const {
    return setting(mSettingsBookmarkListFilePath).value_or(std::string());
}

void QV::setBookmarkListFilePath(const std::optional<std::string>& path) {
    setSetting(mSettingsBookmarkListFilePath, kSettingsBookmarkListFilePath, path, path.value_or(std::string()));
}

template <typename T> T QV::setting(const T& field) const {
    std::lock_guard lock(mSettingsMutex);
    return field;
}

// The field first, then the user defaults, written to disk at once.
template <typename T> void QV::setSetting(T& field, const char* key, const T& value, platform::Value stored) {
    {
        std::lock_guard lock(mSettingsMutex);
        field = value;
    }
    mDefaults.set(key, std::move(stored));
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
        // Kept aside, so that the bookmarks made from now on are saved in a new file.
        FavoriteListFile::replaceDamaged(path);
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

bool QV::saveWindowPosition(platform::Point origin) {
    return WindowPosition::write(mDocuments, origin);
}

void QV::ChangePosition() {
    if (const auto origin = WindowPosition::readWhenLaunched(platform::Paths::documentsDirectory())) {
        WindowPosition::move(*origin);
    }
}

#include "app/ui/windows/SettingsFacadeCore.h"

#include "app/core/QV.h"
#include "app/ui/main/QVDeviceList.h"
#include "app/ui/windows/QVSettingsWindowController.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/UserAccount.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include <cstdlib>

namespace {

std::string environmentText(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

} // namespace

platform::UserDefaults& SettingsFacadeCore::defaults() {
    return platform::UserDefaults::standard();
}

std::string SettingsFacadeCore::userFullName() {
    return platform::UserAccount::fullName();
}

void SettingsFacadeCore::setAutoProjection(bool on) {
    if (QV* facade = QV::SharedInstance()) {
        facade->setAutoProjection(on);
    }
}

void SettingsFacadeCore::setAutoUnmute(bool on) {
    if (QV* facade = QV::SharedInstance()) {
        facade->setAutoUnmute(on);
    }
}

bool SettingsFacadeCore::isNetworkAvailable() {
    QV* facade = QV::SharedInstance();
    return facade != nullptr && facade->isNetworkAvailable();
}

std::string SettingsFacadeCore::shortVersion() {
    return platform::Bundle::shortVersion();
}

std::string SettingsFacadeCore::buildVersion() {
    return platform::Bundle::buildVersion();
}

QVDeviceList& SettingsFacadeCore::deviceList() {
    return QVDeviceList::shared();
}

void SettingsFacadeCore::installOTAUpdate(std::function<void(bool opened)> done) {
    QVDeviceList::shared().installOTAUpdate(std::move(done));
}

std::string SettingsFacadeCore::releaseNotesAddress() {
    return environmentText("NIMBRA_RELEASE_NOTES_URL");
}

std::string SettingsFacadeCore::licenceAddress() {
    return environmentText("NIMBRA_EULA_URL");
}

std::vector<std::string> SettingsFacadeCore::documentFolders(const std::string& programFolder) {
    return {programFolder + "/doc", programFolder + "/../share/doc/nimbra"};
}

std::string SettingsFacadeCore::findDocument(const std::string& name, const std::vector<std::string>& folders) {
    for (const std::string& folder : folders) {
        const QFileInfo file(QString::fromStdString(folder + "/" + name));
        if (file.isFile() && file.isReadable()) {
            return file.canonicalFilePath().toStdString();
        }
    }
    return std::string();
}

std::string SettingsFacadeCore::releaseNotesDocument() {
    return findDocument("RELEASE-NOTES.html", documentFolders(QCoreApplication::applicationDirPath().toStdString()));
}

std::string SettingsFacadeCore::licenceDocument() {
    return findDocument("LICENCE.html", documentFolders(QCoreApplication::applicationDirPath().toStdString()));
}

void SettingsFacadeCore::openAddress(const std::string& address) {
    QDesktopServices::openUrl(QUrl(QString::fromStdString(address)));
}

void SettingsFacadeCore::terminate() {
    QCoreApplication::quit();
}

void registerSettingsWindow() {
    registerSettingsWindow([] { return std::make_shared<SettingsFacadeCore>(); });
}

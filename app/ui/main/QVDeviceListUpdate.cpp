// The device list model's update work: the version check of a received description, the package's signature, its
// unpacking in the application's own folder and the hand-over to the desktop's opener; and the settings and the
// start-up clean-up that go with them.

#include "app/ui/main/QVDeviceList.h"

#include "app/core/QV.h"
#include "app/core/QVNotificationNames.h"
#include "app/media/MediaUtilities.h"
#include "app/ui/main/DispatchHelpers.h"
#include "app/ui/main/ShellCommand.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/ProgramPath.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/KeyMaterial.h"
#include "source/Utils/SignatureVerifer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace {

constexpr const char* kSettingsDmgFilePath = "SettingsDmgFilePath";
constexpr const char* kSettingsAutoCheck = "SettingsAutoCheck";
// The application package inside an update: this, the version, then the configured suffix.
constexpr std::string_view kPackagePrefix = "NIMBRA App-v";
constexpr const char* kDefaultPackageSuffix = ".deb";
constexpr std::string_view kZipSuffix = ".zip";
constexpr const char* kUpdateFolderName = "update";
// Each unpacking gets a folder of this name and six characters of mkdtemp's choice.
constexpr std::string_view kUnpackFolderPrefix = "unpack-";
constexpr size_t kUnpackFolderSuffixLength = 6;
constexpr const char* kMacMetadataFolder = "__MACOSX";
constexpr size_t kMinSignatureLength = 512;
constexpr int kLogInformation = 7;
constexpr int kLogError = 4;

// A release as major, minor, patch and build; -1 stands for a missing piece.
using Release = std::array<int32_t, 4>;

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool isPlainFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

bool isPackageFileName(std::string_view name) {
    return isPlainFileName(name) && name.size() > kZipSuffix.size() && endsWith(name, kZipSuffix);
}

std::string packageSuffix(const PLX::KeyMaterial& configuration) {
    const std::string& configured = configuration.updatePackageSuffix();
    return configured.empty() ? kDefaultPackageSuffix : configured;
}

bool isApplicationPackageName(std::string_view name, std::string_view suffix) {
    return isPlainFileName(name) && name.size() > kPackagePrefix.size() + suffix.size() &&
           name.substr(0, kPackagePrefix.size()) == kPackagePrefix && endsWith(name, suffix);
}

// A decimal 32-bit number with an optional sign; none for anything else.
std::optional<int32_t> readNumber(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') {
            return std::nullopt;
        }
    }
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// The pieces of a version text split at every ".", empty pieces dropped: the first `count` of them, -1 for those
// missing. None when one of those is no number.
template <size_t count> std::optional<std::array<int32_t, count>> readPieces(std::string_view text) {
    std::array<int32_t, count> pieces;
    pieces.fill(-1);
    size_t found = 0;
    while (found < count && !text.empty()) {
        const size_t dot = text.find('.');
        const std::string_view piece = text.substr(0, dot);
        text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
        if (piece.empty()) {
            continue;
        }
        const auto number = readNumber(piece);
        if (!number) {
            return std::nullopt;
        }
        pieces[found++] = *number;
    }
    return pieces;
}

std::optional<Release> runningRelease(const std::string& shortVersion, const std::string& buildVersion) {
    const auto version = readPieces<3>(shortVersion);
    const auto build = readNumber(buildVersion);
    if (!version || !build) {
        return std::nullopt;
    }
    const Release release{(*version)[0], (*version)[1], (*version)[2], *build};
    if (std::any_of(release.begin(), release.end(), [](int32_t piece) { return piece < 0; })) {
        return std::nullopt;
    }
    return release;
}

std::string describe(const platform::Dictionary& description) {
    return media::JsonObjectToString(platform::Value(description)).value_or("{}");
}

std::string trimmed(std::string_view line) {
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const size_t last = line.find_last_not_of(" \t");
    return std::string(line.substr(first, last - first + 1));
}

// The application package the unpacker's listing names first: a "inflating: " (compressed) or "extracting: "
// (stored) line for a top-level file of the package's name.
std::optional<std::string> packageInListing(const std::string& listing, std::string_view suffix) {
    constexpr std::array<std::string_view, 2> kEntryWords = {"inflating: ", "extracting: "};
    std::string_view rest = listing;
    while (!rest.empty()) {
        const size_t newline = rest.find('\n');
        const std::string line = trimmed(rest.substr(0, newline));
        rest = newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);
        for (const std::string_view word : kEntryWords) {
            if (line.compare(0, word.size(), word) == 0) {
                const std::string name = line.substr(word.size());
                if (isApplicationPackageName(name, suffix)) {
                    return name;
                }
            }
        }
    }
    return std::nullopt;
}

// The release a package name carries ("NIMBRA App-v1.4.2.deb" or, with its build, "NIMBRA App-v1.4.2.57.deb");
// none unless major, minor and patch are there and no piece is negative.
std::optional<Release> packageRelease(const std::string& name, std::string_view suffix) {
    const std::string_view version =
        std::string_view(name).substr(kPackagePrefix.size(), name.size() - kPackagePrefix.size() - suffix.size());
    const auto pieces = readPieces<4>(version);
    if (!pieces || (*pieces)[0] < 0 || (*pieces)[1] < 0 || (*pieces)[2] < 0 || (*pieces)[3] < -1) {
        return std::nullopt;
    }
    return *pieces;
}

bool isRegularFile(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool verifyWith(const std::string& certificate, const std::string* signatureText, const platform::Bytes& package) {
    if (signatureText == nullptr || signatureText->size() % 4 != 0 || signatureText->size() > INT32_MAX ||
        package.size() > INT32_MAX) {
        return false;
    }
    const std::string& text = *signatureText;
    int expected = static_cast<int>(text.size() / 4 * 3);
    if (endsWith(text, "==")) {
        expected -= 2;
    } else if (endsWith(text, "=")) {
        expected -= 1;
    }
    if (expected <= 0) {
        return false;
    }
    std::vector<uint8_t> signature(static_cast<size_t>(expected));
    if (QV::Base64Decode(text.data(), static_cast<int>(text.size()), signature.data(), expected) != expected) {
        return false;
    }
    PLX::SignatureVerifer verifier;
    return verifier.loadCertificate(certificate.data(), static_cast<int>(certificate.size())) ==
               PLX::eErrorCodeSuccess &&
           verifier.verifyData(package.data(), static_cast<int>(package.size()), signature.data(), expected) ==
               PLX::eErrorCodeSuccess;
}

std::string commandLine(const std::string& program, const std::vector<std::string>& arguments,
                        const std::string& output) {
    std::string line = "OTA: SHELL CMD: " + program;
    for (const std::string& argument : arguments) {
        line += " " + argument;
    }
    return line + "\nSHELL OUTPUT: " + output + ")";
}

} // namespace

// What the work off the main thread found; the log lines are written on the main thread, in order.
struct QVDeviceList::UnpackResult {
    bool verified = false;
    std::vector<std::pair<int, std::string>> lines;
    std::vector<std::string> written;
    std::optional<std::string> package;

    void log(std::string line) { lines.emplace_back(kLogInformation, std::move(line)); }
    void error(std::string line) { lines.emplace_back(kLogError, std::move(line)); }
};

std::string QVDeviceList::updateFolder() {
    const std::string cache = platform::Paths::cacheDirectory();
    if (cache.empty()) {
        return {};
    }
    const std::string folder = cache + "/" + kUpdateFolderName;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return {};
    }
    struct stat info {};
    // Only a folder of this user's, never a link to one elsewhere, and closed to everyone else.
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        return {};
    }
    if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
        return {};
    }
    return folder;
}

void QVDeviceList::setRunningVersion(std::string shortVersion, std::string buildVersion) {
    mRunningVersion.emplace(std::move(shortVersion), std::move(buildVersion));
}

void QVDeviceList::logUpdate(const std::string& message) {
    mCore->log(kLogInformation, message);
}

void QVDeviceList::logUpdateError(const std::string& message) {
    mCore->logError(message);
}

void QVDeviceList::onOTAUpdaterGotVersionInformation(const platform::Dictionary& information) {
    logUpdate("OTA: " + describe(information));
    mOtaInfo = information;
    const std::string* fileName = information.getString("filename");
    mOtaFileName = fileName != nullptr ? std::optional<std::string>(*fileName) : std::nullopt;
    mOtaVerifyResult = false;
    mOtaVersionCheckResult = checkVersion();
    if (mOtaVersionCheckResult == 1) {
        const std::string* version = information.getString("version");
        if (version != nullptr && mOtaFileName) {
            mOtaVersion = *version;
        } else {
            // A newer release that names no version or file cannot be fetched; the windows still hear the answer,
            // so that none waits for it.
            mOtaVersionCheckResult = -1;
        }
    }
    forEachOTAListener([&](OTAUpdaterListener& listener) { listener.onOTAUpdaterGotVersionInformation(information); });
}

int32_t QVDeviceList::checkVersion() {
    const auto running = mRunningVersion
                             ? runningRelease(mRunningVersion->first, mRunningVersion->second)
                             : runningRelease(platform::Bundle::shortVersion(), platform::Bundle::buildVersion());
    if (!running) {
        logUpdateError("OTA: NO AVAILABLE VERSION");
        return -1;
    }
    const std::string* fileName = mOtaInfo ? mOtaInfo->getString("filename") : nullptr;
    if (fileName == nullptr) {
        logUpdateError("OTA: " + (mOtaInfo ? describe(*mOtaInfo) : std::string("(null)")));
        return -1;
    }
    logUpdate("OTA: FILENAME " + *fileName);
    if (!isPackageFileName(*fileName)) {
        logUpdateError("OTA: INCORRECT FILENAME " + *fileName);
        return -1;
    }
    const std::string* signature = mOtaInfo->getString("signature");
    if (signature == nullptr) {
        logUpdateError("OTA: SIGNATURE ERROR");
        removeDownloadedFile(*fileName);
        return -1;
    }
    if (signature->size() < kMinSignatureLength) {
        return -1;
    }
    const std::string* versionText = mOtaInfo->getString("version");
    const auto version = versionText != nullptr ? readPieces<3>(*versionText) : std::array<int32_t, 3>{-1, -1, -1};
    const platform::Value* buildValue = mOtaInfo->find("buildNumber");
    const auto build = buildValue != nullptr ? buildValue->intValue() : std::nullopt;
    if (!version || !build || *build < INT32_MIN || *build > INT32_MAX) {
        logUpdateError("OTA: NO AVAILABLE VERSION");
        return -1;
    }
    const Release offered{(*version)[0], (*version)[1], (*version)[2], static_cast<int32_t>(*build)};
    logUpdate("OTA: VERSION " + std::to_string(offered[0]) + "." + std::to_string(offered[1]) + "." +
              std::to_string(offered[2]) + "." + std::to_string(offered[3]));
    return offered > *running ? 1 : 0;
}

bool QVDeviceList::verifyUpdateSignature(const platform::Bytes& package) const {
    const std::string* signature = mOtaInfo ? mOtaInfo->getString("signature") : nullptr;
    return verifyWith(mUpdateConfiguration->updateSigningCertificate(), signature, package);
}

void QVDeviceList::onOTAUpdaterError(const platform::net::Error& error) {
    logUpdateError("OTA: " + error.description);
    if (mOtaFileName) {
        removeDownloadedFile(*mOtaFileName);
    }
    mOtaVersionCheckResult = -1;
    mOtaVerifyResult = false;
    forEachOTAListener([&](OTAUpdaterListener& listener) { listener.onOTAUpdaterError(error); });
}

void QVDeviceList::onOTAUpdaterDownloadBegin(int32_t size) {
    logUpdate("OTA: BEGIN - " + std::to_string(size));
    mOtaFileSize = size;
    mOtaDownloadIndicatorValue = 1;
    forEachOTAListener([&](OTAUpdaterListener& listener) { listener.onOTAUpdaterDownloadBegin(size); });
}

void QVDeviceList::onOTAUpdaterDownloading(int32_t bytes) {
    logUpdate("OTA: IN PROGRESS - " + std::to_string(bytes) + " / " + std::to_string(mOtaFileSize));
    if (mOtaFileSize > 0) {
        mOtaDownloadIndicatorValue = std::max(1.0, static_cast<double>(bytes) * 100.0 /
                                                       static_cast<double>(static_cast<uint32_t>(mOtaFileSize)));
    }
    forEachOTAListener([&](OTAUpdaterListener& listener) { listener.onOTAUpdaterDownloading(bytes); });
}

void QVDeviceList::onOTAUpdaterDownloadEnd(const platform::Bytes& data) {
    logUpdate("OTA: END - " + std::to_string(data.size()) + " / " + std::to_string(mOtaFileSize));
    mOtaDownloadIndicatorValue = 100;

    // Checking, writing and unpacking take their time: they run off the main thread on what is known now.
    const std::string* signature = mOtaInfo ? mOtaInfo->getString("signature") : nullptr;
    struct Job {
        platform::Bytes data;
        std::optional<std::string> signature;
        std::optional<std::string> fileName;
        std::string certificate;
        std::string suffix;
        std::optional<Release> running;
    };
    auto job = std::make_shared<Job>(
        Job{data, signature != nullptr ? std::optional(*signature) : std::nullopt, mOtaFileName,
            mUpdateConfiguration->updateSigningCertificate(), packageSuffix(*mUpdateConfiguration),
            mRunningVersion ? runningRelease(mRunningVersion->first, mRunningVersion->second)
                            : runningRelease(platform::Bundle::shortVersion(), platform::Bundle::buildVersion())});
    std::weak_ptr<int> alive = mUpdateLifetime;
    dispatchGlobalAsync([this, job, alive] {
        auto result = std::make_shared<UnpackResult>();
        result->verified = verifyWith(job->certificate, job->signature ? &*job->signature : nullptr, job->data);
        [&] {
            if (!result->verified) {
                result->error("OTA: VERIFICATION ERROR.");
                return;
            }
            const std::string folder = updateFolder();
            if (folder.empty() || !job->fileName || !isPackageFileName(*job->fileName)) {
                result->error("OTA: FAIL TO WRITE DATA INTO FILE.");
                return;
            }
            const std::string zip = folder + "/" + *job->fileName;
            const std::string_view bytes(reinterpret_cast<const char*>(job->data.data()), job->data.size());
            if (!platform::Files::writeAtomically(zip, bytes, 0600)) {
                result->error("OTA: FAIL TO WRITE DATA INTO FILE.");
                return;
            }
            result->written.push_back(zip);
            std::string unpackTemplate = folder + "/" + std::string(kUnpackFolderPrefix) + "XXXXXX";
            if (::mkdtemp(unpackTemplate.data()) == nullptr) {
                result->error("OTA: FAIL TO WRITE DATA INTO FILE.");
                return;
            }
            const std::string unpackFolder = unpackTemplate;
            result->written.push_back(unpackFolder);
            const std::string unzip = platform::ProgramPath::find("unzip");
            const std::vector<std::string> arguments = {"-o", zip};
            const ShellCommandResult unpacked =
                unzip.empty() ? ShellCommandResult() : runShellCommand(unzip, arguments, unpackFolder);
            result->log(commandLine(unzip.empty() ? "unzip" : unzip, arguments, unpacked.output));
            if (!unpacked.succeeded()) {
                result->error("OTA: FAIL TO UNZIP FILE.");
                return;
            }
            const auto name = packageInListing(unpacked.output, job->suffix);
            if (!name || !isRegularFile(unpackFolder + "/" + *name)) {
                result->error("OTA: DMG FILE IS NOT EXIST.");
                return;
            }
            // The description's version is not signed; the package's own name is, and it must be newer.
            const auto release = packageRelease(*name, job->suffix);
            if (!release || !job->running || !(*release > *job->running)) {
                result->error("OTA: PACKAGE IS NOT NEWER THAN THE RUNNING VERSION. " + *name);
                return;
            }
            result->package = unpackFolder + "/" + *name;
            result->log("OTA: DMG - " + *result->package);
        }();
        dispatchMainAsync([this, job, alive, result] {
            if (alive.lock()) {
                finishDownload(job->data, std::move(*result));
            }
        });
    });
}

void QVDeviceList::finishDownload(const platform::Bytes& data, UnpackResult result) {
    for (const auto& [level, line] : result.lines) {
        if (level == kLogInformation) {
            logUpdate(line);
        } else {
            logUpdateError(line);
        }
    }
    for (std::string& path : result.written) {
        if (std::find(mUpdateWrittenPaths.begin(), mUpdateWrittenPaths.end(), path) == mUpdateWrittenPaths.end()) {
            mUpdateWrittenPaths.push_back(std::move(path));
        }
    }
    mOtaVerifyResult = result.verified;
    if (result.package) {
        mOtaDmgUrl = result.package;
    }
    forEachOTAListener([&](OTAUpdaterListener& listener) { listener.onOTAUpdaterDownloadEnd(data); });
}

void QVDeviceList::removeDownloadedFile(const std::string& name) {
    if (!isPlainFileName(name)) {
        return;
    }
    const std::string folder = updateFolder();
    if (folder.empty()) {
        return;
    }
    const std::string path = folder + "/" + name;
    const auto written = std::find(mUpdateWrittenPaths.begin(), mUpdateWrittenPaths.end(), path);
    if (written == mUpdateWrittenPaths.end()) {
        return;
    }
    if (isRegularFile(path)) {
        ::unlink(path.c_str());
    }
    mUpdateWrittenPaths.erase(written);
}

void QVDeviceList::installOTAUpdate(std::function<void(bool opened)> done) {
    if (mOtaFileName) {
        removeDownloadedFile(*mOtaFileName);
    }
    if (!mOtaDmgUrl || !isRegularFile(*mOtaDmgUrl)) {
        dispatchMainAsync([done = std::move(done)] { done(false); });
        return;
    }
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    defaults.set(kSettingsDmgFilePath, platform::Value(*mOtaDmgUrl));
    defaults.synchronize();
    const std::string opener = platform::ProgramPath::find("xdg-open");
    std::vector<std::string> arguments = {*mOtaDmgUrl};
    std::weak_ptr<int> alive = mUpdateLifetime;
    dispatchGlobalAsync([this, alive, opener, arguments = std::move(arguments), done = std::move(done)]() mutable {
        auto opened = std::make_shared<ShellCommandResult>(
            opener.empty() ? ShellCommandResult() : launchShellCommand(opener, arguments, kOpenSettle));
        dispatchMainAsync([this, alive, opener, arguments = std::move(arguments), done = std::move(done), opened] {
            // A generic opener runs the installer in the foreground: still running, it has taken the package.
            const bool taken = opened->succeeded() || opened->running;
            if (alive.lock()) {
                logUpdate(commandLine(opener.empty() ? "xdg-open" : opener, arguments, opened->output));
                if (!taken) {
                    logUpdateError("OTA: FAIL TO OPEN PACKAGE.");
                }
            }
            done(taken);
        });
    });
}

bool getSettingsAutoProjection() {
    return platform::UserDefaults::standard().boolForKey(QVNotificationNames::kSettingsAutoProjection).value_or(false);
}

bool getSettingsAutoCheck() {
    return platform::UserDefaults::standard().boolForKey(kSettingsAutoCheck).value_or(true);
}

void removePreviousDmgFile() {
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    const auto stored = defaults.stringForKey(kSettingsDmgFilePath);
    if (!stored) {
        return;
    }
    // Only <update folder>/unpack-XXXXXX/<application package>, as an unpacking of ours leaves it.
    const std::string folder = QVDeviceList::updateFolder();
    const std::string suffix = packageSuffix(PLX::KeyMaterial::shared());
    const std::string_view path = *stored;
    const size_t slash = path.rfind('/');
    const size_t parentSlash =
        slash == std::string_view::npos || slash == 0 ? std::string_view::npos : path.rfind('/', slash - 1);
    if (!folder.empty() && parentSlash != std::string_view::npos && path.substr(0, parentSlash) == folder) {
        const std::string_view unpackName = path.substr(parentSlash + 1, slash - parentSlash - 1);
        const std::string_view name = path.substr(slash + 1);
        if (unpackName.size() == kUnpackFolderPrefix.size() + kUnpackFolderSuffixLength &&
            unpackName.substr(0, kUnpackFolderPrefix.size()) == kUnpackFolderPrefix && isPlainFileName(unpackName) &&
            isApplicationPackageName(name, suffix)) {
            const std::string unpackFolder(path.substr(0, slash));
            if (isRegularFile(*stored)) {
                ::unlink(stored->c_str());
            }
            std::error_code ignored;
            std::filesystem::remove_all(unpackFolder + "/" + kMacMetadataFolder, ignored);
            // The folder goes too once nothing else is left in it.
            ::rmdir(unpackFolder.c_str());
        }
    }
    defaults.remove(kSettingsDmgFilePath);
    defaults.synchronize();
}

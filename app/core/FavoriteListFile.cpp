#include "app/core/FavoriteListFile.h"

#include "app/core/JsonValue.h"
#include "platform/foundation/Files.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/RapidJson.h"

#include "platform/foundation/SystemLog.h"
#include "source/Utils/Logger.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>

namespace {

constexpr const char* kListKey = "FavoriteList";
constexpr const char* kNameKey = "Name";
constexpr const char* kIPKey = "IP";
constexpr const char* kMACKey = "MAC";
constexpr mode_t kNewFileMode = 0644;

// The text as a JSON string with the standard escapes; empty when it is not well-formed UTF-8.
std::optional<std::string> jsonString(std::string_view text) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>, rapidjson::CrtAllocator,
                      rapidjson::kWriteValidateEncodingFlag>
        writer(buffer);
    if (!writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()))) {
        return std::nullopt;
    }
    return std::string(buffer.GetString(), buffer.GetSize());
}

// {"Name":"…", "IP":"…"[, "MAC":"…"]}
std::optional<std::string> entryText(const FavoriteEntry& entry) {
    const auto name = jsonString(entry.name);
    const auto ip = jsonString(entry.ip);
    const auto mac = jsonString(entry.mac);
    if (!name || !ip || !mac) {
        return std::nullopt;
    }
    std::string text = "{\"" + std::string(kNameKey) + "\":" + *name + ", \"" + kIPKey + "\":" + *ip;
    if (entry.mac != entry.ip) {
        text += ", \"" + std::string(kMACKey) + "\":" + *mac;
    }
    return text + "}";
}

const std::string* nonEmptyText(const platform::Dictionary& object, const char* key) {
    const std::string* text = object.getString(key);
    return text != nullptr && !text->empty() ? text : nullptr;
}

// "<path>.damaged-YYYYMMDD-HHMMSS", with "-<n>" added when that name is taken.
std::string asideName(const std::string& path, int attempt) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof(stamp), "%Y%m%d-%H%M%S", &local);
    std::string name = path + ".damaged-" + stamp;
    return attempt == 0 ? name : name + "-" + std::to_string(attempt + 1);
}

// Gives the file a new name that no other file has; false with errno when it cannot.
bool moveAside(const std::string& path, std::string& aside) {
    constexpr int kAttempts = 100;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        aside = asideName(path, attempt);
        // A hard link fails on a name that is taken, where a rename would replace that file.
        if (::link(path.c_str(), aside.c_str()) == 0) {
            return ::unlink(path.c_str()) == 0;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    errno = EEXIST;
    return false;
}

} // namespace

std::optional<std::string> FavoriteListFile::replaceDamaged(const std::string& path) {
    if (read(path).state != State::Damaged) {
        return std::nullopt;
    }
    std::string aside;
    if (!moveAside(path, aside)) {
        const int error = errno;
        PLX::Logger::getInstance().logError("BOOKMARK LIST FILE DAMAGED AND CANNOT BE KEPT ASIDE: %s (%s)",
                                            path.c_str(), std::strerror(error));
        platform::systemLog("BOOKMARK LIST FILE DAMAGED AND CANNOT BE KEPT ASIDE: %s (%s)", path.c_str(),
                            std::strerror(error));
        return std::nullopt;
    }
    const int written = writeOver(path, format({}));
    PLX::Logger::getInstance().logError("BOOKMARK LIST FILE DAMAGED: %s KEPT AS %s; A NEW ONE IS %s.", path.c_str(),
                                        aside.c_str(), written == PLX::eErrorCodeSuccess ? "WRITTEN" : "NOT WRITTEN");
    platform::systemLog("BOOKMARK LIST FILE DAMAGED: %s KEPT AS %s; A NEW ONE IS %s.", path.c_str(), aside.c_str(),
                        written == PLX::eErrorCodeSuccess ? "WRITTEN" : "NOT WRITTEN");
    return aside;
}

FavoriteListFile::Contents FavoriteListFile::read(const std::string& path) {
    if (!platform::Files::exists(path) || platform::Files::isDirectory(path)) {
        return {};
    }
    const auto text = platform::Files::read(path, kMaxFileSize);
    return text ? parse(*text) : Contents{State::Damaged, {}};
}

FavoriteListFile::Contents FavoriteListFile::parse(std::string_view text) {
    Contents contents;
    if (text.empty()) {
        return contents;
    }
    const auto value = JsonValue::parse(text);
    const platform::Dictionary* root = value ? value->dictionary() : nullptr;
    const platform::Array* list = root != nullptr ? root->getArray(kListKey) : nullptr;
    if (list == nullptr) {
        contents.state = State::Damaged;
        return contents;
    }
    contents.state = State::Read;
    for (const platform::Value& element : *list) {
        const platform::Dictionary* object = element.dictionary();
        const std::string* name = object != nullptr ? nonEmptyText(*object, kNameKey) : nullptr;
        const std::string* ip = object != nullptr ? nonEmptyText(*object, kIPKey) : nullptr;
        if (name == nullptr || ip == nullptr) {
            continue;
        }
        const std::string* mac = nonEmptyText(*object, kMACKey);
        contents.entries.push_back({*name, *ip, mac != nullptr ? *mac : std::string()});
    }
    return contents;
}

std::string FavoriteListFile::format(const std::vector<FavoriteEntry>& entries) {
    std::string text = "{\"" + std::string(kListKey) + "\":[\n";
    bool first = true;
    for (const FavoriteEntry& entry : entries) {
        const auto line = entryText(entry);
        if (!line) {
            continue;
        }
        text += (first ? "  " : ",\n  ") + *line;
        first = false;
    }
    return text + "\n]}\n";
}

int FavoriteListFile::write(const std::string& path, const std::vector<FavoriteEntry>& entries) {
    return writeText(path, format(entries));
}

int FavoriteListFile::writeText(const std::string& path, std::string_view text) {
    if (read(path).state == State::Damaged && !replaceDamaged(path)) {
        return PLX::eErrorCodeExist;
    }
    return writeOver(path, text);
}

int FavoriteListFile::writeOver(const std::string& path, std::string_view text) {
    // A file being replaced keeps the access its owner gave it.
    struct stat info {};
    const mode_t mode = ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : kNewFileMode;
    return !path.empty() && platform::Files::writeAtomically(path, text, mode) ? PLX::eErrorCodeSuccess
                                                                               : PLX::eErrorCodeAccess;
}

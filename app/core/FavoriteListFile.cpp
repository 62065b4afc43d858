#include "app/core/FavoriteListFile.h"

#include "app/core/JsonValue.h"
#include "platform/foundation/Files.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/RapidJson.h"

#include <sys/stat.h>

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

} // namespace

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
    if (read(path).state == State::Damaged) {
        return PLX::eErrorCodeExist;
    }
    // A file being replaced keeps the access its owner gave it.
    struct stat info {};
    const mode_t mode = ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : kNewFileMode;
    return !path.empty() && platform::Files::writeAtomically(path, text, mode) ? PLX::eErrorCodeSuccess
                                                                               : PLX::eErrorCodeAccess;
}

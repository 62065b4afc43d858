#include "platform/system/SystemFacts.h"

#include "platform/foundation/Files.h"

#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <sstream>

namespace platform {

namespace {

// The small text files these facts come from are far below this.
constexpr size_t kMaxFactFileSize = 64 * 1024;

std::optional<std::string> readFact(const std::string& path) {
    return Files::read(path, kMaxFactFileSize);
}

std::string withoutLineEnds(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

// A value of an os-release line (KEY=value, KEY="value"), unquoted; empty without the key.
std::string osReleaseValue(const std::string& text, const std::string& key) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key + "=", 0) != 0) {
            continue;
        }
        std::string value = line.substr(key.size() + 1);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        return value;
    }
    return {};
}

} // namespace

std::optional<std::string> SystemFacts::machineModelBytes() {
    std::optional<std::string> bytes = readFact("/sys/class/dmi/id/product_name");
    if (!bytes) {
        return std::nullopt;
    }
    return withoutLineEnds(std::move(*bytes));
}

std::string SystemFacts::operatingSystemVersion() {
    std::string name;
    if (const auto release = readFact("/etc/os-release")) {
        name = osReleaseValue(*release, "PRETTY_NAME");
    }
    if (name.empty()) {
        name = "Linux";
    }
    utsname kernel{};
    if (uname(&kernel) == 0) {
        name += ", ";
        name += kernel.release;
    }
    return name;
}

long SystemFacts::processorCount() {
    return std::max(sysconf(_SC_NPROCESSORS_CONF), 1L);
}

long SystemFacts::activeProcessorCount() {
    return std::max(sysconf(_SC_NPROCESSORS_ONLN), 1L);
}

uint64_t SystemFacts::physicalMemory() {
    struct sysinfo info {};
    if (sysinfo(&info) != 0) {
        return 0;
    }
    return static_cast<uint64_t>(info.totalram) * info.mem_unit;
}

std::string SystemFacts::hostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0) {
        return {};
    }
    return name;
}

std::vector<std::string> SystemFacts::graphicsDevices() {
    std::vector<std::pair<int, std::string>> cards;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/drm", error)) {
        const std::string card = entry.path().filename().string();
        // Only the cards themselves; their connectors are named "cardN-<connector>".
        if (card.rfind("card", 0) != 0 || card.size() == 4 || card.size() > 8 ||
            !std::all_of(card.begin() + 4, card.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        const auto events = readFact(entry.path().string() + "/device/uevent");
        const std::string driver = events ? osReleaseValue(*events, "DRIVER") : std::string();
        cards.emplace_back(std::stoi(card.substr(4)), driver.empty() ? card : driver);
    }
    std::sort(cards.begin(), cards.end());
    std::vector<std::string> names;
    for (auto& [number, name] : cards) {
        names.push_back(std::move(name));
    }
    return names;
}

} // namespace platform

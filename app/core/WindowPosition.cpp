#include "app/core/WindowPosition.h"

#include "app/core/JsonValue.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/TextEncoding.h"

#include <sys/stat.h>

#include <cmath>
#include <memory>
#include <mutex>

namespace {

std::mutex gMoverMutex;
std::shared_ptr<const WindowPosition::Mover> gMover;

constexpr const char* kXKey = "x";
constexpr const char* kYKey = "y";
constexpr mode_t kFileMode = 0644;

std::optional<std::string> readFile(const std::string& documents) {
    if (documents.empty()) {
        return std::nullopt;
    }
    auto text = platform::Files::read(documents + "/" + WindowPosition::kFileName, WindowPosition::kMaxFileSize);
    return text && !text->empty() ? text : std::nullopt;
}

std::optional<double> coordinate(const platform::Dictionary& object, const char* key) {
    const platform::Value* value = object.find(key);
    const auto number = value != nullptr ? value->numberAsInt() : std::nullopt;
    return number ? std::optional<double>(static_cast<double>(*number)) : std::nullopt;
}

} // namespace

void WindowPosition::setMover(Mover mover) {
    auto shared = mover ? std::make_shared<const Mover>(std::move(mover)) : nullptr;
    std::lock_guard lock(gMoverMutex);
    gMover = std::move(shared);
}

bool WindowPosition::move(platform::Point origin) {
    std::shared_ptr<const Mover> mover;
    {
        std::lock_guard lock(gMoverMutex);
        mover = gMover;
    }
    return mover && (*mover)(origin);
}

std::optional<platform::Point> WindowPosition::readAtStartup(const std::string& documents) {
    const auto text = readFile(documents);
    const auto value = text ? JsonValue::parse(*text) : std::nullopt;
    const platform::Dictionary* object = value ? value->dictionary() : nullptr;
    if (object == nullptr) {
        return std::nullopt;
    }
    const auto x = coordinate(*object, kXKey);
    const auto y = coordinate(*object, kYKey);
    return x && y ? std::optional<platform::Point>(platform::Point{*x, *y}) : std::nullopt;
}

std::optional<platform::Point> WindowPosition::readWhenLaunched(const std::string& documents) {
    const auto text = readFile(documents);
    const auto value = text ? JsonValue::parse(platform::TextEncoding::latin1ToUtf8(*text)) : std::nullopt;
    const platform::Dictionary* object = value ? value->dictionary() : nullptr;
    if (object == nullptr) {
        return std::nullopt;
    }
    return platform::Point{coordinate(*object, kXKey).value_or(0), coordinate(*object, kYKey).value_or(0)};
}

bool WindowPosition::write(const std::string& documents, platform::Point origin) {
    if (documents.empty() || !std::isfinite(origin.x) || !std::isfinite(origin.y)) {
        return false;
    }
    const std::string text = "{\"" + std::string(kXKey) + "\": " + std::to_string(std::lround(origin.x)) + ", \"" +
                             kYKey + "\": " + std::to_string(std::lround(origin.y)) + "}\n";
    return platform::Files::writeAtomically(documents + "/" + kFileName, text, kFileMode);
}

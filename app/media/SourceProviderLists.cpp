// The source provider's answers about the local screen for the content-sharing window: the displays and the
// application windows that can be shared, with their pictures, and bringing an application to the front.

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/media/SourceProvider.h"
#include "app/media/WindowCapture.h"
#include "platform/codec/JpegEncoder.h"
#include "platform/foundation/Bundle.h"
#include "platform/graphics/DisplayService.h"
#include "platform/graphics/DisplayStream.h"
#include "platform/graphics/WindowService.h"

namespace media {

using platform::WindowDescription;

namespace {

// A sharing window lists this application's own windows under none of these names.
constexpr std::array<std::string_view, 5> kOwnNames = {"NimbraClient", "Olmero R plus", "Pexton Pro",
                                                       "Dolv Wireless Presentation App", "Sollune"};
constexpr std::array<std::string_view, 5> kOwnNamePrefixes = {"NIMBRA", "Olmero", "Pexton", "Dolv", "Sollune"};
constexpr std::array<std::string_view, 9> kSystemOwnerNames = {
    "SystemUIServer",     "Spotlight",          "Window Server",
    "MediaService",       "SeekPreviewService", "Dock",
    "TextInputMenuAgent", "TextInputSwitcher",  "com.apple.preference.security.r"};
constexpr std::array<std::string_view, 2> kControlCenterOwners = {"控制中心", "Control Center"};
constexpr std::array<std::string_view, 4> kMenuBarItemNames = {"Battery", "WiFi", "BentoBox", "Clock"};
constexpr std::array<std::string_view, 2> kNotificationCenterOwners = {"通知中心", "Notification Center"};
constexpr std::array<std::string_view, 4> kScreenShotNames = {"ScreenShot", "截圖", "screencapture", "Screen Shot"};
constexpr std::string_view kNotificationCenterName = "Notification Center";
constexpr std::string_view kItemNamePrefix = "Item-";
constexpr double kMenuBarItemMaxHeight = 24;
constexpr double kMenuBarItemMaxWidth = 36;
// How long a display's picture may take before the list goes on without it.
constexpr auto kDisplayPictureWait = std::chrono::seconds(2);

template <size_t N> bool oneOf(const std::array<std::string_view, N>& names, std::string_view text) {
    return std::find(names.begin(), names.end(), text) != names.end();
}

// At most kMaxNameBytes of UTF-8, cut before a character that would not fit whole.
std::string boundedName(const std::string& text) {
    if (text.size() <= SourceProvider::kMaxNameBytes) {
        return text;
    }
    size_t end = SourceProvider::kMaxNameBytes;
    while (end > 0 && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return text.substr(0, end);
}

// The names above, and the class this build's own windows carry: the bundle's name.
bool isOwnName(std::string_view owner) {
    if (oneOf(kOwnNames, owner) || owner == platform::Bundle::name()) {
        return true;
    }
    return std::any_of(kOwnNamePrefixes.begin(), kOwnNamePrefixes.end(),
                       [owner](std::string_view prefix) { return owner.starts_with(prefix); });
}

// The exclusions after this application's own names, in the order they are tested.
bool excludedForSystem(const WindowDescription& window, const std::string& owner, const std::string& name,
                       const platform::Size& mainDisplay) {
    if (oneOf(kSystemOwnerNames, owner) || name.starts_with(kItemNamePrefix)) {
        return true;
    }
    const platform::Rect& bounds = window.bounds;
    if ((oneOf(kControlCenterOwners, owner) || oneOf(kMenuBarItemNames, name)) && bounds.origin.y == 0 &&
        (bounds.size.height <= kMenuBarItemMaxHeight || bounds.size.width <= kMenuBarItemMaxWidth)) {
        return true;
    }
    if ((oneOf(kNotificationCenterOwners, owner) || name == kNotificationCenterName) && bounds.origin.x == 0 &&
        bounds.origin.y == 0 && bounds.size.width >= mainDisplay.width && bounds.size.height >= mainDisplay.height) {
        return true;
    }
    return oneOf(kScreenShotNames, name) || oneOf(kScreenShotNames, owner) || !window.onScreen;
}

// A JPEG of the display's first picture at its size in points; empty when none comes.
platform::Bytes displayPicture(const platform::Display& display) {
    std::mutex mutex;
    std::condition_variable arrived;
    bool done = false;
    platform::Bytes jpeg;
    auto stream = platform::DisplayStream::create(
        display.id, static_cast<int32_t>(display.bounds.size.width), static_cast<int32_t>(display.bounds.size.height),
        platform::codec::PixelFormat::BGRA32, platform::DisplayStream::Properties{},
        [&](platform::DisplayStream::FrameStatus status, uint64_t,
            const std::shared_ptr<platform::codec::PixelBuffer>& picture) {
            using Status = platform::DisplayStream::FrameStatus;
            if (status != Status::Complete && status != Status::Error && status != Status::Stopped) {
                return;
            }
            platform::Bytes encoded = status == Status::Complete && picture
                                          ? platform::codec::JpegEncoder::encode(*picture).value_or(platform::Bytes{})
                                          : platform::Bytes{};
            std::lock_guard<std::mutex> lock(mutex);
            if (!done) {
                jpeg = std::move(encoded);
                done = true;
                arrived.notify_all();
            }
        });
    if (!stream || !stream->start()) {
        return {};
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        arrived.wait_for(lock, kDisplayPictureWait, [&] { return done; });
    }
    stream->stopAndWait();
    std::lock_guard<std::mutex> lock(mutex);
    return jpeg;
}

std::vector<platform::Display> listedDisplays() {
    std::vector<platform::Display> displays;
    platform::DisplayService::onlineDisplays(displays);
    if (displays.size() > SourceProvider::kMaxListedDisplays) {
        displays.resize(SourceProvider::kMaxListedDisplays);
    }
    return displays;
}

platform::Array displayList(bool withThumbnail) {
    const uint32_t mainId = platform::DisplayService::mainDisplayId();
    platform::Array list;
    int32_t index = 0;
    for (const platform::Display& display : listedDisplays()) {
        platform::Dictionary entry{
            {"DisplayIndex", index++},
            {"DisplayID", display.id},
            {"IsMainDisplay", display.id == mainId},
            {"DisplayX", display.bounds.origin.x},
            {"DisplayY", display.bounds.origin.y},
        };
        if (withThumbnail) {
            const auto mode = platform::DisplayService::currentMode(display.id);
            entry.set("DisplayWidth", mode ? static_cast<double>(mode->pixelWidth) : 0.0);
            entry.set("DisplayHeight", mode ? static_cast<double>(mode->pixelHeight) : 0.0);
            entry.set("DisplayImageData", displayPicture(display));
        } else {
            entry.set("DisplayWidth", display.bounds.size.width);
            entry.set("DisplayHeight", display.bounds.size.height);
        }
        list.emplace_back(std::move(entry));
    }
    return list;
}

} // namespace

platform::Array SourceProvider::getDisplayList() {
    return displayList(true);
}

platform::Array SourceProvider::getDisplayListWithoutThumbnail() {
    return displayList(false);
}

platform::Array SourceProvider::getWindowList() {
    platform::Size mainDisplay;
    const uint32_t mainId = platform::DisplayService::mainDisplayId();
    for (const platform::Display& display : listedDisplays()) {
        if (display.id == mainId) {
            mainDisplay = display.bounds.size;
        }
    }
    platform::Array list;
    for (const WindowDescription& window : platform::WindowService::windows()) {
        if (platform::WindowService::isDesktopElement(window.type) || window.number == 0 || window.ownerPid == 0 ||
            window.ownerName.empty()) {
            continue;
        }
        const std::string owner = boundedName(window.ownerName);
        const std::string name = boundedName(window.name);
        if (isOwnName(owner)) {
            if (window.onScreen) {
                setAppIsOnScreen(true);
            }
            continue;
        }
        if (excludedForSystem(window, owner, name, mainDisplay)) {
            continue;
        }
        WindowDescription bounded = window;
        bounded.ownerName = owner;
        bounded.name = name;
        platform::Dictionary entry = WindowCapture::WindowListEntry(bounded);
        entry.set("WindowIsOnscreen", true);
        list.emplace_back(std::move(entry));
    }
    return list;
}

void SourceProvider::bringWindowToFront(int32_t pid) {
    platform::WindowService::bringToFront(pid);
}

} // namespace media

// WindowCapture's class operations on windows and displays that the capture itself does not use.

#include <unistd.h>

#include "app/media/WindowCapture.h"
#include "platform/codec/JpegEncoder.h"
#include "platform/codec/PngEncoder.h"
#include "platform/graphics/DisplayService.h"
#include "platform/graphics/WindowService.h"
#include "source/Utils/Logger.h"

namespace media {

using platform::WindowDescription;

namespace {

// The display at a position among the first two online displays.
std::optional<platform::Display> displayAt(int32_t index) {
    std::vector<platform::Display> displays;
    platform::DisplayService::onlineDisplays(displays);
    if (index < 0 || index >= WindowCapture::kMaxDisplayPositions || static_cast<size_t>(index) >= displays.size()) {
        return std::nullopt;
    }
    return displays[static_cast<size_t>(index)];
}

std::optional<platform::DisplayMode> modeAt(int32_t index) {
    const std::optional<platform::Display> display = displayAt(index);
    return display ? platform::DisplayService::currentMode(display->id) : std::nullopt;
}

bool isBrowser(const WindowDescription& window) {
    return window.ownerName == WindowCapture::kChromeOwnerName || window.ownerName == WindowCapture::kSafariOwnerName;
}

bool listed(const WindowDescription& window) {
    if (platform::WindowService::isDesktopElement(window.type) || window.number == 0 || window.ownerPid == 0 ||
        window.ownerName.empty() || window.name.starts_with(WindowCapture::kItemNamePrefix)) {
        return false;
    }
    return window.onScreen || (!window.name.empty() && window.bounds.size.width > WindowCapture::kMinimumListedSide &&
                               window.bounds.size.height > WindowCapture::kMinimumListedSide && isBrowser(window));
}

} // namespace

platform::Dictionary WindowCapture::WindowListEntry(const WindowDescription& window) {
    platform::Bytes content;
    if (const std::unique_ptr<platform::WindowImage> image = platform::WindowService::image(window.number)) {
        if (const std::shared_ptr<platform::codec::PixelBuffer> picture = image->toPixelBuffer()) {
            content = platform::codec::JpegEncoder::encode(*picture).value_or(platform::Bytes{});
        }
    }
    platform::Bytes icon;
    if (content.empty()) {
        if (const std::shared_ptr<platform::codec::PixelBuffer> picture =
                platform::WindowService::applicationIcon(window.ownerPid)) {
            icon = platform::codec::PngEncoder::encode(*picture).value_or(platform::Bytes{});
        }
    }
    return platform::Dictionary{
        {"WindowNumber", window.number},
        {"WindowOwnerPID", window.ownerPid},
        {"WindowOwnerName", window.ownerName},
        {"WindowName", window.name},
        {"WindowX", window.bounds.origin.x},
        {"WindowY", window.bounds.origin.y},
        {"WindowWidth", window.bounds.size.width},
        {"WindowHeight", window.bounds.size.height},
        {"WindowContentImageData", std::move(content)},
        {"WindowIconImageData", std::move(icon)},
    };
}

platform::Array WindowCapture::GetWindowList() {
    platform::Array list;
    for (const WindowDescription& window : platform::WindowService::windows()) {
        if (listed(window)) {
            list.emplace_back(WindowListEntry(window));
        }
    }
    return list;
}

std::optional<WindowDescription> WindowCapture::GetWindow(uint32_t windowNumber) {
    return platform::WindowService::window(windowNumber);
}

std::string WindowCapture::GetWindowName(uint32_t windowNumber) {
    const std::optional<WindowDescription> window = GetWindow(windowNumber);
    return window ? window->name : std::string();
}

std::string WindowCapture::GetWindowOwnerName(uint32_t windowNumber) {
    const std::optional<WindowDescription> window = GetWindow(windowNumber);
    return window ? window->ownerName : std::string();
}

int32_t WindowCapture::GetWindowOwnerPid(uint32_t windowNumber) {
    const std::optional<WindowDescription> window = GetWindow(windowNumber);
    return window ? window->ownerPid : 0;
}

uint32_t WindowCapture::FindFullScreenWindowWithSameWindowOwnerPidAndWindowName(uint32_t windowNumber) {
    const std::optional<WindowDescription> window = GetWindow(windowNumber);
    if (!window) {
        return 0;
    }
    std::vector<platform::Rect> displayBounds;
    for (int32_t index = 0; index < kMaxDisplayPositions; ++index) {
        if (const std::optional<platform::Display> display = displayAt(index)) {
            displayBounds.push_back(display->bounds);
        }
    }
    for (const WindowDescription& other : platform::WindowService::windows()) {
        if (other.number == window->number || other.ownerPid != window->ownerPid || other.name != window->name) {
            continue;
        }
        if (std::find(displayBounds.begin(), displayBounds.end(), other.bounds) != displayBounds.end()) {
            PLX::Logger::getInstance().log(PLX::Logger::kLevelInfo, ">>>>>>>>FULL SCREEN WINDOW ID: %u (%u)",
                                           other.number, window->number);
            return other.number;
        }
    }
    return 0;
}

bool WindowCapture::IsChromeWindow(uint32_t windowNumber) {
    return GetWindowOwnerName(windowNumber) == kChromeOwnerName;
}

bool WindowCapture::IsSafariWindow(uint32_t windowNumber) {
    return GetWindowOwnerName(windowNumber) == kSafariOwnerName;
}

double WindowCapture::DipToPixelScale(int32_t index) {
    const std::optional<platform::DisplayMode> mode = modeAt(index);
    if (!mode || mode->width <= 0) {
        return 1.0;
    }
    return static_cast<double>(mode->pixelWidth) / mode->width;
}

VideoSize WindowCapture::DisplaySize(int32_t index) {
    const std::optional<platform::DisplayMode> mode = modeAt(index);
    return mode ? VideoSize{mode->width, mode->height} : VideoSize{};
}

VideoSize WindowCapture::DisplayPixelSize(int32_t index) {
    const std::optional<platform::DisplayMode> mode = modeAt(index);
    return mode ? VideoSize{mode->pixelWidth, mode->pixelHeight} : VideoSize{};
}

std::shared_ptr<platform::codec::PixelBuffer> WindowCapture::PixelBufferFromImage(const platform::WindowImage& image) {
    return image.toPixelBuffer();
}

uint32_t WindowCapture::TopmostAppWindowAtPoint(platform::Point point) {
    const std::optional<platform::Rect> main =
        platform::DisplayService::bounds(platform::DisplayService::mainDisplayId());
    if (!main) {
        return 0;
    }
    // The point counts upward from the main display's bottom edge; window bounds count downward from the top.
    const platform::Point inScreen = platform::flippedY(point, main->maxY());
    const auto self = static_cast<int32_t>(getpid());
    for (const WindowDescription& window : platform::WindowService::windows()) {
        const platform::Rect& bounds = window.bounds;
        if (window.ownerPid == self && window.onScreen && inScreen.x >= bounds.minX() && inScreen.x < bounds.maxX() &&
            inScreen.y >= bounds.minY() && inScreen.y < bounds.maxY()) {
            return window.number;
        }
    }
    return 0;
}

std::vector<uint32_t> WindowCapture::GetOnlineDisplayList(size_t capacity) {
    std::vector<platform::Display> displays;
    platform::DisplayService::onlineDisplays(displays);
    std::vector<uint32_t> ids;
    for (const platform::Display& display : displays) {
        if (ids.size() == capacity) {
            break;
        }
        ids.push_back(display.id);
    }
    return ids;
}

} // namespace media

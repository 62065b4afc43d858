#pragma once

#include "platform/graphics/DisplayService.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The short system report the application writes to its log once launching has finished: one line each for the
// machine model, the system, the main display, every online display with a mode, the default and every graphics
// device, the host, the bundle and the launch arguments.
struct SystemReportFacts {
    struct OnlineDisplay {
        uint32_t id = 0;
        // None for a display without a current mode, which gets no line.
        std::optional<platform::DisplayMode> mode;
    };

    std::optional<std::string> machineModel;
    std::string systemVersion;
    long processorCount = 0;
    long activeProcessorCount = 0;
    uint64_t physicalMemory = 0;
    uint32_t mainDisplayId = 0;
    // The usable area of the main screen in points; none without a screen.
    std::optional<std::pair<double, double>> visibleSize;
    std::vector<OnlineDisplay> onlineDisplays;
    std::optional<std::string> defaultGraphicsDevice;
    std::vector<std::string> graphicsDevices;
    std::string hostName;
    std::string bundleName;
    std::string shortVersion;
    std::string bundleVersion;
    // Program path first.
    std::vector<std::string> arguments;
};

class SystemReport {
public:
    // At most this many online displays are looked at.
    static constexpr size_t kMaxOnlineDisplays = 16;

    // The report's lines, in order, without line ends.
    static std::vector<std::string> lines(const SystemReportFacts& facts);
    // The model text of a raw firmware property: the text before its first NUL when the whole property is UTF-8;
    // none otherwise.
    static std::optional<std::string> modelFromProperty(const std::optional<std::string>& bytes);
    // The shortest decimal form that reads back to the value, with at least one digit after the point.
    static std::string decimal(double value);
};

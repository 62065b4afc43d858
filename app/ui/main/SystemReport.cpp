#include "app/ui/main/SystemReport.h"

#include "platform/foundation/TextEncoding.h"

#include <charconv>
#include <cmath>

std::vector<std::string> SystemReport::lines(const SystemReportFacts& facts) {
    std::vector<std::string> report;
    report.push_back(facts.machineModel.value_or(std::string()));
    report.push_back("Linux " + facts.systemVersion + " " + std::to_string(facts.processorCount) + " " +
                     std::to_string(facts.activeProcessorCount) + " " + std::to_string(facts.physicalMemory));
    const auto [width, height] = facts.visibleSize.value_or(std::pair<double, double>{0.0, 0.0});
    report.push_back(std::to_string(facts.mainDisplayId) + " " + decimal(width) + "x" + decimal(height));
    for (size_t i = 0; i < facts.onlineDisplays.size() && i < kMaxOnlineDisplays; ++i) {
        const SystemReportFacts::OnlineDisplay& display = facts.onlineDisplays[i];
        if (!display.mode) {
            continue;
        }
        const platform::DisplayMode& mode = *display.mode;
        report.push_back(std::to_string(display.id) + " " + std::to_string(mode.width) + "x" +
                         std::to_string(mode.height) + " " + std::to_string(mode.pixelWidth) + "x" +
                         std::to_string(mode.pixelHeight));
    }
    report.push_back(facts.defaultGraphicsDevice.value_or("UNKNOWN"));
    for (const std::string& device : facts.graphicsDevices) {
        report.push_back(device);
    }
    report.push_back(facts.hostName);
    report.push_back(facts.bundleName + " v" + facts.shortVersion + "." + facts.bundleVersion);
    std::string arguments;
    for (const std::string& argument : facts.arguments) {
        arguments += (arguments.empty() ? "\"" : ", \"") + argument + "\"";
    }
    report.push_back("ARGC: " + std::to_string(facts.arguments.size()) + ", ARGS: [" + arguments + "]");
    return report;
}

std::optional<std::string> SystemReport::modelFromProperty(const std::optional<std::string>& bytes) {
    if (!bytes || !platform::TextEncoding::isValidUtf8(*bytes)) {
        return std::nullopt;
    }
    return bytes->substr(0, bytes->find('\0'));
}

std::string SystemReport::decimal(double value) {
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    std::string written = error == std::errc() ? std::string(text, end) : std::to_string(value);
    if (std::isfinite(value) && written.find_first_of(".e") == std::string::npos) {
        written += ".0";
    }
    return written;
}

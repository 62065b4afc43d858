#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Facts about the machine for the application's system report, read from the Linux kernel's interfaces (sysfs,
// /proc, /etc/os-release, uname) each time they are asked for.
class SystemFacts {
public:
    // The machine's model as the firmware names it (DMI product name) as raw bytes, trailing line ends removed;
    // none when the machine publishes none.
    static std::optional<std::string> machineModelBytes();
    // The distribution's name and version, and the kernel's release: "Debian GNU/Linux 12 (bookworm), 6.1.0-18".
    static std::string operatingSystemVersion();
    // Processors configured, and those online now.
    static long processorCount();
    static long activeProcessorCount();
    // Usable physical memory in bytes (the kernel's MemTotal).
    static uint64_t physicalMemory();
    // The machine's host name; empty when it has none.
    static std::string hostName();
    // The graphics devices the kernel drives (one per DRM card, named by its driver), in card order; the first is
    // the default one.
    static std::vector<std::string> graphicsDevices();
};

} // namespace platform

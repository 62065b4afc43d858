#pragma once

#include <cstdint>
#include <string>

// The thumbnail sender's record of one connected receiver: what it shares and whether it projects.
struct ThumbnailDevice {
    // What is shared is not known yet: the main display is sent.
    static constexpr uint32_t kUnknownDisplayId = static_cast<uint32_t>(-999);
    static constexpr int32_t kSourceTypeScreen = 1;

    std::string uid;
    // A display identifier or, when sourceType names a window, the window number.
    uint32_t displayID = kUnknownDisplayId;
    // 1 the screen; any other value a window.
    int32_t sourceType = kSourceTypeScreen;
    // The receiver shows this computer's stream.
    bool isProjecting = false;
};

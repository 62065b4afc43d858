#pragma once

#include "source/session/ServiceRecord.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace PLX {

// A receiver's state as the windows show it.
enum PLXDeviceState : int32_t {
    ePLXDeviceStateOffline = 0,
    ePLXDeviceStateDisconnecting = 1,
    ePLXDeviceStateStandby = 2,
    ePLXDeviceStateConnecting = 3,
    ePLXDeviceStateConnected = 4,
    ePLXDeviceStateProjecting = 5,
    ePLXDeviceStatePaused = 6,
};

// Bits of Device::discoveryFlags: each discovery source that currently sees the device.
constexpr int32_t kDiscoverySourceMask = 0x7;
constexpr int32_t kDiscoverySourceFinder = 0x1;
// Capability feature bit: the receiver offers a remote view.
constexpr uint64_t kFeatureRemoteView = 0x1;
constexpr uint32_t kNoStreamId = 0xFFFFFFFF;

struct DeviceRect {
    int32_t x = -1;
    int32_t y = -1;
    int32_t width = -1;
    int32_t height = -1;
};

// The numeric part of a receiver's capability report, as the session reads it from "SetCapabilities".
struct DeviceCapabilities {
    uint64_t features = 0;
    uint32_t flags = 0;
    uint32_t version = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t nonce = 0;
    uint64_t timestamp = 0;
};

// What a connected receiver says about itself in "UpdateServerInformations".
struct DeviceServerInformations {
    std::string hostName;
    std::string mac;
    std::string model;
    std::string vendor;
};

// The part of a device record that lists hand out.
struct DeviceInfo {
    std::string mac; // empty for a receiver entered without one
    std::string uid; // the table key: the MAC for discovered receivers, the MAC or else the address for entered ones
    std::string name;
    std::string ip;
    uint16_t port = 0;
    bool manual = false; // entered by the user, not (yet) discovered
    bool bookmarked = false;
    bool muted = true;
    bool locked = true;
    bool remoteViewSupported = false;
    bool remoteViewEnabled = false;
    int32_t discoveryFlags = 0;
    int32_t state = ePLXDeviceStateStandby;
    uint32_t streamId = kNoStreamId;
    int32_t streamLayoutPosition = 0;
    DeviceRect streamLayoutRect;
    int32_t numOfProjectings = 0;
    DeviceCapabilities capabilities;
    std::string capabilitiesOption;
};

// The device manager's record of one receiver.
struct Device {
    ServiceRecord service; // the finder's report; port 0 when the finder never reported the receiver
    DeviceInfo info;
};

// One entry per device: its UID and a copy of its details.
using DeviceList = std::vector<std::pair<std::string, DeviceInfo>>;

} // namespace PLX

#pragma once

namespace PLX {

// Keys under which configuration travels through the central store. Texts are stored as data without their
// terminator.
constexpr const char* kKeyAppName = "APP_NAME";
constexpr const char* kKeyAppVersion = "APP_VERSION";
constexpr const char* kKeyAppType = "APP_TYPE";
constexpr const char* kKeyVendor = "VENDOR";
constexpr const char* kKeyModel = "MODEL";
constexpr const char* kKeyDebugMode = "DEBUG_MODE";
constexpr const char* kKeyDebugConfig = "DEBUG_CONFIG";
constexpr const char* kKeyDiscoveryMulticastOnly = "DEVICE_DISCOVERY_MULTICAST_ONLY";
constexpr const char* kKeyDiscoveryBroadcastOnly = "DEVICE_DISCOVERY_BROADCAST_ONLY";
constexpr const char* kKeyDiscoveryDumpEchoPacket = "DEVICE_DISCOVERY_DUMP_ECHO_PACKET";
constexpr const char* kKeyDeviceFinderBroadcastOpen = "DEVICE_FINDER_BROADCAST_OPEN";
constexpr const char* kKeyServiceMac = "SERVICE_MAC";
constexpr const char* kKeyServiceName = "SERVICE_NAME";
constexpr const char* kKeyServicePort = "SERVICE_PORT";
constexpr const char* kKeyRestServerEnabled = "REST_SERVER_ENABLED";
constexpr const char* kKeyAccessToken = "ACCESS_TOKEN";
constexpr const char* kKeyModeratorClientPassword = "MODERATOR_CLIENT_PASSWORD";

// Notifications that tie the device manager, device discovery and the announcer together.
constexpr const char* kNotificationNetworkIsAvailable = "NetworkIsAvailable";
constexpr const char* kNotificationNetworkIsNotAvailable = "NetworkIsNotAvailable";
constexpr const char* kNotificationDeviceDiscoveryStart = "DeviceDiscoveryStart";
constexpr const char* kNotificationDeviceDiscoveryStop = "DeviceDiscoveryStop";
constexpr const char* kNotificationDeviceDiscoveryRestart = "DeviceDiscoveryRestart";
constexpr const char* kNotificationDeviceDiscoveryRefresh = "DeviceDiscoveryRefresh";
constexpr const char* kNotificationWifiNetworkMode = "WifiNetworkMode";
constexpr const char* kNotificationWifiSSID = "WifiSSID";
constexpr const char* kNotificationOSDIP = "OSDIP";

} // namespace PLX

#pragma once

#include <cstdint>

namespace PLX {

// The application type a client names: APP_TYPE in the central store, in its UpdateClientInformations and as the
// one byte of its command channel's handshake data. Both ends change what they do for types 2 to 4; other values
// up to kAppTypeMaximum travel but behave as unknown.
enum AppType : int32_t {
    eAppTypeUnknown = 0,
    eAppTypeReceiver = 1,
    // This application: a HID channel after log-in.
    eAppTypeClient = 2,
    // A HID channel after log-in, a keep-alive every second and a 9 s silence limit.
    eAppTypeButtonClient = 3,
    // Logs in with the moderator password and is told of every sender and stream.
    eAppTypeModeratorClient = 4,
};

constexpr int32_t kAppTypeMaximum = 8;

// The name discovery gives a type ("Parlex_WPS", "Parlex_Client", ...); "UNKNOWN" for 0 and the types without a
// name of their own.
const char* appTypeName(int32_t type);

} // namespace PLX

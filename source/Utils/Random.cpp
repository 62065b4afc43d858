#include "source/Utils/Random.h"

#include "source/Utils/FaultLog.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/random.h>

namespace PLX {

void randomBytes(uint8_t* buffer, int count) {
    if (buffer == nullptr || count <= 0) {
        return;
    }
    int filled = 0;
    while (filled < count) {
        const ssize_t got = getrandom(buffer + filled, static_cast<size_t>(count - filled), 0);
        if (got > 0) {
            filled += static_cast<int>(got);
        } else if (got < 0 && errno != EINTR) {
            // Handing out predictable nonces would be worse than stopping: the generator only fails when the
            // kernel lacks it altogether.
            faultLine("[E] randomBytes: getrandom failed: %d\n", errno);
            std::abort();
        }
    }
}

uint64_t randomNonce() {
    uint8_t bytes[sizeof(uint64_t)];
    randomBytes(bytes, sizeof(bytes));
    uint64_t nonce = 0;
    std::memcpy(&nonce, bytes, sizeof(nonce));
    return nonce;
}

} // namespace PLX

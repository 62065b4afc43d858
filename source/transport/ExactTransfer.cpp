#include "source/transport/ExactTransfer.h"

#include "source/Utils/Clock.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Socket.h"

#include <algorithm>

namespace PLX {

namespace {

// Moves exactly length bytes: wait(slice) waits for the socket, move(done) moves what one call can and returns
// its count.
template <typename Wait, typename Move>
int moveExactly(int length, uint32_t start, uint32_t budgetMs, Wait wait, Move move) {
    int done = 0;
    while (done < length) {
        const int slice = budgetSliceLeft(start, budgetMs);
        if (slice == 0) {
            return eErrorCodeTimeout;
        }
        const int waited = wait(slice);
        if (waited == eErrorCodeTimeout) {
            continue;
        }
        if (waited != eErrorCodeSuccess) {
            return waited;
        }
        const int count = move(done);
        if (count < 0) {
            return count;
        }
        done += count;
    }
    return eErrorCodeSuccess;
}

} // namespace

int budgetSliceLeft(uint32_t start, uint32_t budgetMs) {
    const uint32_t elapsed = uptimeMs() - start;
    if (elapsed >= budgetMs) {
        return 0;
    }
    return static_cast<int>(std::min<uint32_t>(budgetMs - elapsed, kTransferSliceMs));
}

int sendExactly(Socket& socket, const uint8_t* data, int length, uint32_t start, uint32_t budgetMs) {
    return moveExactly(
        length, start, budgetMs, [&socket](int slice) { return socket.waitWritable(slice); },
        [&](int done) { return socket.send(data + done, length - done, 0); });
}

int receiveExactly(Socket& socket, uint8_t* buffer, int length, uint32_t start, uint32_t budgetMs) {
    return moveExactly(
        length, start, budgetMs, [&socket](int slice) { return socket.waitReadable(slice); },
        [&](int done) { return socket.recv(buffer + done, length - done, 0); });
}

} // namespace PLX

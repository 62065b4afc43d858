// bench-libs: plx_utils
// The ChaCha20 data encryptor beside `openssl speed -evp chacha20` in the same run, at 1 KiB and 64 KiB. The
// encryptor is timed as the packet framing uses it (one keyed call per packet, each with the next counter);
// openssl speed enciphers one continuous stream, the ceiling of the machine. Both count CPU time, not the wall clock
// (openssl speed does unless told -elapsed), so a busy machine slows both alike. Three alternating rounds; prints,
// one a line, the median of each in MB/s and the ratio of ours to the peer's.
#include "source/Utils/DataEncryptor.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr int kRounds = 3;
constexpr double kSecondsPerRun = 1.0;

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double oursMBps(int size) {
    const std::vector<uint8_t> key(32, 0x5A);
    const uint64_t counter = 1;
    auto encryptor = PLX::DataEncryptor::create(PLX::kDataEncryptionChaCha20);
    encryptor->init(key.data(), &counter);
    std::vector<uint8_t> packet(static_cast<size_t>(size), 0x11);
    const double start = threadCpuSeconds();
    double elapsed = 0;
    long long calls = 0;
    while (elapsed < kSecondsPerRun) {
        for (int i = 0; i < 64; ++i) {
            encryptor->encrypt(packet.data(), size, packet.data());
        }
        calls += 64;
        elapsed = threadCpuSeconds() - start;
    }
    return static_cast<double>(calls) * size / elapsed / 1e6;
}

// The "+F:" line of openssl speed's machine-readable output carries bytes per second for the one size asked.
double peerMBps(int size) {
    const std::string command = "openssl speed -evp chacha20 -mr -seconds " +
                                std::to_string(static_cast<int>(kSecondsPerRun)) + " -bytes " + std::to_string(size) +
                                " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return 0;
    }
    char line[512];
    double bytesPerSecond = 0;
    while (std::fgets(line, sizeof(line), pipe) != nullptr) {
        if (std::strncmp(line, "+F:", 3) == 0) {
            const char* value = std::strrchr(line, ':');
            bytesPerSecond = value != nullptr ? std::atof(value + 1) : 0;
        }
    }
    pclose(pipe);
    return bytesPerSecond / 1e6;
}

} // namespace

int main() {
    for (int size : {1024, 65536}) {
        std::vector<double> ours;
        std::vector<double> peer;
        for (int round = 0; round < kRounds; ++round) {
            ours.push_back(oursMBps(size));
            peer.push_back(peerMBps(size));
        }
        if (median(peer) <= 0) {
            std::fprintf(stderr, "data cipher road: openssl speed gave no figure\n");
            return 1;
        }
        std::printf("chacha20_encryptor_%d_MBps %.0f\n", size, median(ours));
        std::printf("openssl_speed_chacha20_%d_MBps %.0f\n", size, median(peer));
        std::printf("chacha20_encryptor_to_openssl_%d_ratio %.3f\n", size, median(ours) / median(peer));
    }
    return 0;
}

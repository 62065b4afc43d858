// bench-libs: plx_utils
// Throughput of the data-channel encryptors as the packet framing uses them: one keyed call per packet, so every
// call resynchronises the cipher with the next counter. Compare with `openssl speed -evp chacha20` on the same
// machine for a ceiling.
#include "source/Utils/DataEncryptor.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

void encryptPackets(benchmark::State& state, int type) {
    const size_t size = static_cast<size_t>(state.range(0));
    const std::vector<uint8_t> key(32, 0x5A);
    const uint64_t counter = 1;
    auto encryptor = PLX::DataEncryptor::create(type);
    encryptor->init(key.data(), &counter);
    std::vector<uint8_t> packet(size, 0x11);
    for (auto _ : state) {
        encryptor->encrypt(packet.data(), static_cast<int>(size), packet.data());
        benchmark::DoNotOptimize(packet.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

void BM_ChaCha20(benchmark::State& state) {
    encryptPackets(state, PLX::kDataEncryptionChaCha20);
}
void BM_Salsa20(benchmark::State& state) {
    encryptPackets(state, PLX::kDataEncryptionSalsa20);
}

BENCHMARK(BM_ChaCha20)->Arg(1024)->Arg(64 * 1024);
BENCHMARK(BM_Salsa20)->Arg(1024)->Arg(64 * 1024);

} // namespace

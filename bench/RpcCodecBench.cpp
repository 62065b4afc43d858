// bench-libs: plx_transport
// The command codec on its busiest messages: building KeepAlive and OpenStream texts into the protocol's buffer,
// and classifying and reading them as the receiving end does.
#include "source/Utils/JsonMessage.h"
#include "source/transport/RpcCodec.h"
#include "source/transport/SessionMessages.h"
#include "source/transport/StreamMessages.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

PLX::OpenStreamParams screenStream() {
    PLX::OpenStreamParams params;
    PLX::initOpenStreamParams(&params);
    params.type = 1;
    std::strcpy(params.name, "SCREEN0");
    params.encryptionType = 1;
    params.width = 1920;
    params.height = 1080;
    params.sampleRate = 44100;
    params.numOfChannels = 2;
    params.bitsPerChannel = 16;
    params.framesPerChunk = 512;
    params.videoNonce = 0x0123456789ABCDEF;
    params.audioNonce = 0xFEDCBA9876543210;
    return params;
}

void BM_BuildKeepAlive(benchmark::State& state) {
    const PLX::KeepAliveParams params = {1700000000000, 1699999999000};
    char buffer[PLX::kRpcMessageCapacity];
    for (auto _ : state) {
        benchmark::DoNotOptimize(PLX::buildKeepAliveNotification(&params, buffer, sizeof(buffer)));
    }
}

void BM_BuildOpenStream(benchmark::State& state) {
    const PLX::OpenStreamParams params = screenStream();
    char buffer[PLX::kRpcMessageCapacity];
    for (auto _ : state) {
        benchmark::DoNotOptimize(PLX::buildOpenStreamRequest(&params, 7, buffer, sizeof(buffer)));
    }
}

void BM_ReadOpenStream(benchmark::State& state) {
    const PLX::OpenStreamParams sent = screenStream();
    char text[PLX::kRpcMessageCapacity];
    PLX::buildOpenStreamRequest(&sent, 7, text, sizeof(text));
    for (auto _ : state) {
        PLX::JsonMessage message;
        message.parse(text);
        PLX::OpenStreamParams read;
        PLX::initOpenStreamParams(&read);
        benchmark::DoNotOptimize(PLX::parseOpenStreamRequest(&message, &read));
    }
}

} // namespace

BENCHMARK(BM_BuildKeepAlive);
BENCHMARK(BM_BuildOpenStream);
BENCHMARK(BM_ReadOpenStream);

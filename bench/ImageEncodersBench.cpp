// bench-libs: nimbra_platform
// Thumbnails of a 1920 x 1080 screen as JPEG and PNG, and taking a picture buffer from a warm pool, as the
// thumbnail sender and the capturers do every few seconds and every frame.
#include "platform/codec/JpegEncoder.h"
#include "platform/codec/PixelBuffer.h"
#include "platform/codec/PixelBufferPool.h"
#include "platform/codec/PngEncoder.h"

#include <benchmark/benchmark.h>

namespace {

using platform::codec::PixelBuffer;
using platform::codec::PixelFormat;

// A desktop-like picture: flat areas with some gradients and edges.
std::shared_ptr<PixelBuffer> screen() {
    auto picture = PixelBuffer::create(PixelFormat::BGRA32, 1920, 1080);
    for (int32_t y = 0; y < picture->height(); ++y) {
        uint8_t* row = picture->baseAddress(0) + static_cast<size_t>(y) * picture->bytesPerRow(0);
        for (int32_t x = 0; x < picture->width(); ++x) {
            const bool window = x > 300 && x < 1500 && y > 200 && y < 900;
            row[x * 4 + 0] = window ? 240 : static_cast<uint8_t>(y / 5);
            row[x * 4 + 1] = window ? static_cast<uint8_t>((x / 8) % 2 ? 240 : 30) : 90;
            row[x * 4 + 2] = window ? 240 : static_cast<uint8_t>(x / 8);
        }
    }
    return picture;
}

void jpeg(benchmark::State& state) {
    const auto picture = screen();
    for (auto _ : state) {
        benchmark::DoNotOptimize(platform::codec::JpegEncoder::encode(*picture));
    }
}
BENCHMARK(jpeg)->Unit(benchmark::kMillisecond);

void png(benchmark::State& state) {
    const auto picture = screen();
    for (auto _ : state) {
        benchmark::DoNotOptimize(platform::codec::PngEncoder::encode(*picture));
    }
}
BENCHMARK(png)->Unit(benchmark::kMillisecond);

void poolAcquire(benchmark::State& state) {
    platform::codec::PixelBufferPool pool(PixelFormat::BiPlanar420FullRange, 1920, 1080, 4);
    for (auto _ : state) {
        benchmark::DoNotOptimize(pool.acquire());
    }
}
BENCHMARK(poolAcquire);

} // namespace

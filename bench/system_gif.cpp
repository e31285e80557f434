// Colour reduction of one GIF frame: the recording's NeuQuant (sampling factor 10, the default
// quality) against giflib's median-cut GifQuantizeBuffer, both over the same 640 x 360 frame, each
// from pixels to 256 colours and one index per pixel.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <cstdint>
#include <vector>

#include "system/gif_quantiser.h"

namespace {

constexpr int kWidth = 640, kHeight = 360;

// A frame with gradients and a few flat areas, as a game screen has.
std::vector<uint32_t> Frame() {
    std::vector<uint32_t> pixels(kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const uint32_t r = (x * 255) / kWidth, g = (y * 255) / kHeight, b = ((x / 40 + y / 40) % 2) * 200;
            pixels[y * kWidth + x] = 0xFF000000u | r | (g << 8) | (b << 16);
        }
    return pixels;
}

void BM_NeuQuantFactor10(benchmark::State& state) {
    const std::vector<uint32_t> pixels = Frame();
    std::vector<uint8_t> indices(pixels.size());
    uint8_t map[768];
    for (auto _ : state) {
        Gif_Quantiser quantiser(pixels.data(), static_cast<int64_t>(pixels.size()), 10);
        quantiser.Run();
        quantiser.ColourMap(map);
        for (size_t i = 0; i < pixels.size(); ++i)
            indices[i] = static_cast<uint8_t>(quantiser.Map(pixels[i]));
        benchmark::DoNotOptimize(indices.data());
    }
    state.SetLabel("ms per frame");
}
BENCHMARK(BM_NeuQuantFactor10)->Unit(benchmark::kMillisecond);

void BM_GiflibQuantizeBuffer(benchmark::State& state) {
    const std::vector<uint32_t> pixels = Frame();
    std::vector<GifByteType> red(pixels.size()), green(pixels.size()), blue(pixels.size()),
        indices(pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i) {
        red[i] = pixels[i] & 0xFF;
        green[i] = (pixels[i] >> 8) & 0xFF;
        blue[i] = (pixels[i] >> 16) & 0xFF;
    }
    GifColorType map[256];
    for (auto _ : state) {
        int size = 256;
        GifQuantizeBuffer(kWidth, kHeight, &size, red.data(), green.data(), blue.data(), indices.data(), map);
        benchmark::DoNotOptimize(indices.data());
    }
}
BENCHMARK(BM_GiflibQuantizeBuffer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Video frame conversion: one 1920 x 1080 YUYV 4:2:2 frame into 32-bit pixels, the video layer's own
// converter (what every decoded frame goes through before it reaches a surface) against swscale's
// YUYV422 to BGRA in the same run. Both read the same frame and write a frame of 32-bit pixels.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <vector>

#include "platform/video/video_convert.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
constexpr int64_t kStride = 2 * kWidth;

// A frame with moving-picture-like content: luma gradients and chroma that changes every few groups.
std::vector<uint8_t> Frame() {
    std::vector<uint8_t> frame(static_cast<size_t>(kStride) * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int group = 0; group < kWidth / 2; ++group) {
            uint8_t* g = &frame[static_cast<size_t>(y) * kStride + 4 * group];
            g[0] = static_cast<uint8_t>(16 + (2 * group * 219) / kWidth);
            g[1] = static_cast<uint8_t>(128 + ((group / 8 + y / 8) % 64) - 32);
            g[2] = static_cast<uint8_t>(16 + ((2 * group + 1) * 219) / kWidth);
            g[3] = static_cast<uint8_t>(128 + ((y / 4) % 96) - 48);
        }
    return frame;
}

void BM_ConvertYuyv1080p(benchmark::State& state) {
    const std::vector<uint8_t> frame = Frame();
    std::vector<uint32_t> out(static_cast<size_t>(kWidth) * kHeight);
    for (auto _ : state) {
        const size_t written = Video_ConvertYuyv(frame.data(), frame.size(), kWidth, kHeight, kStride, out.data(), out.size());
        if (written != out.size()) {
            state.SkipWithError("the converter stopped before the end of the frame");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel("ms per frame");
}
BENCHMARK(BM_ConvertYuyv1080p)->Unit(benchmark::kMillisecond);

void BM_SwscaleYuyvToBgra1080p(benchmark::State& state) {
    const std::vector<uint8_t> frame = Frame();
    std::vector<uint32_t> out(static_cast<size_t>(kWidth) * kHeight);
    SwsContext* context = sws_getContext(kWidth, kHeight, AV_PIX_FMT_YUYV422, kWidth, kHeight, AV_PIX_FMT_BGRA,
                                         SWS_POINT, nullptr, nullptr, nullptr);
    if (context == nullptr) {
        state.SkipWithError("swscale has no YUYV422 to BGRA context");
        return;
    }
    const uint8_t* source[4] = {frame.data(), nullptr, nullptr, nullptr};
    const int sourceStride[4] = {static_cast<int>(kStride), 0, 0, 0};
    uint8_t* target[4] = {reinterpret_cast<uint8_t*>(out.data()), nullptr, nullptr, nullptr};
    const int targetStride[4] = {4 * kWidth, 0, 0, 0};
    for (auto _ : state) {
        const int rows = sws_scale(context, source, sourceStride, 0, kHeight, target, targetStride);
        if (rows != kHeight) {
            state.SkipWithError("swscale converted fewer rows than the frame has");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    sws_freeContext(context);
    state.SetLabel("ms per frame");
}
BENCHMARK(BM_SwscaleYuyvToBgra1080p)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

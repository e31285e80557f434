// Sprite drawing through the engine's whole path on the OpenGL device, and texture page decoding.
//
// BM_SpriteDrawExt: CPU time per draw_sprite_ext of a 32x32 sprite (frame choice, culling, corner
//   colours, the page-entry quad, the batch), rotated and scaled, 10,000 a frame into the offscreen
//   frame target of 640x360, submitted without waiting for the GPU. Time per sprite = 1 / rate.
// BM_SpriteDrawExtNoDevice: the same without a device: the engine's own share per sprite.
// BM_SpriteFrame10k: whole frames (clear, 10,000 sprites, flush, read-back of one pixel to wait),
//   wall time; "fps" frames per second. bench/sprite_draw.sh runs LÖVE 11.4's version of the scene
//   (bench/love_quads) in the same run.
// BM_DecodePage/<kind>: decoding a 2048x2048 sprite page from its blob (PNG, "fioq", "2zoq"); the
//   rate is of the decoded bytes (16 MiB a page), "blob_MiB" the blob's size.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/memory_manager.h"
#include "gpu_bench_device.h"
#include "gfx/bitmap32.h"
#include "gfx/display_device.h"
#include "gfx/display_view.h"
#include "gfx/draw_state.h"
#include "gfx/gfx_services.h"
#include "gfx/texture_blob.h"
#include "gfx/texture_table.h"
#include "platform/gpu/gpu_device.h"
#include "platform/window/platform_window.h"
#include "sprites/sprite.h"
#include "engine_scene.h"
#include "texture_records.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr int kSprites = 10000;

CSprite* g_sprite = nullptr;

struct Placed {
    float x, y, scale, angle, spin;
};
std::vector<Placed> g_placed;

bool Setup() {
    if (!EngineScene_Open(kWidth, kHeight)) return false;
    g_sprite = EngineScene_DiscSprite();

    std::srand(7);
    for (int i = 0; i < kSprites; ++i) {
        g_placed.push_back(Placed{float(std::rand() % kWidth), float(std::rand() % kHeight),
                                  0.25f + float(std::rand() % 100) / 100.0f, float(std::rand() % 360),
                                  float(std::rand() % 7) - 3});
    }
    return true;
}

void DrawSprites() {
    for (Placed& p : g_placed) {
        p.angle += p.spin;
        g_sprite->DrawExt(0, p.x, p.y, p.scale, p.scale, p.angle, 0xFFFFFF, 1.0f);
    }
}

void BM_SpriteDrawExt(benchmark::State& state) {
    for (auto _ : state) {
        DrawSprites();
        VertexBatch_Flush();
        VertexBuilder_EndFrame();
        state.PauseTiming();
        EngineScene_WaitForGpu();  // keep the GPU's queue from growing; not counted
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kSprites);
}
BENCHMARK(BM_SpriteDrawExt)->Unit(benchmark::kMillisecond);

// The engine's own share: the same draws with the device taken away, so a submission copies and draws
// nothing (frame choice, culling, corner colours, vertex writes, the batch).
void BM_SpriteDrawExtNoDevice(benchmark::State& state) {
    DisplayState& ds = Display_State();
    GpuRef<GpuDevice> device = std::move(ds.device);
    GpuRef<GpuDeviceContext> context = std::move(ds.context);
    for (auto _ : state) {
        DrawSprites();
        VertexBatch_Flush();
        VertexBuilder_EndFrame();
    }
    ds.device = std::move(device);
    ds.context = std::move(context);
    state.SetItemsProcessed(state.iterations() * kSprites);
}
BENCHMARK(BM_SpriteDrawExtNoDevice)->Unit(benchmark::kMillisecond);

void BM_SpriteFrame10k(benchmark::State& state) {
    for (auto _ : state) {
        GR_D3D_Clear(0xff203040u, 1.0f, 1);
        DrawSprites();
        VertexBatch_Flush();
        VertexBuilder_EndFrame();
        EngineScene_WaitForGpu();
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SpriteFrame10k)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 2048x2048 page like a packed sprite sheet: shapes with soft edges and gradients on transparency,
// some noise.
gamedata::Image Page() {
    gamedata::Image page = gamedata::Image::Filled(2048, 2048, 0);
    uint32_t seed = 99;
    auto next = [&] {  // xorshift32: every bit varies
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed;
    };
    for (int cell = 0; cell < 64 * 64; ++cell) {
        const int cx = (cell % 64) * 32, cy = (cell / 64) * 32;
        const uint32_t colour = next() & 0xFFFFFFu;
        const bool noisy = (next() % 8) == 0;
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                const float dx = x - 15.5f, dy = y - 15.5f;
                const float a = std::fmax(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy) / 16.0f);
                const uint32_t shade = noisy ? (next() & 0xFFFFFFu) : (colour + uint32_t(y * 2));
                page.Set(cx + x, cy + y, (shade & 0xFFFFFFu) | (uint32_t(a * 255) << 24));
            }
        }
    }
    return page;
}

void BM_DecodePage(benchmark::State& state) {
    static const gamedata::Image page = Page();
    const gamedata::TextureEncoding encoding = static_cast<gamedata::TextureEncoding>(state.range(0));
    const std::vector<uint8_t> blob = gamedata::EncodeTexture(page, encoding);
    for (auto _ : state) {
        int w = 0, h = 0;
        uint8_t* pixels = encoding == gamedata::TextureEncoding::Png
                              ? ReadPNG_DecodeNew(blob.data(), uint32_t(blob.size()), &w, &h)
                              : QOI_Decode(blob.data(), uint32_t(blob.size()), &w, &h);
        benchmark::DoNotOptimize(pixels);
        if (pixels == nullptr || w != 2048) state.SkipWithError("decode failed");
        MemoryManager_Deallocate(pixels);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(2048) * 2048 * 4);
    state.counters["blob_MiB"] = double(blob.size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_DecodePage)
    ->Arg(int(gamedata::TextureEncoding::Png))
    ->Arg(int(gamedata::TextureEncoding::Qoi))
    ->Arg(int(gamedata::TextureEncoding::Qoz))
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!Setup()) {
        std::fprintf(stderr, "sprite_draw: no OpenGL device: %s\n", SDL_GetError());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    EngineScene_Close();
    return 0;
}

// Sprite drawing through the engine's whole path on the OpenGL device, and texture page decoding.
//
// BM_SpriteDrawExt: CPU time per draw_sprite_ext of a 32x32 sprite (frame choice, culling, corner
//   colours, the page-entry quad, the batch), rotated and scaled, 10,000 a frame into the offscreen
//   frame target of 640x360, submitted without waiting for the GPU. Time per sprite = 1 / rate.
// BM_SpriteDrawExtNoDevice: the same without a device: the engine's own share per sprite.
// BM_SpriteFrame10k: whole frames (clear, 10,000 sprites, flush, read-back of one pixel to wait),
//   wall time; "fps" frames per second. bench/sprite_draw.sh runs LÖVE 11.4's version of the scene
//   (bench/love_quads) in the same run.
// BM_ParticleUpdate10k/<kind>: one update step of a particle system holding 10,000 live particles
//   (moving, turning, wiggling, of a built-in shape type (0) or of the sprite type (1)); time per
//   step. BM_ParticleDraw10k/<kind>: the system's draw into the frame target, submitted without the
//   wait. BM_ParticleFrame10k/<kind>: whole frames (clear, update, draw, flush, read-back), wall
//   time, "fps". bench/particles.sh runs LÖVE 11.4's ParticleSystem of 10,000 in the same run.
// BM_DecodePage/<kind>: decoding a 2048x2048 sprite page from its blob (PNG, "fioq", "2zoq"); the
//   rate is of the decoded bytes (16 MiB a page), "blob_MiB" the blob's size.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/base/memory_manager.h"
#include "gfx/bitmap32.h"
#include "gfx/display_device.h"
#include "gfx/display_view.h"
#include "gfx/draw_state.h"
#include "gfx/gfx_services.h"
#include "gfx/texture_blob.h"
#include "gfx/texture_table.h"
#include "platform/gpu/gpu_device.h"
#include "platform/window/platform_window.h"
#include "draw/particles.h"
#include "gfx/embedded_images.h"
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

    // Particles: the shape textures, and sprite types drawn with the disc sprite.
    EmbeddedImages_SetTable();
    Particle_Reset();
    Particle_MakeShapeTextures();
    ParticleWorldServices particles;
    particles.spriteFrames = [](int32_t index) { return Sprite_Exists(index) ? Sprite_Get(index)->frameCount : -1; };
    particles.drawSprite = [](int32_t index, float frame, float x, float y, float xs, float ys, float angle,
                              int32_t colour, float alpha) {
        Sprite_Get(index)->DrawExt(frame, x, y, xs, ys, angle, colour, alpha);
    };
    Particle_SetWorldServices(particles);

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

// A system of 10,000 long-lived particles: a built-in disk (kind 0) or the disc sprite (kind 1), each
// moving at a speed of 0.5 to 1.5 in any direction, turning, with speed and direction wiggles.
int32_t ParticleScene(int64_t kind) {
    static int32_t systems[2] = {-1, -1};
    if (systems[kind] >= 0) return systems[kind];
    const int32_t type = ParticleType_Create();
    if (kind == 0) {
        ParticleType_SetShape(type, 1);
        ParticleType_SetSize(type, 0.25f, 0.75f, 0, 0);
    } else {
        ParticleType_SetSprite(type, 0, false, false, false);
        ParticleType_SetSize(type, 0.5f, 1.5f, 0, 0);
    }
    ParticleType_SetLife(type, 1000000, 1000000);
    ParticleType_SetSpeed(type, 0.5f, 1.5f, 0, 0.2f);
    ParticleType_SetDirection(type, 0, 360, 0, 5);
    ParticleType_SetOrientation(type, 0, 360, 2, 0, false);
    ParticleType_SetColour1(type, 0xFFFFFF);
    const int32_t ps = ParticleSystem_Create(-1, true, -1);
    const int32_t e = ParticleEmitter_Create(ps);
    ParticleEmitter_SetRegion(ps, e, 0, kWidth, 0, kHeight, 0, 0);
    ParticleEmitter_Burst(ps, e, type, kSprites);
    systems[kind] = ps;
    return ps;
}

void BM_ParticleUpdate10k(benchmark::State& state) {
    const int32_t ps = ParticleScene(state.range(0));
    for (auto _ : state) ParticleSystem_Update(ps);
    state.SetItemsProcessed(state.iterations() * kSprites);
}
BENCHMARK(BM_ParticleUpdate10k)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ParticleDraw10k(benchmark::State& state) {
    const int32_t ps = ParticleScene(state.range(0));
    for (auto _ : state) {
        ParticleSystem_Draw(ps, 0xFFFFFF, 1.0f);
        VertexBatch_Flush();
        VertexBuilder_EndFrame();
        state.PauseTiming();
        EngineScene_WaitForGpu();  // keep the GPU's queue from growing; not counted
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kSprites);
}
BENCHMARK(BM_ParticleDraw10k)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ParticleFrame10k(benchmark::State& state) {
    const int32_t ps = ParticleScene(state.range(0));
    for (auto _ : state) {
        GR_D3D_Clear(0xff203040u, 1.0f, 1);
        ParticleSystem_Update(ps);
        ParticleSystem_Draw(ps, 0xFFFFFF, 1.0f);
        VertexBatch_Flush();
        VertexBuilder_EndFrame();
        EngineScene_WaitForGpu();
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParticleFrame10k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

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
    Particle_Shutdown();
    EngineScene_Close();
    return 0;
}

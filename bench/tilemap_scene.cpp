// A tile-based scene through the engine's drawing on the OpenGL device: a 640x360 view over two
// tilemap layers of 16x16 tiles (80 x 45 cells each, the far one scrolling at 0.5 and the near one,
// half empty, at 1.5 pixels a frame; random tiles of a 256-tile set, some mirrored, flipped or
// turned), then 1,000 sprite instances drawn as instances without a draw event are (their sprite,
// rotated and scaled) and 100 of them with a draw event that draws their sprite and an outline
// rectangle.
//
// BM_TilemapLayers: CPU time of the two layers a frame (culling, tile words, frame table, quad runs),
//   submitted without waiting for the GPU.
// BM_TilemapSceneFrame: whole frames (clear, both layers, the instances, flush, a one-pixel read-back
//   to wait for the GPU): wall time, "fps" and "cpu_ms" (process CPU time a frame).
// bench/tilemap_scene.sh runs LÖVE 11.4's version of the scene (bench/love_tilemaps: tiles in two
// SpriteBatches) in the same run.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "draw/primitives.h"
#include "engine_scene.h"
#include "gfx/bitmap32.h"
#include "gfx/display_device.h"
#include "gfx/display_view.h"
#include "gfx/draw_state.h"
#include "gfx/gfx_services.h"
#include "gfx/texture_page_entry.h"
#include "gfx/texture_table.h"
#include "platform/gpu/gpu_device.h"
#include "platform/window/platform_window.h"
#include "rooms/backgrounds.h"
#include "rooms/layers.h"
#include "rooms/tilemap_draw.h"
#include "sprites/sprite.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr int kInstances = 1000;
constexpr int kWithDrawEvent = 100;
constexpr int kCellsWide = 80, kCellsHigh = 45, kTile = 16, kSetColumns = 16;

CSprite* g_sprite = nullptr;
TexturePageEntry g_entry{};
CBackgroundImage g_tileset;
std::vector<uint32_t> g_frames;
LayerElementTilemap g_far, g_near;
int g_frame = 0;

struct Placed {
    float x, y, scale, angle, spin;
};
std::vector<Placed> g_placed;

void FillMap(LayerElementTilemap& map, int emptyEvery) {
    map.width = kCellsWide;
    map.height = kCellsHigh;
    map.cells = new uint32_t[kCellsWide * kCellsHigh];
    map.cellsOwned = true;
    for (int i = 0; i < kCellsWide * kCellsHigh; ++i) {
        uint32_t word = 1 + uint32_t(std::rand() % 255);
        if (std::rand() % 8 == 0) word |= kTileMirrorBit;
        if (std::rand() % 8 == 0) word |= kTileFlipBit;
        if (std::rand() % 16 == 0) word |= kTileRotateBit;
        map.cells[i] = emptyEvery > 0 && i % emptyEvery == 0 ? 0 : word;
    }
}

bool Setup() {
    if (!EngineScene_Open(kWidth, kHeight)) return false;

    // The tile set: 256 tiles of 16x16 with a 1-pixel border, 16 to a row (288x288).
    const int side = kSetColumns * (kTile + 2);
    std::vector<uint32_t> pixels(size_t(side * side));
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const int tile = (y / (kTile + 2)) * kSetColumns + x / (kTile + 2);
            pixels[size_t(y * side + x)] = 0xFF000000u | uint32_t(tile * 0x010203 + (x % 18) * 9 + (y % 18) * 0x0900);
        }
    }
    const int texture = GR_Texture_CreateFromData(side, side, pixels.data(), int(pixels.size() * 4));
    g_entry = TexturePageEntry{0, 0, int16_t(side), int16_t(side), 0, 0, int16_t(side), int16_t(side),
                               int16_t(side), int16_t(side), int16_t(texture)};
    g_frames.resize(256);
    for (uint32_t i = 0; i < 256; ++i) g_frames[i] = i;
    g_tileset.width = g_tileset.height = side;
    g_tileset.entry = &g_entry;
    g_tileset.tileWidth = g_tileset.tileHeight = kTile;
    g_tileset.tileSeparatorX = g_tileset.tileSeparatorY = 1;
    g_tileset.tileColumns = kSetColumns;
    g_tileset.framesPerTile = 1;
    g_tileset.tileCount = 256;
    g_tileset.frameTable = reinterpret_cast<const uint8_t*>(g_frames.data());
    Layer_InitPools();
    std::srand(7);
    FillMap(g_far, 0);
    FillMap(g_near, 2);

    g_sprite = EngineScene_DiscSprite();
    for (int i = 0; i < kInstances; ++i) {
        g_placed.push_back(Placed{float(std::rand() % kWidth), float(std::rand() % kHeight),
                                  0.25f + float(std::rand() % 100) / 100.0f, float(std::rand() % 360),
                                  float(std::rand() % 7) - 3});
    }
    return true;
}

// The two layers at this frame's scroll: each wraps within the part of its map past the view.
void DrawLayers() {
    const ViewBounds view{0, 0, float(kWidth), float(kHeight)};
    const float range = float(kCellsWide * kTile - kWidth);
    Tilemap_DrawWith(g_tileset, view, g_far, -std::fmod(g_frame * 0.5f, range), 0, 0);
    Tilemap_DrawWith(g_tileset, view, g_near, -std::fmod(g_frame * 1.5f, range), 0, 0);
    ++g_frame;
}

void DrawInstances() {
    int i = 0;
    for (Placed& p : g_placed) {
        p.angle += p.spin;
        g_sprite->DrawExt(0, p.x, p.y, p.scale, p.scale, p.angle, 0xFFFFFF, 1.0f);
        if (i++ < kWithDrawEvent) GR_Draw_Rectangle(p.x - 12, p.y - 12, p.x + 12, p.y + 12, true);
    }
}

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void BM_TilemapLayers(benchmark::State& state) {
    for (auto _ : state) {
        DrawLayers();
        VertexBatch_Flush();
        VertexBuilder_EndFrame();
        state.PauseTiming();
        EngineScene_WaitForGpu();  // keep the GPU's queue from growing; not counted
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_TilemapLayers)->Unit(benchmark::kMicrosecond);

void BM_TilemapSceneFrame(benchmark::State& state) {
    const double cpu0 = CpuSeconds();
    for (auto _ : state) {
        GR_D3D_Clear(0xff203040u, 1.0f, 1);
        DrawLayers();
        DrawInstances();
        VertexBatch_Flush();
        VertexBuilder_EndFrame();
        EngineScene_WaitForGpu();
    }
    const double frames = double(state.iterations());
    state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["cpu_ms"] = (CpuSeconds() - cpu0) * 1000.0 / frames;
}
BENCHMARK(BM_TilemapSceneFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (!Setup()) {
        std::fprintf(stderr, "tilemap_scene: no OpenGL device: %s\n", SDL_GetError());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete[] g_far.cells;
    delete[] g_near.cells;
    g_tileset.entry = nullptr;  // the benchmark's own
    EngineScene_Close();
    return 0;
}

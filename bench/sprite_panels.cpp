// Nine-slice panels and vector sprites through the engine's drawing path on the OpenGL device, into a
// 640x360 offscreen frame target.
//
// BM_NineSlicePanels1k: CPU time of 1,000 nine-slice panels a frame (the disc sprite, guides 8, the
//   centre repeated, so the cached geometry is drawn), each at one of eight sizes; submitted without
//   waiting for the GPU. Time per panel = 1 / rate.
// BM_VectorSprites1k: 1,000 vector sprites a frame, each a shape of 200 fringed triangles with
//   anti-aliasing on, rotated and scaled.
// BM_PanelsAndVectorsFrame: whole frames of both (clear, draws, flush, read-back of one pixel to
//   wait), wall time; "fps" frames per second.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine_scene.h"
#include "gfx/draw_state.h"
#include "gfx/vertex_batch.h"
#include "sprites/sprite.h"
#include "sprites/sprite_vector.h"
#include "vector_records.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr int kDraws = 1000;

CSprite* g_panel = nullptr;
std::unique_ptr<CSprite> g_shape;

struct Placed {
    float x, y, w, h, angle, spin;
};
std::vector<Placed> g_placed;

// A shape of 200 triangles, each its own fringed subshape, inside 64 x 64 pixels.
std::vector<uint8_t> TriangleShape() {
    using namespace gamedata;
    VectorRecord v;
    v.bounds[1] = v.bounds[3] = 64 * 20;
    VectorItemRecord item;
    VectorStyleGroupRecord g;
    VectorFillRecord fill;
    fill.colour = 0xFF3080F0u;
    g.fills = {fill};
    for (int i = 0; i < 200; ++i) {
        const float cx = float(40 + (i % 20) * 60), cy = float(40 + (i / 20) * 120);
        g.subshapes.push_back(FringedPolygon(cx, cy, 30, 3, 1, 0));
    }
    item.groups = {g};
    v.items = {item};
    VectorFrameRecord f;
    f.objects = {VectorObjectRecord{}};
    v.frames = {f};
    return EncodeVectorData(v);
}

bool Setup() {
    if (!EngineScene_Open(kWidth, kHeight)) return false;
    g_panel = EngineScene_DiscSprite();
    auto* slices = new CNineSliceData;
    slices->left = slices->top = slices->right = slices->bottom = 8;
    slices->enabled = true;
    slices->tileModes[4] = 1;
    g_panel->SetNineSlice(slices);
    g_shape = std::make_unique<CSprite>();
    const std::vector<uint8_t> bytes = TriangleShape();
    if (!g_shape->LoadVectorData(bytes.data(), bytes.size(), 32, 32)) return false;
    g_shape->kind = kSpriteVector;
    Vector_SetAntiAliasing(true);
    std::srand(11);
    for (int i = 0; i < kDraws; ++i) {
        g_placed.push_back(Placed{float(std::rand() % kWidth), float(std::rand() % kHeight),
                                  float(48 + 16 * (i % 8)), float(40 + 8 * (i % 8)), float(std::rand() % 360),
                                  float(std::rand() % 7) - 3});
    }
    return true;
}

void DrawPanels() {
    for (const Placed& p : g_placed) g_panel->nineSlice->Draw(g_panel, p.x, p.y, p.w, p.h, 0, 0xFFFFFF, 1.0f, 0, 0);
}

void DrawVectors() {
    for (Placed& p : g_placed) {
        p.angle += p.spin;
        g_shape->DrawVector(0, 32, 32, p.x, p.y, 0.5f, 0.5f, p.angle, 0xFFFFFF, 1.0f);
    }
}

void BM_NineSlicePanels1k(benchmark::State& state) {
    for (auto _ : state) {
        DrawPanels();
        VertexBatch_Flush();
        VertexBuilder_EndFrame();
        state.PauseTiming();
        EngineScene_WaitForGpu();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_NineSlicePanels1k)->Unit(benchmark::kMillisecond);

void BM_VectorSprites1k(benchmark::State& state) {
    for (auto _ : state) {
        DrawVectors();
        VertexBatch_Flush();
        VertexBuilder_EndFrame();
        state.PauseTiming();
        EngineScene_WaitForGpu();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_VectorSprites1k)->Unit(benchmark::kMillisecond);

void BM_PanelsAndVectorsFrame(benchmark::State& state) {
    for (auto _ : state) {
        GR_D3D_Clear(0xff203040u, 1.0f, 1);
        DrawPanels();
        DrawVectors();
        VertexBatch_Flush();
        VertexBuilder_EndFrame();
        EngineScene_WaitForGpu();
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PanelsAndVectorsFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (!Setup()) {
        std::fprintf(stderr, "sprite_panels: no OpenGL device: %s\n", SDL_GetError());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_shape.reset();
    EngineScene_Close();
    return 0;
}

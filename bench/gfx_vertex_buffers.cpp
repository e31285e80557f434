// Script vertex buffers and a full-screen filter on the OpenGL device, 640x360 (SDL's offscreen
// driver on Mesa's software rasteriser unless SDL_VIDEODRIVER says otherwise).
//
// BM_TrianglesStrict / BM_TrianglesRelease: each frame writes 10,000 textured triangles (30,000
//   vertices of position, colour and texture coordinate) into one vertex buffer through the vertex
//   writers as compiled code calls them (the strict or the release natives), submits it with a
//   texture and waits for the frame (a one-pixel read-back). "fps" counts frames per second; the
//   rate is vertices written per second.
// BM_TrianglesFrozen: the same triangles frozen once, submitted every frame.
// BM_FullScreenFilter: one full filter pass over a 640x360 surface target (an inverting shader): the
//   target copied through the shader into a pooled surface and drawn back, each frame.
// bench/gfx_vertex_buffers.sh runs this and LÖVE 11.4's versions (a Mesh rewritten each frame, a
// static Mesh, a canvas-and-shader pass) in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/runtime/builtin_registry.h"
#include "core/runtime/current_event.h"
#include "datafile/game_data_container.h"
#include "draw/surface_targets.h"
#include "draw/surfaces.h"
#include "engine_scene.h"
#include "game_data_builder.h"
#include "gfx/effect_info.h"
#include "gfx/shaders.h"
#include "gfx/vertex_buffers.h"
#include "records.h"
#include "rooms/effect_layers.h"
#include "shader_records.h"

namespace {

constexpr int kWidth = 640, kHeight = 360, kTriangles = 10000;

BuiltinFn Native(const char* name) {
    int32_t id = -1;
    BuiltinFn fn = nullptr;
    if (Builtin_FindId(name, &id)) Builtin_GetInfo(id, nullptr, &fn, nullptr);
    return fn;
}

struct Scene {
    double format = 0;
    intptr_t texture = -1;  // the disc sprite's frame, as compiled code passes it
    std::vector<float> corners;  // x, y of each vertex
    RValue args[4];
    RValue result;
};
Scene g_scene;

double Call(const char* name, std::initializer_list<double> numbers) {
    static RValue args[4];
    int n = 0;
    for (double v : numbers) RValue_FromReal(args[n++], v);
    RValue result;
    RValue_InitUndefined(result);
    Native(name)(result, nullptr, nullptr, n, args);
    return result.real;
}

// Writes the frame's triangles through the registered writers (strict or release, as selected).
void WriteTriangles(double vb) {
    static const BuiltinFn position = Native("vertex_position");
    static const BuiltinFn colour = Native("vertex_colour");
    static const BuiltinFn texcoord = Native("vertex_texcoord");
    Call("vertex_begin", {vb, g_scene.format});
    RValue* a = g_scene.args;
    RValue_FromReal(a[0], vb);
    for (size_t i = 0; i < g_scene.corners.size(); i += 2) {
        RValue_FromReal(a[1], g_scene.corners[i]);
        RValue_FromReal(a[2], g_scene.corners[i + 1]);
        position(g_scene.result, nullptr, nullptr, 3, a);
        RValue_FromReal(a[1], 0xFFFFFF);
        RValue_FromReal(a[2], 1.0);
        colour(g_scene.result, nullptr, nullptr, 3, a);
        RValue_FromReal(a[1], (i / 2) % 3 == 1 ? 1.0 : 0.0);
        RValue_FromReal(a[2], (i / 2) % 3 == 2 ? 1.0 : 0.0);
        texcoord(g_scene.result, nullptr, nullptr, 3, a);
    }
    Call("vertex_end", {vb});
}

void Submit(double vb) {
    RValue* a = g_scene.args;
    RValue_FromReal(a[0], vb);
    RValue_FromReal(a[1], kPrimTriangleList);
    RValue_FromPointer(a[2], reinterpret_cast<void*>(g_scene.texture));
    Native("vertex_submit")(g_scene.result, nullptr, nullptr, 3, a);
}

void EndFrame() {
    VertexBatch_Flush();
    VertexBuilder_EndFrame();
    EngineScene_WaitForGpu();
}

void Triangles(benchmark::State& state, bool release) {
    VertexBuffer_SelectWriters(release);
    const double vb = Call("vertex_create_buffer", {});
    for (auto _ : state) {
        GR_D3D_Clear(0xff203040u, 1.0f, 1);
        WriteTriangles(vb);
        Submit(vb);
        EndFrame();
    }
    Call("vertex_delete_buffer", {vb});
    VertexBuffer_SelectWriters(false);
    state.SetItemsProcessed(state.iterations() * kTriangles * 3);
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
void BM_TrianglesStrict(benchmark::State& state) {
    Triangles(state, false);
}
BENCHMARK(BM_TrianglesStrict)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_TrianglesRelease(benchmark::State& state) {
    Triangles(state, true);
}
BENCHMARK(BM_TrianglesRelease)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TrianglesFrozen(benchmark::State& state) {
    const double vb = Call("vertex_create_buffer", {});
    WriteTriangles(vb);
    Call("vertex_freeze", {vb});
    for (auto _ : state) {
        GR_D3D_Clear(0xff203040u, 1.0f, 1);
        Submit(vb);
        EndFrame();
    }
    Call("vertex_delete_buffer", {vb});
    state.SetItemsProcessed(state.iterations() * kTriangles * 3);
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TrianglesFrozen)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr char kVertex[] = R"(in vec3 in_Position;
in vec2 in_TextureCoord;
uniform mat4 cv_Matrices[5];
out vec2 v_uv;
void main() {
    gl_Position = cv_Matrices[4] * vec4(in_Position, 1.0);
    v_uv = in_TextureCoord;
}
)";
constexpr char kInvert[] = R"(in vec2 v_uv;
uniform sampler2D cv_BaseTexture;
out vec4 colour;
void main() {
    vec4 texel = texture(cv_BaseTexture, v_uv);
    colour = vec4(1.0 - texel.rgb, texel.a);
}
)";

FilterHost* LoadFilter(std::vector<uint8_t>& image) {
    using namespace gamedata;
    GameDataBuilder builder;
    WriteHeader(builder, HeaderRecord{});
    WriteShaders(builder, {{"fx_invert_shader", 4, kVertex, kInvert, {}, "", 0}});
    std::string error;
    if (!builder.Build(&image, &error)) return nullptr;
    GameDataImage view(image.data(), image.size());
    std::vector<DataChunk> chunks;
    if (!view.WalkChunks(&chunks, &error)) return nullptr;
    for (const DataChunk& c : chunks) {
        if (c.tag == DataTag("SHDR")) Shader_LoadChunk(image.data() + c.payloadOffset, c.size, image.data(), image.size());
    }
    EffectInstance* instance = EffectInstance_Create("fx_invert");
    return instance != nullptr ? static_cast<FilterHost*>(instance->host) : nullptr;
}

void BM_FullScreenFilter(benchmark::State& state) {
    std::vector<uint8_t> image;
    FilterHost* host = LoadFilter(image);
    const int32_t surface = GR_Surface_Create(kWidth, kHeight, -1, kSurfaceFormatDefault);
    if (host == nullptr || surface < 0 || !GR_Surface_PushTarget(0, surface)) {
        state.SkipWithError("no filter");
        return;
    }
    const CurrentEventRecord saved = CurrentEvent();
    CurrentEvent() = CurrentEventRecord{0, 8, 0};
    RValue layer;
    RValue_FromReal(layer, 0);
    for (auto _ : state) {
        Effects_CallHostEvent(host, "layer_end", 1, &layer);
        EndFrame();
    }
    CurrentEvent() = saved;
    GR_Surface_PopTarget();
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FullScreenFilter)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (!EngineScene_Open(kWidth, kHeight)) {
        std::fprintf(stderr, "gfx_vertex_buffers: no OpenGL device: %s\n", SDL_GetError());
        return 1;
    }
    g_scene.texture = EngineScene_DiscSprite()->GetFrameTexture(0);
    BufferVertex_RegisterFunctions();
    VertexFormat_RegisterFunctions();
    Call("vertex_format_begin", {});
    Call("vertex_format_add_position", {});
    Call("vertex_format_add_colour", {});
    Call("vertex_format_add_texcoord", {});
    g_scene.format = Call("vertex_format_end", {});
    std::srand(7);
    for (int i = 0; i < kTriangles; ++i) {
        const float x = float(std::rand() % kWidth), y = float(std::rand() % kHeight);
        g_scene.corners.insert(g_scene.corners.end(), {x, y, x + 24, y, x, y + 24});
    }
    RValue_InitUndefined(g_scene.result);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Effects_Shutdown();
    Shader_FreeAll();
    GR_Surface_FreeAll();
    VertexBuffer_FreeAll();
    VertexFormat_ClearTable();
    EngineScene_Close();
    return 0;
}

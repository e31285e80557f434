// Skeleton instances posed and drawn: 200 instances of one skeleton (30 bones, 20 slots showing 10
// region and 10 mesh attachments of one atlas page) playing two looping animations on two tracks,
// the second laid over the first, drawn into the 640x360 frame target on the OpenGL device.
//
// The skeleton is generated as the atlas text and skeleton JSON the runtime reads (docs/sprites.md)
// and read by the runtime's own atlas and JSON readers; each instance is a CSkeletonInstance posed
// through UpdatePose (tracks advanced by the frame, applied, world transforms) and drawn through
// CSpineSpriteData::DrawSkeleton, as a sprite draw of an instance's own skeleton does.
//
// BM_SkeletonPose200: the 200 poses of a frame alone; "per_instance" is the CPU time per instance.
// BM_SkeletonPoseDraw200: a frame's poses and draws, submitted without waiting for the GPU;
//   "per_instance" is the CPU time per instance (the headline figure).
// BM_SkeletonPoseDrawNoDevice: the same without a device: the engine's own share per instance.
// BM_SkeletonFrame: whole frames (clear, pose, draw, flush, read-back of one pixel to wait), wall
//   time; "fps" frames per second.
// bench/skeleton.sh runs it and LÖVE 11.4's scene (bench/love_skeleton: the same skeleton posed in
// Lua and drawn as one Mesh per skeleton) in the same run. bench/love_skeleton/main.lua mirrors the
// constants and formulas below: change both together.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/runtime/gc.h"
#include "engine_scene.h"
#include "gfx/draw_state.h"
#include "gfx/texture_table.h"
#include "gfx/vertex_batch.h"
#include "sprites/skeleton_instance.h"
#include "sprites/skeleton_sprite.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr int kInstances = 200;
constexpr int kBones = 30;
constexpr int kSlots = 20;
constexpr int kFirstSlotBone = 10;  // slot s hangs on bone 10 + s
constexpr int kPageSide = 64;

constexpr char kAtlas[] = "page skeleton.png 64 64\nregion part 0 0 32 16\nregion skin 32 0 32 32\n";

std::string Hex(int r, int g, int b, int a) {
    char text[9];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x", r, g, b, a);
    return text;
}

std::string Key(double time, const std::string& values) {
    return "{\"time\": " + std::to_string(time) + ", " + values + "}";
}

// Bone i > 0 hangs on bone (i - 1) / 2 (a binary tree four levels deep), 10 along its parent and 3
// to one side, turned (37 i mod 90) - 45 degrees. Even slots show a 16x8 region 8 along their bone,
// odd slots a 3x3-point mesh (8 triangles) 16 long and 10 wide. "walk" (1 s) swings every bone but
// the root by +-20 degrees and bobs bone 1 by 6; "wave" (0.8 s) turns bones 3-14 by 30 degrees and
// stretches bones 20-25, over what "walk" set for them.
std::string SkeletonJson() {
    std::string bones;
    for (int i = 0; i < kBones; ++i) {
        if (i > 0) bones += ",\n";
        bones += "{\"name\": \"b" + std::to_string(i) + "\"";
        if (i > 0) {
            bones += ", \"parent\": \"b" + std::to_string((i - 1) / 2) + "\", \"length\": 16, \"x\": 10, \"y\": " +
                     std::to_string(i % 2 == 1 ? 3 : -3) + ", \"rotation\": " + std::to_string((i * 37) % 90 - 45);
        }
        bones += "}";
    }
    std::string slots, attachments;
    for (int s = 0; s < kSlots; ++s) {
        std::string name(1, s % 2 == 0 ? 'r' : 'm');
        name += std::to_string(s);
        if (s > 0) slots += ",\n", attachments += ",\n";
        slots += "{\"name\": \"s" + std::to_string(s) + "\", \"bone\": \"b" + std::to_string(kFirstSlotBone + s) +
                 "\", \"attachment\": \"" + name + "\", \"color\": \"" + Hex(255, 128 + 6 * s, 255 - 7 * s, 255) +
                 "\"}";
        attachments += "{\"slot\": \"s" + std::to_string(s) + "\", \"name\": \"" + name + "\", ";
        if (s % 2 == 0) {
            attachments += "\"path\": \"part\", \"x\": 8, \"width\": 16, \"height\": 8}";
        } else {
            std::string vertices, uvs, triangles;
            for (int row = 0; row < 3; ++row) {
                for (int col = 0; col < 3; ++col) {
                    if (!vertices.empty()) vertices += ", ", uvs += ", ";
                    vertices += std::to_string(col * 8) + ", " + std::to_string((row - 1) * 5);
                    uvs += std::to_string(col * 0.5) + ", " + std::to_string(row * 0.5);
                }
            }
            for (int row = 0; row < 2; ++row) {
                for (int col = 0; col < 2; ++col) {
                    const int v0 = row * 3 + col, v1 = v0 + 1, v2 = v0 + 3, v3 = v0 + 4;
                    if (!triangles.empty()) triangles += ", ";
                    triangles += std::to_string(v0) + ", " + std::to_string(v1) + ", " + std::to_string(v3) + ", " +
                                 std::to_string(v0) + ", " + std::to_string(v3) + ", " + std::to_string(v2);
                }
            }
            attachments += "\"type\": \"mesh\", \"path\": \"skin\", \"vertices\": [" + vertices + "], \"uvs\": [" + uvs +
                           "], \"triangles\": [" + triangles + "]}";
        }
    }
    std::string walk;
    for (int i = 1; i < kBones; ++i) {
        const int swing = i % 2 == 0 ? 20 : -20;
        if (!walk.empty()) walk += ",\n";
        walk += "{\"bone\": \"b" + std::to_string(i) + "\", \"rotate\": [" + Key(0, "\"value\": 0") + ", " +
                Key(0.5, "\"value\": " + std::to_string(swing)) + ", " + Key(1, "\"value\": 0") + "]";
        if (i == 1) {
            walk += ", \"translate\": [" + Key(0, "\"x\": 0, \"y\": 0") + ", " + Key(0.5, "\"x\": 0, \"y\": -6") + ", " +
                    Key(1, "\"x\": 0, \"y\": 0") + "]";
        }
        walk += "}";
    }
    std::string wave;
    for (int i = 3; i <= 14; ++i) {
        if (!wave.empty()) wave += ",\n";
        wave += "{\"bone\": \"b" + std::to_string(i) + "\", \"rotate\": [" + Key(0, "\"value\": 0") + ", " +
                Key(0.4, "\"value\": 30") + ", " + Key(0.8, "\"value\": 0") + "]}";
    }
    for (int i = 20; i <= 25; ++i) {
        wave += ",\n{\"bone\": \"b" + std::to_string(i) + "\", \"scale\": [" + Key(0, "\"x\": 1, \"y\": 1") + ", " +
                Key(0.4, "\"x\": 1.25, \"y\": 0.75") + ", " + Key(0.8, "\"x\": 1, \"y\": 1") + "]}";
    }
    return "{\"bones\": [" + bones + "],\n\"slots\": [" + slots + "],\n\"skins\": [{\"name\": \"default\", " +
           "\"attachments\": [" + attachments + "]}],\n\"animations\": [{\"name\": \"walk\", \"bones\": [" + walk +
           "]},\n{\"name\": \"wave\", \"bones\": [" + wave + "]}]}";
}

struct Placed {
    CSkeletonInstance* skeleton;
    float x, y, angle, phase;
};

CSpineSpriteData* g_data = nullptr;
std::vector<Placed> g_instances;
int g_frame = 0;

bool Setup() {
    if (!EngineScene_Open(kWidth, kHeight)) {
        std::fprintf(stderr, "skeleton_instances: no OpenGL device: %s\n", SDL_GetError());
        return false;
    }
    GC_Enable(false);
    g_data = new CSpineSpriteData;
    std::string error;
    g_data->atlas = skel::Atlas::Create(kAtlas, sizeof kAtlas - 1, "", &error);
    if (g_data->atlas == nullptr) {
        std::fprintf(stderr, "skeleton_instances: atlas: %s\n", error.c_str());
        return false;
    }
    // The page's pixels: red across, green down, blue 200, opaque.
    std::vector<uint32_t> pixels(kPageSide * kPageSide);
    for (int y = 0; y < kPageSide; ++y) {
        for (int x = 0; x < kPageSide; ++x) {
            pixels[size_t(y * kPageSide + x)] = uint32_t(x * 4) | uint32_t(y * 4) << 8 | 200u << 16 | 0xFF000000u;
        }
    }
    auto* page = new SpineAtlasPageTexture;
    page->textureId = GR_Texture_CreateFromData(kPageSide, kPageSide, pixels.data(), int(pixels.size() * 4));
    g_data->atlas->pages[0]->rendererObject = page;
    const std::string json = SkeletonJson();
    g_data->json = std::make_unique<skel::SkeletonJson>(g_data->atlas.get());
    g_data->skeletonData = g_data->json->ReadSkeletonData(json.data(), json.size());
    if (g_data->skeletonData == nullptr) {
        std::fprintf(stderr, "skeleton_instances: skeleton: %s\n", g_data->json->error.c_str());
        return false;
    }
    for (int k = 0; k < kInstances; ++k) {
        auto* instance = new CSkeletonInstance(g_data);
        instance->SetAnimationOnTrack("walk", 0, true, nullptr);
        instance->SetAnimationOnTrack("wave", 1, true, nullptr);
        g_instances.push_back(Placed{instance, 16.0f + float(k % 20) * 32.0f, 20.0f + float(k / 20) * 36.0f,
                                     float((k * 7) % 360), float(k % 30)});
    }
    return true;
}

// The next frame's poses: each instance one frame further (1/30 s on both tracks).
void PoseAll() {
    const float frame = float(g_frame++);
    for (const Placed& p : g_instances) p.skeleton->UpdatePose(frame + p.phase, p.x, p.y, 1, 1, p.angle, nullptr, nullptr);
}

void DrawAll() {
    for (const Placed& p : g_instances) g_data->DrawSkeleton(*p.skeleton->skeleton, 0xFFFFFF, 1.0f);
}

void PerInstance(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * kInstances);
    state.counters["per_instance"] = benchmark::Counter(double(state.iterations()) * kInstances,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_SkeletonPose200(benchmark::State& state) {
    for (auto _ : state) PoseAll();
    PerInstance(state);
}
BENCHMARK(BM_SkeletonPose200)->Unit(benchmark::kMicrosecond);

void BM_SkeletonPoseDraw200(benchmark::State& state) {
    for (auto _ : state) {
        PoseAll();
        DrawAll();
        VertexBatch_Flush();
        VertexBuilder_EndFrame();
        state.PauseTiming();
        EngineScene_WaitForGpu();
        state.ResumeTiming();
    }
    PerInstance(state);
}
BENCHMARK(BM_SkeletonPoseDraw200)->Unit(benchmark::kMicrosecond);

// The engine's own share: the same poses and draws with the device taken away, so the batch's
// submission hands nothing to the GL driver (whose vertex stage runs on this thread).
void BM_SkeletonPoseDrawNoDevice(benchmark::State& state) {
    DisplayState& ds = Display_State();
    GpuRef<GpuDevice> device = std::move(ds.device);
    GpuRef<GpuDeviceContext> context = std::move(ds.context);
    for (auto _ : state) {
        PoseAll();
        DrawAll();
        VertexBatch_Flush();
        VertexBuilder_EndFrame();
    }
    ds.device = std::move(device);
    ds.context = std::move(context);
    PerInstance(state);
}
BENCHMARK(BM_SkeletonPoseDrawNoDevice)->Unit(benchmark::kMicrosecond);

void BM_SkeletonFrame(benchmark::State& state) {
    for (auto _ : state) {
        GR_D3D_Clear(0xff213040u, 1.0f, 1);
        PoseAll();
        DrawAll();
        VertexBatch_Flush();
        VertexBuilder_EndFrame();
        EngineScene_WaitForGpu();
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SkeletonFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// With SKELETON_SNAPSHOT=<file>, frame 0 of the scene is written there as a binary PPM, to set beside
// LÖVE's (LOVE_SKELETON_SNAPSHOT) and check that both draw the same pose.
void Snapshot(const char* path) {
    g_frame = 0;
    GR_D3D_Clear(0xff213040u, 1.0f, 1);
    PoseAll();
    DrawAll();
    VertexBatch_Flush();
    VertexBuilder_EndFrame();
    std::vector<uint8_t> pixels;
    GpuFormat format;
    GR_Screen_ReadPixels(0, 0, kWidth, kHeight, pixels, format);
    FILE* out = std::fopen(path, "wb");
    if (out == nullptr || pixels.size() < size_t(kWidth) * kHeight * 4) {
        std::fprintf(stderr, "skeleton_instances: no snapshot written to %s\n", path);
        if (out != nullptr) std::fclose(out);
        return;
    }
    std::fprintf(out, "P6\n%d %d\n255\n", kWidth, kHeight);
    const bool bgra = format == GpuFormat::B8G8R8A8_Unorm;
    for (size_t i = 0; i < size_t(kWidth) * kHeight; ++i) {
        const uint8_t* p = &pixels[i * 4];
        const uint8_t rgb[3] = {bgra ? p[2] : p[0], p[1], bgra ? p[0] : p[2]};
        std::fwrite(rgb, 1, 3, out);
    }
    std::fclose(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (!Setup()) return 1;
    if (const char* path = std::getenv("SKELETON_SNAPSHOT")) Snapshot(path);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const Placed& p : g_instances) p.skeleton->Delete();
    CSpineSpriteData::ReleaseShare(g_data);
    EngineScene_Close();
    return 0;
}

// Sequence drawing on a layer: one sequence element whose sequence holds 1,000 graphic tracks in nested
// groups (10 groups, each moved and turned by its own position and rotation tracks, of 10 groups
// moved by a position track, of 10 graphic tracks with position, rotation and scale tracks of 3
// linear keys), each showing the 32x32 disc, drawn into the 640x360 frame target on the OpenGL device.
//
// BM_SequenceDraw1k: a frame of the element: SequenceManager::UpdateRoom (the head moves, the track
//   tree is evaluated into nodes) and Layer_DrawSequence (the walk over the nodes, a sprite a graphic
//   key), submitted without waiting for the GPU. "per_track" is the CPU time per graphic track.
// BM_DrawSpriteExt1k: the same 1,000 discs, at places and angles computed as the keys give them,
//   through CSprite::DrawExt (draw_sprite_ext's path): the peer inside the engine.
// BM_SequenceDrawFrame: whole frames of the element (clear, update, draw, flush, read-back of one pixel
//   to wait), wall time; "fps" frames per second.
// bench/sequences_draw.sh runs it and LÖVE 11.4's scene (bench/love_sequence_draw: the same discs
// through nested love.graphics transforms) in the same run.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

#include "core/runtime/gc.h"
#include "engine_scene.h"
#include "gfx/draw_state.h"
#include "gfx/vertex_batch.h"
#include "rooms/layers.h"
#include "rooms/room_draw.h"
#include "rooms/sequence_draw.h"
#include "sequences/sequence_manager.h"
#include "sequences/sequence_playback.h"
#include "sprites/sprite.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr int kGroups = 10, kSubgroups = 10, kGraphics = 10;
constexpr int kTracks = kGroups * kSubgroups * kGraphics;

int32_t g_disc = 0;
int g_token = 0;
std::vector<int32_t> g_ids{0};
SequenceElementRef g_ref;
uint32_t g_force = 0;
CRoomLayer* g_layer = nullptr;
LayerElementSequence* g_element = nullptr;
CSequenceInstance* g_instance = nullptr;

void Parameter(CSequenceBaseTrack* owner, int32_t parameter, const std::vector<std::vector<float>>& values) {
    auto* track = static_cast<CSequenceParameterTrack*>(SequenceTrack_Create(TRACK_REAL));
    track->subType = parameter;
    track->interpolation = 1;
    const float frames[3] = {0, 30, 60};
    for (int k = 0; k < 3; ++k) {
        auto* map = new KeyframeChannelMap(2);
        for (size_t c = 0; c < values[size_t(k)].size(); ++c) {
            auto* key = new CRealTrackKey();
            key->value = values[size_t(k)][c];
            key->channel = int32_t(c);
            map->Insert(int32_t(c), key);
        }
        track->GetStore()->AddKeyframe(frames[k], 1, false, false, map);
    }
    owner->PushChildFront(track);
}

// Where the keys put disc (g, h, k) at frame 0: the peer draws the discs there, turning them alike.
struct Place {
    float x, y;
};
Place GroupPlace(int g) { return {48.0f + float(g % 5) * 120.0f, 40.0f + float(g / 5) * 170.0f}; }
Place SubgroupPlace(int h) { return {float(h % 5) * 20.0f, float(h / 5) * 60.0f}; }
Place GraphicPlace(int k) { return {float(k % 5) * 4.0f, float(k / 5) * 20.0f}; }

CSequence* BuildSequence() {
    CSequence* sequence = SequenceManager::CreateSequence();
    sequence->loopmode = 1;
    sequence->length = 60;
    sequence->playbackSpeed = 60;
    for (int g = 0; g < kGroups; ++g) {
        CSequenceBaseTrack* group = SequenceTrack_Create(TRACK_GROUP);
        const Place gp = GroupPlace(g);
        Parameter(group, SEQUENCE_PARAMETER_POSITION, {{gp.x, gp.y}, {gp.x + 10, gp.y}, {gp.x, gp.y}});
        Parameter(group, SEQUENCE_PARAMETER_ROTATION, {{0}, {20}, {0}});
        for (int h = 0; h < kSubgroups; ++h) {
            CSequenceBaseTrack* subgroup = SequenceTrack_Create(TRACK_GROUP);
            const Place hp = SubgroupPlace(h);
            Parameter(subgroup, SEQUENCE_PARAMETER_POSITION, {{hp.x, hp.y}, {hp.x, hp.y + 6}, {hp.x, hp.y}});
            for (int k = 0; k < kGraphics; ++k) {
                CSequenceBaseTrack* graphic = SequenceTrack_Create(TRACK_GRAPHIC);
                auto* data = new CGraphicTrackKey();
                data->channel = 0;
                data->spriteIndex = g_disc;
                auto* map = new KeyframeChannelMap(1);
                map->Insert(0, data);
                graphic->GetStore()->AddKeyframe(0, 60, false, false, map);
                const Place kp = GraphicPlace(k);
                Parameter(graphic, SEQUENCE_PARAMETER_POSITION, {{kp.x, kp.y}, {kp.x + 2, kp.y}, {kp.x, kp.y}});
                Parameter(graphic, SEQUENCE_PARAMETER_ROTATION, {{0}, {180}, {360}});
                Parameter(graphic, SEQUENCE_PARAMETER_SCALE, {{0.5f, 0.5f}, {0.75f, 0.75f}, {0.5f, 0.5f}});
                subgroup->PushChildFront(graphic);
            }
            group->PushChildFront(subgroup);
        }
        sequence->PushTrackFront(group);
    }
    return sequence;
}

bool Setup() {
    if (!EngineScene_Open(kWidth, kHeight)) return false;
    GC_Enable(false);
    EngineScene_DiscSprite();
    g_disc = 0;
    SequenceHostServices host;
    host.currentRoom = [] { return reinterpret_cast<CRoom*>(&g_token); };
    host.sequenceElements = [](CRoom*) { return static_cast<const std::vector<int32_t>*>(&g_ids); };
    host.findSequenceElement = [](CRoom*, int32_t id, SequenceElementRef* out) {
        if (id != 0) return false;
        *out = g_ref;
        out->forceUpdate = &g_force;
        return true;
    };
    host.gameSpeed = [] { return 60.0; };
    Sequence_SetHostServices(host);
    CSequence* sequence = BuildSequence();
    g_instance = SequenceManager::CreateInstance();
    g_instance->sequenceIndex = sequence->index;
    g_ref.id = 0;
    g_ref.instanceIndex = g_instance->index;
    g_layer = new CRoomLayer;
    g_element = new LayerElementSequence;
    g_element->id = 0;
    g_element->instanceId = g_instance->index;
    return true;
}

CRoom* Room() { return reinterpret_cast<CRoom*>(&g_token); }

void DrawElement() {
    SequenceManager::UpdateRoom(Room());
    Layer_DrawSequence(ViewBounds{}, g_layer, g_element);
}

// The discs where the keys put them at the element's head (linear between the keys at 0, 30, 60).
void DrawSprites(float head) {
    CSprite* disc = Sprite_Get(g_disc);
    const float t = head < 30 ? head / 30 : (60 - head) / 30;
    for (int g = 0; g < kGroups; ++g) {
        const Place gp = GroupPlace(g);
        for (int h = 0; h < kSubgroups; ++h) {
            const Place hp = SubgroupPlace(h);
            for (int k = 0; k < kGraphics; ++k) {
                const Place kp = GraphicPlace(k);
                const float scale = 0.5f + 0.25f * t;
                disc->DrawExt(0, gp.x + 10 * t + hp.x + kp.x + 2 * t, gp.y + hp.y + 6 * t + kp.y, scale, scale,
                              head * 6, 0xFFFFFF, 1.0f);
            }
        }
    }
}

// Frames of 1,000 draws, submitted and timed without the wait for the GPU that ends each.
template <typename Draw>
void TimeDraws(benchmark::State& state, Draw&& draw) {
    for (auto _ : state) {
        draw();
        VertexBatch_Flush();
        VertexBuilder_EndFrame();
        state.PauseTiming();
        EngineScene_WaitForGpu();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kTracks);
    state.counters["per_track"] = benchmark::Counter(double(state.iterations()) * kTracks,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_SequenceDraw1k(benchmark::State& state) {
    for (int i = 0; i < 10; ++i) DrawElement();
    VertexBatch_Flush();
    VertexBuilder_EndFrame();
    EngineScene_WaitForGpu();
    TimeDraws(state, DrawElement);
}
BENCHMARK(BM_SequenceDraw1k)->Unit(benchmark::kMicrosecond);

void BM_DrawSpriteExt1k(benchmark::State& state) {
    float head = 0;
    TimeDraws(state, [&] {
        head = std::fmod(head + 1, 60.0f);
        DrawSprites(head);
    });
}
BENCHMARK(BM_DrawSpriteExt1k)->Unit(benchmark::kMicrosecond);

void BM_SequenceDrawFrame(benchmark::State& state) {
    for (auto _ : state) {
        GR_D3D_Clear(0xff203040u, 1.0f, 1);
        DrawElement();
        VertexBatch_Flush();
        VertexBuilder_EndFrame();
        EngineScene_WaitForGpu();
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SequenceDrawFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (!Setup()) {
        std::fprintf(stderr, "sequences_draw: no OpenGL device: %s\n", SDL_GetError());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    EngineScene_Close();
    return 0;
}

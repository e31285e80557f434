// The particle layer's step through the engine's world step at 60 steps a second, CPU milliseconds
// a frame:
// - BM_ParticlePour: 2,000 and 8,000 particles poured as one group into a static box, 300 frames;
//   the growth from 2,000 to 8,000 should stay near-linear.
// - BM_ParticleFlags: 10,000 water particles in a wide tank beside a 5,000-particle group of one
//   flag (spring, elastic, viscous, powder, tensile; colour mixing on both), 120 frames, beside
//   10,000 water alone and 10,000 beside 5,000 more water in the same run: the flagged group's cost
//   a particle against water's.
// - BM_StepAfterGroupChurn: a 2,000-particle pour stepped after 10,000 groups were made and deleted
//   (each with a step), beside the same pour in a fresh world.
#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <vector>

#include "core/runtime/instance.h"
#include "physics/physics_hooks.h"
#include "physics/physics_internal.h"
#include "physics/physics_world.h"

namespace {

constexpr int kFrames = 300;
constexpr float kScale = 0.1f;
constexpr float kRadius = 2.0f;  // pixels

CPhysicsWorld* g_world = nullptr;
std::vector<CInstance*> g_instances;

void InstallHooks() {
    PhysicsHooks hooks;
    hooks.roomWorldField = [] { return &g_world; };
    hooks.firstActive = [] { return g_instances.empty() ? nullptr : g_instances.front(); };
    hooks.objectName = [](int32_t) { return "obj"; };
    hooks.objectParent = [](int32_t) { return -1; };
    hooks.collisionPartners = [](int32_t, std::vector<int32_t>* out) { out->clear(); };
    Physics_SetHooks(hooks);
}

void StaticBox(float x, float y, float halfWidth, float halfHeight) {
    auto* instance = new CInstance(x, y, 100000 + int32_t(g_instances.size()), 0, false);
    if (!g_instances.empty()) g_instances.back()->nextActive = instance;
    g_instances.push_back(instance);
    CPhysicsFixture* fixture = PhysicsFixture_Create();
    fixture->SetBoxShape(halfWidth * kScale, halfHeight * kScale);
    g_world->BindFixture(fixture, instance, 0, 0, false);
    PhysicsFixture_Delete(fixture->id);
}

void FreeWorld() {
    delete g_world;
    g_world = nullptr;
    for (CInstance* instance : g_instances) QPObjectBase::FreeNow(instance, false);
    g_instances.clear();
    PhysicsFixture_ClearTable();
}

// A square group of about `count` particles whose bottom is at y (pixels), centred on x.
void SquareGroup(int count, float x, float y, uint32_t flags) {
    const float side = std::sqrt(float(count)) * 0.75f * 2.0f * kRadius;
    g_world->BeginParticleGroup(flags, 0, x, y - side / 2, 0, 0, 0, 0, 0xFF, 1, 1, 0);
    g_world->SetParticleGroupBox(side / 2, side / 2);
    g_world->EndParticleGroup();
}

// CPU time of that many world steps, then the world freed (timing paused around the freeing).
std::clock_t StepThenFree(benchmark::State& state, int frames) {
    const std::clock_t start = std::clock();
    for (int frame = 0; frame < frames; ++frame) g_world->Step(60, false);
    const std::clock_t cpu = std::clock() - start;
    state.PauseTiming();
    state.counters["group_records"] = double(g_world->Particles().GroupCount());
    FreeWorld();
    state.ResumeTiming();
    return cpu;
}

void SetCpuPerFrame(benchmark::State& state, std::clock_t cpu, int frames) {
    state.counters["cpu_ms_per_frame"] =
        1000.0 * double(cpu) / CLOCKS_PER_SEC / (double(frames) * double(state.iterations()));
}

void BM_ParticlePour(benchmark::State& state) {
    const int particles = int(state.range(0));
    InstallHooks();
    std::clock_t cpu = 0;
    int32_t made = 0;
    for (auto _ : state) {
        state.PauseTiming();
        g_world = new CPhysicsWorld(kScale, 60);
        // A box 400 px wide inside; the liquid a square of the wanted count at 3 px a particle.
        StaticBox(300, 600, 220, 10);
        StaticBox(90, 400, 10, 200);
        StaticBox(510, 400, 10, 200);
        g_world->SetParticleRadius(kRadius);
        SquareGroup(particles, 300, 560, 0);
        made = g_world->ParticleCount();
        state.ResumeTiming();
        cpu += StepThenFree(state, kFrames);
    }
    state.counters["particles"] = double(made);
    SetCpuPerFrame(state, cpu, kFrames);
}
BENCHMARK(BM_ParticlePour)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond)->Iterations(2);

// Range 0: the second group's flags (-1 for none: water alone).
void BM_ParticleFlags(benchmark::State& state) {
    constexpr int kFlagFrames = 120;
    const int64_t flags = state.range(0);
    InstallHooks();
    std::clock_t cpu = 0;
    int32_t made = 0;
    for (auto _ : state) {
        state.PauseTiming();
        g_world = new CPhysicsWorld(kScale, 60);
        StaticBox(600, 600, 620, 10);
        StaticBox(-10, 400, 10, 200);
        StaticBox(1210, 400, 10, 200);
        g_world->SetParticleRadius(kRadius);
        const uint32_t mixing = flags > 0 ? 256u : 0u;
        SquareGroup(10000, 300, 590, mixing);
        if (flags >= 0) SquareGroup(5000, 900, 590, uint32_t(flags) | mixing);
        made = g_world->ParticleCount();
        state.ResumeTiming();
        cpu += StepThenFree(state, kFlagFrames);
    }
    state.counters["particles"] = double(made);
    SetCpuPerFrame(state, cpu, kFlagFrames);
}
BENCHMARK(BM_ParticleFlags)
    ->ArgName("flags")
    ->Arg(-1)
    ->Arg(0)
    ->Arg(8)
    ->Arg(16)
    ->Arg(32)
    ->Arg(64)
    ->Arg(128)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// Range 0: 1 after 10,000 groups made and deleted, 0 in a fresh world.
void BM_StepAfterGroupChurn(benchmark::State& state) {
    InstallHooks();
    std::clock_t cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        g_world = new CPhysicsWorld(kScale, 60);
        StaticBox(300, 600, 220, 10);
        g_world->SetParticleRadius(kRadius);
        if (state.range(0) != 0) {
            for (int i = 0; i < 10000; ++i) {
                g_world->BeginParticleGroup(16, 0, 300, 100, 0, 0, 0, 0, 0xFF, 1, 1, 0);
                g_world->SetParticleGroupBox(4, 4);
                g_world->DeleteParticleGroup(g_world->EndParticleGroup());
                g_world->Step(60, false);
            }
        }
        SquareGroup(2000, 300, 560, 0);
        state.ResumeTiming();
        cpu += StepThenFree(state, kFrames);
    }
    SetCpuPerFrame(state, cpu, kFrames);
}
BENCHMARK(BM_StepAfterGroupChurn)->ArgName("churned")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();

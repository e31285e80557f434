// The physics step: 1,000 dynamic boxes piling onto a static floor for 600 frames, through the
// engine's world step (library step, copy-back to the instances, contact records and collision
// events through a counting hook) against the same scene on the bare library with the same time
// step and iterations, in the same run. Reports milliseconds a frame.
#include <benchmark/benchmark.h>
#include <box2d/box2d.h>

#include <ctime>
#include <vector>

#include "core/runtime/instance.h"
#include "physics/physics_hooks.h"
#include "physics/physics_world.h"

namespace {

constexpr int kBoxes = 1000;
constexpr int kColumns = 25;
constexpr int kFrames = 600;
constexpr float kScale = 0.1f;

CPhysicsWorld* g_world = nullptr;
std::vector<CInstance*> g_instances;
int64_t g_events = 0;

// Box i's place in pixels: 10 px boxes in columns 12 px apart, rows 12 px apart, above the floor
// whose top is at y 590.
void BoxPlace(int i, float* x, float* y) {
    *x = 100.0f + float(i % kColumns) * 12.0f + float((i / kColumns) % 2) * 3.0f;
    *y = 580.0f - float(i / kColumns) * 12.0f;
}

void InstallHooks() {
    PhysicsHooks hooks;
    hooks.roomWorldField = [] { return &g_world; };
    hooks.firstActive = [] { return g_instances.empty() ? nullptr : g_instances.front(); };
    hooks.performEvent = [](CInstance*, CInstance*, int32_t, int32_t) { ++g_events; };
    hooks.objectName = [](int32_t) { return "obj"; };
    hooks.objectParent = [](int32_t) { return -1; };
    // Boxes (object 0) collide with each other and with the floor (object 1).
    hooks.collisionPartners = [](int32_t object, std::vector<int32_t>* out) {
        *out = object == 0 ? std::vector<int32_t>{0, 1} : std::vector<int32_t>{0};
    };
    Physics_SetHooks(hooks);
}

void BindBox(CInstance* instance, float halfWidth, float halfHeight, float density) {
    CPhysicsFixture* fixture = PhysicsFixture_Create();
    fixture->SetBoxShape(halfWidth * kScale, halfHeight * kScale);
    PhysicsFixtureSettings settings = fixture->Settings();
    settings.density = density;
    fixture->SetSettings(settings);
    g_world->BindFixture(fixture, instance, 0, 0, false);
    PhysicsFixture_Delete(fixture->id);
}

// CPU milliseconds a frame of the timed loops (the process's CPU clock: the step is single-threaded).
void ReportFrames(benchmark::State& state, std::clock_t cpu) {
    state.counters["cpu_ms_per_frame"] =
        1000.0 * double(cpu) / CLOCKS_PER_SEC / (double(kFrames) * double(state.iterations()));
}

void BM_EngineStep(benchmark::State& state) {
    InstallHooks();
    std::clock_t cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        g_world = new CPhysicsWorld(kScale, 60);
        g_instances.clear();
        auto* floor = new CInstance(250.0f, 600.0f, 100000, 1, false);
        g_instances.push_back(floor);
        BindBox(floor, 400.0f, 10.0f, 0.0f);
        for (int i = 0; i < kBoxes; ++i) {
            float x = 0, y = 0;
            BoxPlace(i, &x, &y);
            auto* box = new CInstance(x, y, 100001 + i, 0, false);
            g_instances.back()->nextActive = box;
            g_instances.push_back(box);
            BindBox(box, 5.0f, 5.0f, 1.0f);
        }
        g_events = 0;
        state.ResumeTiming();
        const std::clock_t start = std::clock();
        for (int frame = 0; frame < kFrames; ++frame) g_world->Step(60, false);
        cpu += std::clock() - start;
        state.PauseTiming();
        benchmark::DoNotOptimize(g_events);
        delete g_world;
        g_world = nullptr;
        for (CInstance* instance : g_instances) QPObjectBase::FreeNow(instance, false);
        g_instances.clear();
        state.ResumeTiming();
    }
    ReportFrames(state, cpu);
    state.counters["events_last_run"] = double(g_events);
}

void BM_BareLibraryStep(benchmark::State& state) {
    std::clock_t cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto* world = new b2World(b2Vec2(0.0f, 10.0f));
        b2BodyDef floorDef;
        floorDef.position.Set(250.0f * kScale, 600.0f * kScale);
        b2PolygonShape floorShape;
        floorShape.SetAsBox(400.0f * kScale, 10.0f * kScale);
        world->CreateBody(&floorDef)->CreateFixture(&floorShape, 0.0f);
        b2PolygonShape boxShape;
        boxShape.SetAsBox(5.0f * kScale, 5.0f * kScale);
        for (int i = 0; i < kBoxes; ++i) {
            float x = 0, y = 0;
            BoxPlace(i, &x, &y);
            b2BodyDef def;
            def.type = b2_dynamicBody;
            def.position.Set(x * kScale, y * kScale);
            world->CreateBody(&def)->CreateFixture(&boxShape, 1.0f);
        }
        state.ResumeTiming();
        const std::clock_t start = std::clock();
        for (int frame = 0; frame < kFrames; ++frame) {
            world->Step(1.0f / 60.0f, 10, 10);
            world->ClearForces();
        }
        cpu += std::clock() - start;
        state.PauseTiming();
        delete world;
        state.ResumeTiming();
    }
    ReportFrames(state, cpu);
}

BENCHMARK(BM_EngineStep)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_BareLibraryStep)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();

// The profiler's push and pop sites: a pair through the core's marker hooks (as every stage,
// compiled run and sprite draw reaches it) while profiling measures and while it does not, against
// a bare pair of clock_gettime calls in the same run. An inactive site costs the one compare of
// the measuring flag.
#include <benchmark/benchmark.h>

#include <ctime>

#include "core/runtime/profiler_markers.h"
#include "runner/engine_services.h"
#include "runner/profiler.h"

namespace {

void Install() {
    static const bool installed = [] {
        EngineServices_Install();
        return true;
    }();
    benchmark::DoNotOptimize(installed);
}

void BM_ClockGettimePair(benchmark::State& state) {
    timespec a{}, b{};
    for (auto _ : state) {
        clock_gettime(CLOCK_MONOTONIC, &a);
        clock_gettime(CLOCK_MONOTONIC, &b);
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
    }
}
BENCHMARK(BM_ClockGettimePair);

void BM_MarkerPairInactive(benchmark::State& state) {
    Install();
    Profiler::Free();
    for (auto _ : state) {
        const ProfilerStageScope scope(kProfilerStageHandleStep);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MarkerPairInactive);

// Active: one frame with its tree grown to the nodes of a game's step, the pairs inside it.
void BM_MarkerPairActive(benchmark::State& state) {
    Install();
    Profiler::Free();
    Profiler::Init(nullptr, 0);
    Profiler::SetEnabled(true);
    Profiler::BeginFrame();
    Profiler::Push(kProfilerKindStage, 21);
    for (int32_t i = 0; i < 16; ++i) {
        Profiler::Push(kProfilerKindStage, i);
        Profiler::Pop();
    }
    for (auto _ : state) {
        const ProfilerStageScope scope(kProfilerStageHandleStep);
        benchmark::ClobberMemory();
    }
    Profiler::Pop();
    Profiler::EndFrame();
    Profiler::Free();
}
BENCHMARK(BM_MarkerPairActive);

}  // namespace

BENCHMARK_MAIN();

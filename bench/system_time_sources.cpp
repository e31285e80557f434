// Time-source passes as the frame drives them (loop time, then the Update stage's tick): many pending
// call_later sources and many started sources on the game root, waiting; many call_later sources
// that all fire and go in one frame; a steady churn of call_later sources firing and going. The peer
// is the least a pass can do: one loop over a plain vector of timers adding the step and comparing
// with the period.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "core/runtime/script_method.h"
#include "system/time_source_services.h"
#include "system/time_sources.h"

namespace {

constexpr int64_t kFrameMicros = 16666;
int64_t g_fired = 0;

RValue& Count(QPObjectBase*, QPObjectBase*, RValue& result, int, RValue**) {
    ++g_fired;
    return result;
}

RValue MakeCallback() {
    RValue callback;
    Method_NewForFunction(callback, &Count, nullptr);
    return callback;
}

void Frame() {
    TimeSources_AddLoopElapsed(kFrameMicros);
    TimeSources_Tick(kFrameMicros);
}

// call_later(1000 s): pending for the whole run.
void BM_PendingCallLater(benchmark::State& state) {
    RValue callback = MakeCallback();
    for (int64_t i = 0; i < state.range(0); ++i) {
        TimeSource_CallLaterRoot().CreateSelfDestructingChild(1000.0, TIME_SOURCE_SECONDS, callback, false);
    }
    for (auto _ : state) Frame();
    if (TimeSource_Count() != state.range(0)) state.SkipWithError("a pending source went");
    TimeSources_FreeAll();
    RValue_Release(callback);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_PendingCallLater)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Started frame sources of period 1,000,000 on the game root.
void BM_PendingGameSources(benchmark::State& state) {
    RValue callback = MakeCallback();
    for (int64_t i = 0; i < state.range(0); ++i) {
        CConfigurableTimeSource* source = TimeSource_GameRoot().CreateChild(
            1000000.0, TIME_SOURCE_FRAMES, callback, nullptr, -1, TIME_SOURCE_EXPIRY_AFTER);
        source->Start();
    }
    for (auto _ : state) Frame();
    TimeSources_FreeAll();
    RValue_Release(callback);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_PendingGameSources)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// call_later(1 frame) N times, then the frame in which every one fires and is deleted (timed alone).
void BM_CallLaterAllFire(benchmark::State& state) {
    RValue callback = MakeCallback();
    for (auto _ : state) {
        state.PauseTiming();
        for (int64_t i = 0; i < state.range(0); ++i) {
            TimeSource_CallLaterRoot().CreateSelfDestructingChild(1.0, TIME_SOURCE_FRAMES, callback, false);
        }
        g_fired = 0;
        state.ResumeTiming();
        Frame();
        if (g_fired != state.range(0) || TimeSource_Count() != 0) state.SkipWithError("not every source fired once");
    }
    TimeSources_FreeAll();
    RValue_Release(callback);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_CallLaterAllFire)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Steady churn: 100,000 call_later sources spread over 100 frames, so that about 1,000 fire and go
// in each frame from all over the list; as many new ones (100 frames) join after each frame (not
// timed). The list's empty slots are closed as they mount up.
void BM_CallLaterChurn(benchmark::State& state) {
    RValue callback = MakeCallback();
    for (int64_t i = 0; i < state.range(0); ++i) {
        TimeSource_CallLaterRoot().CreateSelfDestructingChild(double(i % 100 + 1), TIME_SOURCE_FRAMES, callback,
                                                              false);
    }
    for (auto _ : state) {
        g_fired = 0;
        Frame();
        state.PauseTiming();
        for (int64_t i = 0; i < g_fired; ++i) {
            TimeSource_CallLaterRoot().CreateSelfDestructingChild(100.0, TIME_SOURCE_FRAMES, callback, false);
        }
        state.ResumeTiming();
    }
    if (TimeSource_Count() != state.range(0)) state.SkipWithError("the number of sources drifted");
    TimeSources_FreeAll();
    RValue_Release(callback);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_CallLaterChurn)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The peer: a plain vector of timers, stepped and compared.
void BM_PlainTimerVector(benchmark::State& state) {
    struct Timer {
        int64_t elapsed = 0;
        int64_t period = 1000000000;
    };
    std::vector<Timer> timers(static_cast<size_t>(state.range(0)));
    int64_t due = 0;
    for (auto _ : state) {
        for (Timer& t : timers) {
            t.elapsed += kFrameMicros;
            if (t.elapsed >= t.period) ++due;
        }
        benchmark::DoNotOptimize(due);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_PlainTimerVector)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

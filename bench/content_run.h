// What the benchmarks of the game's content share besides the data file (content_data.h): the CPU
// time of whole runs through the runner's test entry, a frame's cost being the difference between a
// run of 301 frames and a run of one (start-up, loading and shutdown cancel out).
#pragma once

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "content_data.h"
#include "core/runtime/compiled_code.h"
#include "game/game_module.h"
#include "runner/test_entry.h"

namespace content_bench {

inline double CpuSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Cost {
    double main = 0, process = 0;  // seconds of the main thread and of the whole process; -1: failed
};

// One run with the options given, measured.
inline Cost MeasureRun(const RunnerTestOptions& options) {
    const double main0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID), process0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const RunnerTestResult run = Runner_RunForTest(options);
    Cost cost{CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - main0, CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0};
    if (run.exitStatus != 0 || run.framesRun != options.frames) cost.main = cost.process = -1;
    return cost;
}

// The benchmark's iterations: `run(frames)` for 1 and 301 frames each; manual time is the main
// thread's CPU a frame, with the counters "main_ms" and "process_ms".
inline void FrameCost(benchmark::State& state, const std::string& dataFile,
                      const std::function<Cost(int)>& run) {
    if (dataFile.empty()) {
        state.SkipWithError("gamedata-build failed on content/ (run from the clone's root)");
        return;
    }
    constexpr int kFrames = 300;
    double mainTotal = 0, processTotal = 0;
    for (auto _ : state) {
        const Cost one = run(1);
        const Cost many = run(1 + kFrames);
        if (one.main < 0 || many.main < 0) {
            state.SkipWithError("the room did not run its frames");
            return;
        }
        const double main = (many.main - one.main) / kFrames,
                     process = (many.process - one.process) / kFrames;
        mainTotal += main, processTotal += process;
        state.SetIterationTime(main);
    }
    state.counters["main_ms"] = mainTotal * 1e3 / double(state.iterations());
    state.counters["process_ms"] = processTotal * 1e3 / double(state.iterations());
}

// With BENCH_FRAME_TRACE naming a file, each run's frame times are appended to it in the order the
// frames ran, one line a frame: the run's number (from 1), the frame's number, its milliseconds and
// the times the main thread was taken off its processor against its will during the frame. Two runs
// of one scene play the same frames (the game is deterministic), so setting the runs side by side
// tells a slow frame's own work from the machine's noise, and the count tells frames that were
// interrupted (each interruption costs the frame its caches) from frames that did more.
inline bool FrameTraceWanted() {
    const char* path = std::getenv("BENCH_FRAME_TRACE");
    return path != nullptr && *path != '\0';
}

inline void AppendFrameTrace(const std::vector<double>& frames, const std::vector<long>& interruptions,
                             int fill) {
    static int runs = 0;
    if (!FrameTraceWanted() || frames.empty()) return;
    const char* path = std::getenv("BENCH_FRAME_TRACE");
    FILE* file = std::fopen(path, "a");
    if (file == nullptr) {
        std::fprintf(stderr, "BENCH_FRAME_TRACE: cannot open %s for appending\n", path);
        return;
    }
    ++runs;
    for (size_t i = 0; i < frames.size(); ++i)
        std::fprintf(file, "%d %d %.4f %ld\n", runs, fill + 1 + int(i), frames[i] * 1e3,
                     i < interruptions.size() ? interruptions[i] : -1L);
    std::fclose(file);
}

// The main thread's involuntary context switches so far.
inline long Interruptions() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nivcsw;
}

// The main thread's CPU time of each frame after the first `fill` of a whole run, read between
// frames; `each` runs after every frame and its own time is not counted. Empty when the run failed
// or `each` said the scene is not as it should be (by returning false on frame `fill`).
inline std::vector<double> FrameTimes(RunnerTestOptions options, int fill,
                                      const std::function<bool(RunnerTestWatch&, int)>& each) {
    std::vector<double> frames;
    std::vector<long> interruptions;
    const bool trace = FrameTraceWanted();
    double last = 0;
    long lastInterruptions = 0;
    bool ready = false;
    for (int f = 1; f <= options.frames; ++f) {
        options.afterFrame[f] = [&, f](RunnerTestWatch& w) {
            const double now = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
            if (f > fill) frames.push_back(now - last);
            if (trace && f > fill) interruptions.push_back(Interruptions() - lastInterruptions);
            const bool ok = each(w, f);
            if (f == fill) ready = ok;
            if (trace) lastInterruptions = Interruptions();
            last = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        };
    }
    const RunnerTestResult run = Runner_RunForTest(options);
    if (run.exitStatus != 0 || run.framesRun != options.frames || !ready) frames.clear();
    AppendFrameTrace(frames, interruptions, fill);
    std::sort(frames.begin(), frames.end());
    return frames;
}

// The counters "median_ms" and "p99_ms" of all the frame times gathered.
inline void ReportFrameTimes(benchmark::State& state, std::vector<double> all) {
    if (all.empty()) return;
    std::sort(all.begin(), all.end());
    state.counters["median_ms"] = all[all.size() / 2] * 1e3;
    state.counters["p99_ms"] = all[all.size() * 99 / 100] * 1e3;
}

// The iterations of a benchmark of one scene: each runs `options` whole through FrameTimes, sets the
// iteration's time to the median frame and gathers every frame for ReportFrameTimes; `failure` is
// the error when a run fails or the scene does not fill.
inline void SceneFrameTimes(benchmark::State& state, const RunnerTestOptions& options, int fill,
                            const std::function<bool(RunnerTestWatch&, int)>& each, const char* failure) {
    std::vector<double> all;
    for (auto _ : state) {
        const std::vector<double> frames = FrameTimes(options, fill, each);
        if (frames.empty()) {
            state.SkipWithError(failure);
            return;
        }
        state.SetIterationTime(frames[frames.size() / 2]);
        all.insert(all.end(), frames.begin(), frames.end());
    }
    ReportFrameTimes(state, all);
}

// The common opening of a content benchmark: the data file built from content/ into the temporary
// folder `folder`, `room` started first (over what `options` already holds: input, a hook before the
// first room), `fill` frames for the scene to fill and `measured` frames measured, through
// SceneFrameTimes (BENCH_FRAMES, when set, is the measured count). Skips when the data file did not
// build.
inline void ContentSceneFrameTimes(benchmark::State& state, const char* folder, const char* room, int fill,
                                   int measured, const std::function<bool(RunnerTestWatch&, int)>& each,
                                   const char* failure, RunnerTestOptions options = {}) {
    const std::string& data = ContentDataFile(folder);
    if (data.empty()) {
        state.SkipWithError("the data file did not build (run from the clone's root)");
        return;
    }
    // BENCH_FRAMES shortens (or lengthens) the measured part: a run under a simulator such as
    // callgrind, where the scene's thousand frames would take an hour.
    if (const char* frames = std::getenv("BENCH_FRAMES"); frames != nullptr && std::atoi(frames) > 0)
        measured = std::atoi(frames);
    options.dataFile = data;
    options.firstRoom = room;
    options.frames = fill + measured;
    SceneFrameTimes(state, options, fill, each, failure);
}

// The main of a game benchmark: headless as the tests run (SDL's offscreen video on Mesa, no sound
// device), the game's code table installed, then the benchmarks the program registered.
inline int RunGameBenchmarks(int argc, char** argv) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    CompiledCode_SetModule(&Game_FillCompiledCode);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace content_bench

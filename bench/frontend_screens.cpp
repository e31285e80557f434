// Two front-end screens of the data file built from content/, drawn headless: the main menu's
// options page with the scanline overlay on (the highlighted row pulsing, the two volume bars, the
// arrow, the footer, the menu's decorations), and the credits scrolling up (the picture and 632
// characters in the second sprite font). The figure is the main thread's CPU time per frame (the
// engine, the game's code and the GL driver's front end), read between every two frames after the
// first 50; counters give its median and 99th percentile over 400 frames.
//
// Run from the clone's root after `scripts/build release` (the data file is built there with
// build/release/bin/gamedata-build): build/release/bin/bench_frontend_screens
#include <benchmark/benchmark.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/runtime/compiled_code.h"
#include "game/game_module.h"
#include "content_data.h"
#include "content_run.h"
#include "runner/test_entry.h"
#include "bench_temp.h"

namespace {

namespace fs = std::filesystem;

double ThreadCpuMs() { return content_bench::CpuSeconds(CLOCK_THREAD_CPUTIME_ID) * 1e3; }

const std::string& DataFile() { return ContentDataFile("bench-frontend-screens"); }

constexpr int kWarmUp = 50, kFrames = 450;

// Runs the room and answers the CPU time of each frame after the warm-up, in milliseconds.
std::vector<double> FrameTimes(const char* room, const std::function<void(RunnerTestWatch&)>& setUp) {
    std::vector<double> times;
    double last = 0;
    RunnerTestOptions options;
    options.dataFile = DataFile();
    options.frames = kFrames;
    options.firstRoom = room;
    options.arguments = {"-noaudio"};
    options.beforeFirstRoom = [&](RunnerTestWatch& w) { w.SetGlobal("scanlines", 1); };
    for (int f = 1; f <= kFrames; ++f) {
        options.afterFrame[f] = [&, f](RunnerTestWatch& w) {
            if (f == 1 && setUp) setUp(w);
            const double now = ThreadCpuMs();
            if (f > kWarmUp) times.push_back(now - last);
            last = now;
        };
    }
    const RunnerTestResult run = Runner_RunForTest(options);
    if (run.exitStatus != 0 || run.framesRun != kFrames) times.clear();
    return times;
}

void BM_FrontendScreen(benchmark::State& state, const char* room, std::function<void(RunnerTestWatch&)> setUp) {
    if (DataFile().empty()) {
        state.SkipWithError("gamedata-build failed on content/ (run from the clone's root)");
        return;
    }
    std::vector<double> times;
    for (auto _ : state) {
        times = FrameTimes(room, setUp);
        if (times.empty()) {
            state.SkipWithError("the room did not run its frames");
            return;
        }
    }
    std::sort(times.begin(), times.end());
    state.counters["engine_cpu_ms_median"] = times[times.size() / 2];
    state.counters["engine_cpu_ms_p99"] = times[std::min(times.size() - 1, times.size() * 99 / 100)];
}

// The options page shown at once, FULL SCREEN highlighted.
void OptionsPage(RunnerTestWatch& w) {
    w.SetVar("obj_menu", "pre_menu_active", 1);
    w.SetVar("obj_menu", "opt_menu_active", 1);
}

BENCHMARK_CAPTURE(BM_FrontendScreen, options_page_scanlines, "rm_menu", OptionsPage)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FrontendScreen, credits_scroll, "rm_credits", nullptr)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    const std::string saves = BenchTempFolder("bench-frontend-screens-saves").string();
    fs::create_directories(saves);
    setenv("XDG_DATA_HOME", saves.c_str(), 1);
    return content_bench::RunGameBenchmarks(argc, argv);
}

// The escape-module stage (room 12 of the data file built from content/) under fire, run whole through
// the runner's test entry on the offscreen device: the ship holds its triple gun (about 30 shots in
// flight), a bomb blast burns (the watch keeps its timer up), the HUD draws and the scanline overlay
// is on. The figure is the engine's CPU time per frame on the main thread, read between frames (the
// watch's own work left out), median and 99th percentile of 1,000 frames once the scene has filled.
//
// Run from the clone's root after `scripts/build release`: build/release/bin/bench_escape_stage
#include <benchmark/benchmark.h>

#include "content_run.h"
#include "runner/test_entry.h"

namespace {

constexpr int kFill = 400, kFrames = 1000;
constexpr int kKeyX = 'X', kKeyZ = 'Z';

void BM_EscapeStage(benchmark::State& state) {
    RunnerTestOptions options;
    // Fire held from the fifth frame (the first volley leaves as the fly-in ends); the bomb once the
    // ship's protection is over.
    options.input = {RunnerTestInput::Key(5, kKeyZ, true), RunnerTestInput::Key(320, kKeyX, true),
                     RunnerTestInput::Key(321, kKeyX, false)};
    options.beforeFirstRoom = [](RunnerTestWatch& w) {
        w.SetGlobal("player_skill", 2);
        w.SetGlobal("scanlines", 1);
        w.SetGlobal("fullscreen", 0);
    };
    content_bench::ContentSceneFrameTimes(
        state, "bench-escape-stage", "rm_secret", kFill, kFrames,
        [](RunnerTestWatch& w, int) {
            w.SetVar("obj_player_vosk", "type_bullet", 2);
            w.SetVar("obj_secret_explosion", "explosion_timer", 150);
            return w.Count("obj_secret_explosion") == 1 && w.Count("obj_secret_bullet_triple") >= 20;
        },
        "the scene did not run or did not fill: no blast or too few shots", options);
}

BENCHMARK(BM_EscapeStage)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return content_bench::RunGameBenchmarks(argc, argv); }

// The escape-module stage (room 12 of the data file built from content/) under fire, run whole through
// the runner's test entry on the offscreen device: the ship holds its triple gun (about 30 shots in
// flight), a bomb blast burns (the watch keeps its timer up), the HUD draws and the scanline overlay
// is on. The figure is the engine's CPU time per frame on the main thread, read between frames (the
// watch's own work left out), median and 99th percentile of 1,000 frames once the scene has filled.
// A second case flies the whole stage on normal, wave 1 to the credits, and files each frame's time
// by what it holds: wave 10 (its groups of enemy 1, enemy 10's rings of bombs, the mini bosses) and
// the boss's bursts (five volleys of eight bombs), beside the run as a whole.
//
// Run from the clone's root after `scripts/build release`: build/release/bin/bench_escape_stage
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "content_data.h"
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

// Median and 99th percentile of some frame times, in ms, into the counters PREFIX_median_ms and
// PREFIX_p99_ms.
void ReportPercentiles(benchmark::State& state, const std::string& prefix, std::vector<double> frames) {
    if (frames.empty()) return;
    std::sort(frames.begin(), frames.end());
    state.counters[prefix + "_median_ms"] = frames[frames.size() / 2] * 1e3;
    state.counters[prefix + "_p99_ms"] = frames[frames.size() * 99 / 100] * 1e3;
    state.counters[prefix + "_frames"] = double(frames.size());
}

// The stage flown as a player on normal, with the input of the whole-stage test: the ending story
// (room 13) skipped by Z, which then stays held; F2 (invincible) once the ship's fly-in is over; X
// every 250 steps; until the boss's death has brought the credits. Only the stage's frames (room 12)
// are filed.
void BM_EscapeFullRun(benchmark::State& state) {
    constexpr int kLimit = 30000, kKeyF2 = 0x71;
    const std::string& data = ContentDataFile("bench-escape-stage");
    if (data.empty()) {
        state.SkipWithError("the data file did not build (run from the clone's root)");
        return;
    }
    RunnerTestOptions options;
    options.dataFile = data;
    options.firstRoom = "rm_ending";
    options.frames = kLimit;
    options.input = {RunnerTestInput::Key(5, kKeyZ, true), RunnerTestInput::Key(400, kKeyF2, true),
                     RunnerTestInput::Key(401, kKeyF2, false)};
    for (int f = 500; f < kLimit; f += 250) {
        options.input.push_back(RunnerTestInput::Key(f, kKeyX, true));
        options.input.push_back(RunnerTestInput::Key(f + 1, kKeyX, false));
    }
    std::vector<double> all, waveTen, bursts;
    double last = 0, ringBombsPeak = 0, burstBombsPeak = 0;
    bool credits = false;
    int stageFrames = 0;
    options.beforeFirstRoom = [&](RunnerTestWatch& w) {
        w.SetGlobal("highscore", 0);
        last = content_bench::CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    };
    for (int f = 1; f <= kLimit; ++f) {
        options.afterFrame[f] = [&](RunnerTestWatch& w) {
            const double time = content_bench::CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - last;
            credits = credits || w.Count("obj_credits") > 0;
            if (!credits && w.Count("obj_level_8") > 0 && ++stageFrames > 2) {  // the room's start left out
                all.push_back(time);
                if (w.Global("wave") == 10) {
                    waveTen.push_back(time);
                    ringBombsPeak = std::max(ringBombsPeak, double(w.Count("obj_secret_bomb_4")));
                }
                if (w.Var("obj_secret_boss", "is_shooting") == 1) {
                    bursts.push_back(time);
                    burstBombsPeak = std::max(burstBombsPeak, double(w.Count("obj_secret_bomb_3")));
                }
            }
            last = content_bench::CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        };
    }
    options.stopWhen = [&] { return credits; };
    std::vector<double> runs, tens, boss;
    for (auto _ : state) {
        all.clear(), waveTen.clear(), bursts.clear();
        credits = false;
        stageFrames = 0;
        const RunnerTestResult run = Runner_RunForTest(options);
        if (run.exitStatus != 0 || !credits || waveTen.empty() || bursts.empty()) {
            state.SkipWithError("the stage did not run to the credits through wave 10 and the boss's bursts");
            return;
        }
        std::vector<double> sorted = all;
        std::sort(sorted.begin(), sorted.end());
        state.SetIterationTime(sorted[sorted.size() / 2]);
        runs.insert(runs.end(), all.begin(), all.end());
        tens.insert(tens.end(), waveTen.begin(), waveTen.end());
        boss.insert(boss.end(), bursts.begin(), bursts.end());
    }
    ReportPercentiles(state, "run", runs);
    ReportPercentiles(state, "wave10", tens);
    ReportPercentiles(state, "burst", boss);
    state.counters["wave10_ring_bombs_peak"] = ringBombsPeak;
    state.counters["burst_bombs_peak"] = burstBombsPeak;
}

BENCHMARK(BM_EscapeFullRun)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return content_bench::RunGameBenchmarks(argc, argv); }

// The game's level rooms drawn headless: the engine's CPU time a frame for room 2 (rm_level_1, the
// first level: 8000 x 360, ten layers, the collision tiles, 48 instances) started first from the
// data file built from content/ after the game's start script (the level code needs the new game's
// values), beside an empty room of the same game (rm_story: three instance layers and one instance
// without a sprite) as the peer in the same run.
//
// BM_RoomFrame/<room>: CPU time a frame, as the difference between a run of 301 frames and a run of
// one frame (start-up, loading and shutdown cancel out), manual time; counters "main_ms" (the main
// thread: the engine, the game's code, the GL driver's front end) and "process_ms" (with Mesa's
// rasteriser threads).
//
// Run from the clone's root after `scripts/build release` (the data file is built there with
// build/release/bin/gamedata-build): build/release/bin/bench_content_room
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "content_data.h"
#include "content_run.h"
#include "core/runtime/compiled_code.h"
#include "game/game_module.h"
#include "runner/test_entry.h"

namespace {

content_bench::Cost Run(const char* room, int frames) {
    RunnerTestOptions options;
    options.dataFile = ContentDataFile("bench-content-room");
    options.frames = frames;
    options.firstRoom = room;
    return content_bench::MeasureRun(options);
}

void BM_RoomFrame(benchmark::State& state, const char* room) {
    content_bench::FrameCost(state, ContentDataFile("bench-content-room"),
                             [room](int frames) { return Run(room, frames); });
}

BENCHMARK_CAPTURE(BM_RoomFrame, rm_level_1, "rm_level_1")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RoomFrame, rm_story, "rm_story")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return content_bench::RunGameBenchmarks(argc, argv); }

// The level furniture's cost a frame, run whole through the runner's test entry on the data file
// built from content/ with the game's start script:
// - rm_level_1 (room 2): its starfield of 1,600 stars (600 of them twinkling with a new random speed
//   every step), 30 score popups kept alive (the watch tops them up as they fade out), its sign
//   board, props and brick, and 10 reacting and 10 bobbing platforms;
// - rm_level_2 (room 6): the darkness surface with the light over the player, redrawn every frame.
//
// Peers in the same run: rm_level_1 as placed (its stars, sign, props and two platforms, no popups)
// and rm_level_2 with the light destroyed after the first frame.
//
// BM_FurnitureFrame/<case>: CPU time a frame of the main thread (the engine, the game's code, the
// GL driver's front end) as the difference between a run of 301 frames and a run of one frame, manual
// time; counters "main_ms" and "process_ms" (with Mesa's rasteriser threads).
//
// Run from the clone's root after `scripts/build release`: build/release/bin/bench_level_furniture
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "content_data.h"
#include "content_run.h"
#include "core/runtime/compiled_code.h"
#include "game/common/game_runtime.h"
#include "game/game_module.h"
#include "game_assets.h"
#include "runner/test_entry.h"

namespace {

const std::string& DataFile() {
    return ContentDataFile("bench-level-furniture");
}

CInstance* Level() {
    CInstance* level = nullptr;
    game::With(assets::object::obj_level, [&](CInstance* i) { level = i; });
    return level;
}

// Room 2's extra load: platforms once, popups whenever fewer than 30 stand.
void AddPlatforms(RunnerTestWatch&) {
    CInstance* level = Level();
    if (level == nullptr) return;
    for (int i = 0; i < 10; ++i) {
        const double x = 640 + 96 * i;
        const game::Value touched =
            game::Call(level, "instance_create_depth", {x, 200, 0, assets::object::obj_platform_64});
        game::SetOn(touched, "is_touched", true);
        game::Call(level, "instance_create_depth", {x + 32, 150, 0, assets::object::obj_platform_movement});
    }
}

void TopUpPopups(RunnerTestWatch& w) {
    CInstance* level = Level();
    if (level == nullptr) return;
    for (int n = w.Count("obj_points_hundred"); n < 30; ++n)
        game::Call(level, "instance_create_depth",
                   {100 + 15 * n, 250, 0, assets::object::obj_points_hundred});
}

// What a run adds to or takes from the room as it stands.
enum class Load { kNone, kRoomTwo, kNoLight };

content_bench::Cost Run(const char* room, int frames, Load load) {
    RunnerTestOptions options;
    options.dataFile = DataFile();
    options.frames = frames;
    options.firstRoom = room;
    if (load == Load::kNoLight)
        options.afterFrame[1] = [](RunnerTestWatch& w) { w.Destroy("obj_surface_light"); };
    if (load == Load::kRoomTwo) {
        options.afterFrame[1] = [](RunnerTestWatch& w) {
            AddPlatforms(w);
            TopUpPopups(w);
        };
        for (int f = 2; f < frames; ++f) options.afterFrame[f] = &TopUpPopups;
    }
    return content_bench::MeasureRun(options);
}

void BM_FurnitureFrame(benchmark::State& state, const char* room, Load load) {
    content_bench::FrameCost(state, DataFile(), [room, load](int frames) { return Run(room, frames, load); });
}

BENCHMARK_CAPTURE(BM_FurnitureFrame, rm_level_1, "rm_level_1", Load::kRoomTwo)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FurnitureFrame, rm_level_1_as_placed, "rm_level_1", Load::kNone)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FurnitureFrame, rm_level_2, "rm_level_2", Load::kNone)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FurnitureFrame, rm_level_2_without_light, "rm_level_2", Load::kNoLight)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return content_bench::RunGameBenchmarks(argc, argv); }

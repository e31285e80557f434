// The hero's companions at their busiest, run whole through the runner's test entry on the
// offscreen device, on the data file built from content/: room 2 as placed (its controller, camera,
// HUD, collision layer, enemies and furniture), a hypoxic player (the dizziness overlay, the
// hallucinations of its alarm) with the charging and suit-damage overlays over it, 20 speech
// balloons typing long lines (topped up as they go) and a dead body falling (a new one each time
// the last ends). The figure is the engine's CPU time per frame on the main thread, read between
// frames, median and 99th percentile of 1,000 frames once the scene has filled.
//
// Run from the clone's root after `scripts/build release`: build/release/bin/bench_player_life
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "content_run.h"
#include "core/runtime/compiled_code.h"
#include "game/common/game_runtime.h"
#include "game/game_module.h"
#include "game/player/player.h"
#include "game_assets.h"

namespace {

namespace obj = assets::object;

constexpr int kFill = 100, kFrames = 1000, kBalloons = 20;

// Keeps the scene full: the overlays, 20 balloons, one falling body.
void TopUp(RunnerTestWatch& w) {
    CInstance* player = game::FirstOf(nullptr, obj::obj_player);
    if (player == nullptr) return;
    w.SetVar("obj_player", "o2_timer", -5);  // hypoxic, never suffocating
    w.SetVar("obj_player", "is_alive", 1);
    const double x = game::GetReal(player, "x"), y = game::GetReal(player, "y");
    if (w.Count("obj_player_charging") == 0)
        game::Call(nullptr, "instance_create_depth", {x, y, -1, obj::obj_player_charging});
    if (w.Count("obj_player_damage") == 0)
        game::Call(nullptr, "instance_create_depth", {x, y, -1, obj::obj_player_damage});
    for (int n = w.Count("obj_balloon"); n < kBalloons; ++n) {
        game::Player_Say(player, assets::sprite::spr_balloon_talk,
                         game::Value(std::string("Hey... Where am I? Mom, is that you? I'll never be alone!")));
    }
    if (w.Count("obj_player_dead") == 0)
        game::Call(nullptr, "instance_create_depth", {x + 200, 100, 0, obj::obj_player_dead});
}

void BM_PlayerCompanions(benchmark::State& state) {
    RunnerTestOptions options;
    options.beforeFirstRoom = [](RunnerTestWatch& w) {
        w.SetGlobal("starting_game", 0);
        w.SetGlobal("starting_level", 0);
        w.SetGlobal("player_skill", 2);
    };
    content_bench::ContentSceneFrameTimes(
        state, "bench-player-life", "rm_level_1", kFill, kFrames,
        [](RunnerTestWatch& w, int) {
            TopUp(w);
            return w.Count("obj_balloon") == kBalloons && w.Count("obj_player_dizzy") == 1 &&
                   w.Count("obj_player_dead") == 1 && w.Global("hypoxia").value_or(0) == 1;
        },
        "the scene did not run: no hypoxic player with its company, or the run failed", options);
}

BENCHMARK(BM_PlayerCompanions)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return content_bench::RunGameBenchmarks(argc, argv); }

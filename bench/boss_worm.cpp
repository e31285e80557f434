// The worm fight of room 6 run whole through the runner's test entry on the offscreen device, on the
// data file built from content/: the boss part of the level begun, the worm's head placed where the
// level's spawner places it (it grows its eight segments itself), the hero standing in the arena
// below it, kept invincible so the scene stays, and 200 of the worm's aimed shots in flight across
// the view, topped back up between frames. The figure is the engine's CPU time per frame on the main
// thread, read between frames (the watch's own work left out), median and 99th percentile of 1,000
// frames once the scene has filled.
//
// Run from the clone's root after `scripts/build release`: build/release/bin/bench_boss_worm
#include <benchmark/benchmark.h>

#include <string>

#include "content_run.h"
#include "game/common/game_runtime.h"
#include "game_assets.h"

namespace {

namespace obj = assets::object;

constexpr int kFill = 150, kFrames = 1000, kShotCount = 200;

int Alive(int32_t object) {
    int n = 0;
    game::With(object, [&](CInstance* i) { n += i->IsAlive() ? 1 : 0; });
    return n;
}

// New shots in place of those that ended, aimed down and across the view from above the hero.
void TopUp(int frame) {
    CInstance* player = game::FirstOf(nullptr, obj::obj_player);
    if (player == nullptr) return;
    static const game::Value enemies(std::string("enemies"));
    const double left = game::GlobalReal("x_camera_begin");
    const double top = game::GlobalReal("y_camera_begin");
    int i = 0;
    for (int n = Alive(obj::obj_bomb_3); n < kShotCount; ++n, ++i) {
        const double x = left + 20 + double((frame * 53 + i * 97) % 600);
        const double y = top + 20 + double((frame * 29 + i * 41) % 200);
        const game::Value shot = game::Call(player, "instance_create_layer", {x, y, enemies, obj::obj_bomb_3});
        const double direction = 200 + double((frame + i * 37) % 140);
        game::SetOn(shot, "direction", direction);
        game::SetOn(shot, "speed", 1.5);
        game::SetOn(shot, "cur_speed", 1.5);
    }
}

void BM_BossWorm(benchmark::State& state) {
    content_bench::ContentSceneFrameTimes(
        state, "bench-boss-worm", "rm_level_2", kFill, kFrames,
        [](RunnerTestWatch& w, int f) {
            w.SetGlobal("invincible", 1);
            if (f == 1) {
                CInstance* player = game::FirstOf(nullptr, obj::obj_player);
                if (player == nullptr) return false;
                game::Set(player, "x", 4600);
                game::Set(player, "y", 1320);
                w.SetGlobal("boss_time", 1);
                static const game::Value enemies(std::string("enemies"));
                game::Call(player, "instance_create_layer", {4700, 1140, enemies, obj::obj_boss_2});
            }
            if (f > 30) TopUp(f);
            return Alive(obj::obj_boss_2) == 9 && Alive(obj::obj_bomb_3) >= kShotCount;
        },
        "the scene did not run or did not fill");
}

BENCHMARK(BM_BossWorm)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return content_bench::RunGameBenchmarks(argc, argv);
}

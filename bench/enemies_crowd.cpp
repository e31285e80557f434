// A crowd of the platform levels' enemies in one view with the player, run whole through the runner's
// test entry on the offscreen device, on the data file built from content/: room 4 (`rm_level_3`:
// its controller, camera, HUD and collision layer) with 300 enemies spread over the first view:
// walkers, crawlers, droids, bats, drones, flying eyes, wasps, brutes, arms and the tough fixed
// targets, each running its own events (patrols, waves, dives, swings with attack masks, hives
// releasing wasps, hit flashes). The hero is kept invincible so the scene stays; between frames the
// watch tops the crowd back up to 300 (flyers leave, touches end some). The figure is the engine's
// CPU time per frame on the main thread, read between frames (the watch's own work left out),
// median and 99th percentile of 1,000 frames once the scene has filled.
//
// Run from the clone's root after `scripts/build release`: build/release/bin/bench_enemies_crowd
#include <benchmark/benchmark.h>

#include <vector>

#include "content_run.h"
#include "game/common/game_runtime.h"
#include "game_assets.h"

namespace {

namespace obj = assets::object;

constexpr int kFill = 60, kFrames = 1000, kCrowd = 300;

// The kinds of the crowd and the height each stands or flies at.
struct Kind {
    int32_t object;
    double y;
};
constexpr Kind kKinds[] = {
    {obj::obj_tardigrade, 320}, {obj::obj_eye_1, 320},     {obj::obj_router, 320},  {obj::obj_worm_1, 320},
    {obj::obj_droid, 150},      {obj::obj_bat, 170},       {obj::obj_droid_2, 130}, {obj::obj_droid_4, 300},
    {obj::obj_drone, 300},      {obj::obj_eye_2, 200},     {obj::obj_wasp, 180},    {obj::obj_enemy_1, 319},
    {obj::obj_arm, 319},        {obj::obj_hive_1, 320},    {obj::obj_hive_2, 320},  {obj::obj_antenna, 320},
    {obj::obj_rock_big, 320},   {obj::obj_hive_wasp, 320}, {obj::obj_spider, 320},  {obj::obj_droid_3, 100},
};
constexpr int kKindCount = int(sizeof(kKinds) / sizeof(kKinds[0]));

int Alive(int32_t object) {
    int n = 0;
    game::With(object, [&](CInstance* i) { n += i->IsAlive() ? 1 : 0; });
    return n;
}

// Each kind back up to its share of the crowd, spread across the view.
void TopUp(int frame) {
    CInstance* player = game::FirstOf(nullptr, obj::obj_player);
    if (player == nullptr) return;
    static const game::Value enemies(std::string("enemies"));
    const double left = game::GlobalReal("x_camera_begin");
    for (int k = 0; k < kKindCount; ++k) {
        for (int n = Alive(kKinds[k].object), i = 0; n < kCrowd / kKindCount; ++n, ++i) {
            const double x = left + 20 + double((frame * 53 + k * 31 + i * 97) % 600);
            game::Call(player, "instance_create_layer", {x, kKinds[k].y, enemies, kKinds[k].object});
        }
    }
}

void BM_EnemiesCrowd(benchmark::State& state) {
    content_bench::ContentSceneFrameTimes(
        state, "bench-enemies-crowd", "rm_level_3", kFill, kFrames,
        [](RunnerTestWatch& w, int f) {
            w.SetGlobal("invincible", 1);
            TopUp(f);
            int crowd = 0;
            for (const Kind& k : kKinds) crowd += Alive(k.object);
            return crowd >= kCrowd;
        },
        "the scene did not run or did not fill");
}

BENCHMARK(BM_EnemiesCrowd)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return content_bench::RunGameBenchmarks(argc, argv);
}

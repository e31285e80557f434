// The shooting, bombing and rolling enemies in one view with the player, firing: room 4
// (`rm_level_3`: its controller, camera, HUD and collision layer) holding 200 of them over the first
// view: astronauts, robots, killer balls, ray eyes, squids, laser cannons, laser growers, ships and
// mother ships, with their bolts, beams, bombs and fans in flight. The hero is kept invincible and
// out of its respawn so the shots fly and the scene stays; between frames the watch tops each kind
// back up to its share (balls roll off, ships and squids age out, touches end some). The figure is
// the engine's CPU time per frame on the main thread, read between frames (the watch's own work left
// out), median and 99th percentile of 1,000 frames once the scene has filled.
//
// Run from the clone's root after `scripts/build release`: build/release/bin/bench_shooters_crowd
#include <benchmark/benchmark.h>

#include <iterator>
#include <utility>
#include <vector>

#include "content_run.h"
#include "game/common/game_runtime.h"
#include "game_assets.h"

namespace {

namespace obj = assets::object;

constexpr int kFill = 60, kFrames = 1000, kKinds = 15, kShare = (200 + kKinds - 1) / kKinds;  // 210 in all

// The kinds and the height each stands, rolls or flies at.
constexpr std::pair<int32_t, double> kShooters[kKinds] = {
    {obj::obj_astronaut, 296},   {obj::obj_astronaut_2, 319}, {obj::obj_robot_1, 320},
    {obj::obj_robot_2, 320},     {obj::obj_robot_3, 320},     {obj::obj_robot_4, 320},
    {obj::obj_killer_ball, 200}, {obj::obj_killer_ball_2, 200}, {obj::obj_eye_3, 240},
    {obj::obj_squid, 120},       {obj::obj_cannon_laser, 320}, {obj::obj_cannon_laser_2, 320},
    {obj::obj_enemy_2, 220},     {obj::obj_enemy_ship_1, 20},  {obj::obj_enemy_mom, 40},
};

int Count(int32_t object) {
    int n = 0;
    game::With(object, [&](CInstance* i) { n += i->IsAlive() ? 1 : 0; });
    return n;
}

// Returns how many of them stand in the room after each kind was brought back to its share.
int Refill(int frame) {
    CInstance* hero = game::FirstOf(nullptr, obj::obj_player);
    if (hero == nullptr) return 0;
    static const game::Value layer(std::string("enemies"));
    const double begin = game::GlobalReal("x_camera_begin");
    int total = 0;
    for (int k = 0; k < int(std::size(kShooters)); ++k) {
        const auto [object, y] = kShooters[k];
        int n = Count(object);
        for (int i = 0; n < kShare; ++n, ++i)
            game::Call(hero, "instance_create_layer",
                       {begin + 40 + double((frame * 41 + k * 37 + i * 89) % 560), y, layer, object});
        total += n;
    }
    return total;
}

void BM_ShootersCrowd(benchmark::State& state) {
    content_bench::ContentSceneFrameTimes(
        state, "bench-shooters-crowd", "rm_level_3", kFill, kFrames,
        [](RunnerTestWatch& w, int f) {
            w.SetGlobal("invincible", 1);
            if (CInstance* hero = game::FirstOf(nullptr, obj::obj_player)) game::Set(hero, "is_respawn", false);
            w.SetGlobal("respawn", 0);
            return Refill(f) >= kShare * int(std::size(kShooters));
        },
        "the scene did not run or did not fill");
}

BENCHMARK(BM_ShootersCrowd)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return content_bench::RunGameBenchmarks(argc, argv); }

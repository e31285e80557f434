// The hazards of the platform levels in one view with the player, run whole through the runner's
// test entry on the offscreen device, on the data file built from content/, room 4 (`rm_level_3`:
// its controller, camera, HUD and collision layer), the hero kept invincible so the scene stays:
// - BM_HazardsCrowd: 400 shots in flight (the five bombs, the three beams and the two bolts, fired
//   across the view as their enemies fire them) and 50 traps and zappers standing in it (zappers
//   discharging, thorns, liquid, hurricanes, grounds giving way); between frames the watch fires new
//   shots in place of those that ended and tops the traps back up.
// - BM_LaunchersReleasing: every enemy launcher and door releasing in the first view (two eye, wasp,
//   ship, squid and roll launchers, two ball doors of each kind and two drone doors), about 80
//   enemies out; while fewer are out the watch places one more launcher or door, in turn, every
//   second. Counter "enemies": the enemies out over the measured frames, on average.
// The figure is the engine's CPU time per frame on the main thread, read between frames (the
// watch's own work left out), median and 99th percentile of 1,000 frames once the scene has filled.
//
// Run from the clone's root after `scripts/build release`: build/release/bin/bench_hazards_crowd
#include <benchmark/benchmark.h>

#include <vector>

#include "content_run.h"
#include "game/common/game_runtime.h"
#include "game_assets.h"

namespace {

namespace obj = assets::object;

constexpr int kFill = 60, kFrames = 1000, kShotCount = 400, kTrapCount = 50;

// A shot kind, the height it is fired at, its direction and speed (beams stand).
struct Shot {
    int32_t object;
    double y, direction, speed;
};
constexpr Shot kShots[] = {
    {obj::obj_bomb_1, 60, 300, 0},      {obj::obj_bomb_2, 80, 200, 1.5},
    {obj::obj_bomb_3, 100, 250, 2},     {obj::obj_bomb_4, 40, 280, 1},
    {obj::obj_bomb_5, 200, 60, 4},      {obj::obj_laser_gun, 40, 0, 0},
    {obj::obj_eye_3_ray, 60, 0, 0},     {obj::obj_laser_gun_horizontal, 240, 0, 0},
    {obj::obj_mini_laser, 220, 180, 4}, {obj::obj_bullet_laser, 260, 0, 5},
};
constexpr int32_t kTraps[] = {obj::obj_eletric_zapper,    obj::obj_eletric_zapper_hor,
                              obj::obj_thorns_hor_bottom, obj::obj_liquid,
                              obj::obj_hurricane,         obj::obj_quicksand};

int Alive(int32_t object) {
    int n = 0;
    game::With(object, [&](CInstance* i) { n += i->IsAlive() ? 1 : 0; });
    return n;
}

int Count(const int32_t* objects, int count) {
    int n = 0;
    for (int i = 0; i < count; ++i) n += Alive(objects[i]);
    return n;
}

int ShotsAlive() {
    int n = 0;
    for (const Shot& s : kShots) n += Alive(s.object);
    return n;
}

// New shots in place of those that ended, traps in place of those that went.
void TopUp(int frame) {
    CInstance* player = game::FirstOf(nullptr, obj::obj_player);
    if (player == nullptr) return;
    static const game::Value enemies(std::string("enemies"));
    CInstance* source = game::FirstOf(nullptr, obj::obj_level);
    const double left = game::GlobalReal("x_camera_begin");
    int i = 0;
    for (int n = ShotsAlive(); n < kShotCount; ++n, ++i) {
        const Shot& s = kShots[(frame + i) % (sizeof(kShots) / sizeof(kShots[0]))];
        const double x = left + 20 + double((frame * 53 + i * 97) % 600);
        const game::Value shot = game::Call(player, "instance_create_layer", {x, s.y, enemies, s.object});
        game::SetOn(shot, "direction", s.direction);
        game::SetOn(shot, "speed", s.speed);
        game::SetOn(shot, "cur_speed", s.speed);
        // The ray lives while its enemy does: the level controller stands in for the eye.
        if (s.object == obj::obj_eye_3_ray) game::SetOn(shot, "source_instance", game::IdOf(source));
    }
    constexpr int kinds = int(sizeof(kTraps) / sizeof(kTraps[0]));
    for (int n = Count(kTraps, kinds); n < kTrapCount; ++n, ++i) {
        const double x = left + 20 + double((frame * 31 + i * 61) % 580);
        game::Call(player, "instance_create_layer", {x, 288, enemies, kTraps[(frame + i) % kinds]});
    }
}

void BM_HazardsCrowd(benchmark::State& state) {
    content_bench::ContentSceneFrameTimes(
        state, "bench-hazards-crowd", "rm_level_3", kFill, kFrames,
        [](RunnerTestWatch& w, int f) {
            w.SetGlobal("invincible", 1);
            TopUp(f);
            constexpr int kinds = int(sizeof(kTraps) / sizeof(kTraps[0]));
            return ShotsAlive() >= kShotCount && Count(kTraps, kinds) >= kTrapCount;
        },
        "the scene did not run or did not fill");
}

BENCHMARK(BM_HazardsCrowd)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

// ---- the launchers and doors ----

constexpr int kReleaseFill = 400, kEnemiesOut = 80;
constexpr int32_t kSources[] = {obj::obj_laucher_eye_2,   obj::obj_laucher_wasp,      obj::obj_launcher_ship,
                                obj::obj_launcher_squid,  obj::obj_launcher_roll,     obj::obj_killer_ball_door,
                                obj::obj_killer_ball_door_2, obj::obj_drone_door};
constexpr int32_t kReleased[] = {obj::obj_eye_2, obj::obj_wasp,        obj::obj_enemy_ship_1, obj::obj_squid,
                                 obj::obj_roll,  obj::obj_killer_ball, obj::obj_killer_ball_2, obj::obj_drone};
constexpr int kSourceKinds = int(sizeof(kSources) / sizeof(kSources[0]));

// One launcher or door of kind `k`, its `n`th, where its kind releases in the first view: flyers
// and rolls high on the left, ships above the window, doors on the floor towards the right (a drone
// door 100 px short of the window's right edge at least).
void PlaceSource(int k, int n) {
    CInstance* player = game::FirstOf(nullptr, obj::obj_player);
    if (player == nullptr) return;
    static const game::Value enemies(std::string("enemies"));
    const double left = game::GlobalReal("x_camera_begin");
    const double spread = double((n * 67) % 200);
    double x = left + 40 + spread, y = 120;
    switch (kSources[k]) {
    case obj::obj_laucher_wasp: y = 180; break;
    case obj::obj_launcher_ship: y = 20; break;
    case obj::obj_launcher_roll: x = left + 200 + spread, y = 100; break;
    case obj::obj_killer_ball_door:
    case obj::obj_killer_ball_door_2: x = left + 300 + spread, y = 320; break;
    case obj::obj_drone_door: x = left + 250 + spread / 2, y = 320; break;
    default: break;
    }
    game::Call(player, "instance_create_layer", {x, y, enemies, kSources[k]});
}

int EnemiesOut() { return Count(kReleased, kSourceKinds); }

void BM_LaunchersReleasing(benchmark::State& state) {
    double outSum = 0;
    int outFrames = 0, placed = 0;
    content_bench::ContentSceneFrameTimes(
        state, "bench-hazards-crowd", "rm_level_3", kReleaseFill, kFrames,
        [&](RunnerTestWatch& w, int f) {
            w.SetGlobal("invincible", 1);
            if (f == 1) {
                placed = 0;
                for (int k = 0; k < kSourceKinds; ++k)
                    for (int n = 0; n < 2; ++n) PlaceSource(k, n);
            }
            const int out = EnemiesOut();
            if (f > 1 && f % 60 == 0 && out < kEnemiesOut) {
                PlaceSource(placed % kSourceKinds, 2 + placed / kSourceKinds);
                ++placed;
            }
            if (f > kReleaseFill) outSum += out, ++outFrames;
            return out >= kEnemiesOut / 4;
        },
        "the scene did not run or too few enemies were out");
    if (outFrames > 0) state.counters["enemies"] = outSum / outFrames;
}

BENCHMARK(BM_LaunchersReleasing)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return content_bench::RunGameBenchmarks(argc, argv);
}

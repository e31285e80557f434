// The hazards of the platform levels in one view with the player, run whole through the runner's
// test entry on the offscreen device, on the data file built from content/: room 4 (`rm_level_3`:
// its controller, camera, HUD and collision layer) with 400 shots in flight (the five bombs, the
// three beams and the two bolts, fired across the view as their enemies fire them) and 50 traps and
// zappers standing in it (zappers discharging, thorns, liquid, hurricanes, grounds giving way). The
// hero is kept invincible so the scene stays; between frames the watch fires new shots in place of
// those that ended and tops the traps back up. The figure is the engine's CPU time per frame on the
// main thread, read between frames (the watch's own work left out), median and 99th percentile of
// 1,000 frames once the scene has filled.
//
// Run from the clone's root after `scripts/build release`: build/release/bin/bench_hazards_crowd
#include <benchmark/benchmark.h>

#include <vector>

#include "content_data.h"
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
    const std::string& data = ContentDataFile("bench-hazards-crowd");
    if (data.empty()) {
        state.SkipWithError("the data file did not build (run from the clone's root)");
        return;
    }
    RunnerTestOptions options;
    options.dataFile = data;
    options.firstRoom = "rm_level_3";
    options.frames = kFill + kFrames;
    content_bench::SceneFrameTimes(
        state, options, kFill,
        [](RunnerTestWatch& w, int f) {
            w.SetGlobal("invincible", 1);
            TopUp(f);
            constexpr int kinds = int(sizeof(kTraps) / sizeof(kTraps[0]));
            return ShotsAlive() >= kShotCount && Count(kTraps, kinds) >= kTrapCount;
        },
        "the scene did not run or did not fill");
}

BENCHMARK(BM_HazardsCrowd)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return content_bench::RunGameBenchmarks(argc, argv);
}

// The hero's weapons in one view, run whole through the runner's test entry on the offscreen device,
// on the data file built from content/ with a test room merged over it (640 x 360, the collision
// layer and a floor): 300 targets (obj_enemy_1, a grid over the lower half of the view), 200 shots
// alive (single, double and charged, fired from the left edge at every height: those in the upper
// half fly out of the view, those in the lower half strike the first target and leave a hit spark
// and the hit sound) and 10 grenade blasts in the grid, each killing what it reaches. Between frames
// the watch tops the shots, blasts and targets back up, and takes away the explosions and score
// popups the targets' deaths left (about 280 of each a frame, each drawn once). The figure is the
// engine's CPU time per frame on the main thread, read between frames (the watch's own work left
// out), median and 99th percentile of 1,000 frames once the scene has filled.
//
// Run from the clone's root after `scripts/build release`: build/release/bin/bench_weapons_volley
#include <benchmark/benchmark.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "content_gen.h"
#include "content_run.h"
#include "core/runtime/compiled_code.h"
#include "game/common/game_runtime.h"
#include "game/game_module.h"
#include "game_assets.h"
#include "runner/test_entry.h"
#include "bench_temp.h"

namespace {

namespace fs = std::filesystem;
namespace obj = assets::object;

constexpr char kTestRoom[] = R"({"rooms": [
  {"name": "rm_bench_weapons", "index": 16, "size": [640, 360], "layers": "level",
   "floors": [[0, 640, 320]],
   "instances": [["obj_turn_marker", 0, 0, "battlefield"]]}]})";

const std::string& DataFile() {
    static std::string path;
    if (!path.empty()) return path;
    const fs::path dir = BenchTempFolder("bench-weapons-volley");
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "room.json") << kTestRoom;
    std::string error;
    if (!contentgen::GenerateContent((dir / "room.json").string(), (dir / "overlay").string(), &error)) return path;
    const fs::path tool = fs::canonical("/proc/self/exe").parent_path() / "gamedata-build";
    const std::string content = std::getenv("QP_CONTENT") ? std::getenv("QP_CONTENT") : "content";
    const std::string out = (dir / "data.win").string();
    const std::string command = tool.string() + " --overlay " + (dir / "overlay").string() + " " + content + " " + out;
    const int status = std::system(command.c_str());
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) path = out;
    return path;
}

constexpr int kFill = 60, kFrames = 1000;
constexpr int kShots = 200, kBlasts = 10, kColumns = 20, kRows = 15;

CInstance* g_anyone = nullptr;
const game::Value& Layer(const char* name) {
    static const game::Value battlefield(std::string("battlefield")), enemies(std::string("enemies"));
    return std::string(name) == "enemies" ? enemies : battlefield;
}
CInstance* Make(int32_t object, double x, double y, const char* layer) {
    return game::InstanceOf(game::Call(g_anyone, "instance_create_layer", {x, y, Layer(layer), object}));
}
int Alive(int32_t object) {
    int n = 0;
    game::With(object, [&](CInstance* i) { n += i->IsAlive() ? 1 : 0; });
    return n;
}

// The grid's cells that lost their target get a new one; shots and blasts back up to their counts.
void TopUp(int frame) {
    std::vector<bool> taken(kColumns * kRows, false);
    game::With(obj::obj_enemy_1, [&](CInstance* t) {
        if (!t->IsAlive()) return;
        const int c = int((game::GetReal(t, "x") - 20) / 30), r = int((game::GetReal(t, "y") - 180) / 10);
        if (c >= 0 && c < kColumns && r >= 0 && r < kRows) taken[size_t(r * kColumns + c)] = true;
    });
    // Each target's death leaves an explosion and a score popup that would last 50 frames; with some
    // 280 targets killed and replaced a frame they piled up to 20,000 instances, so the watch takes
    // them away once they have run their Create and been drawn once.
    for (const int32_t leftover : {obj::obj_explosion_1, obj::obj_points_hundred})
        game::Call(g_anyone, "instance_destroy", {leftover});
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c) {
            if (taken[size_t(r * kColumns + c)]) continue;
            CInstance* t = Make(obj::obj_enemy_1, 20 + 30 * c, 180 + 10 * r, "enemies");
            game::Set(t, "is_alive", true);
            game::Set(t, "hit_count", 0);
            game::Set(t, "flash_alpha", 0);
        }
    static constexpr int32_t kKinds[] = {obj::obj_bullet_single, obj::obj_bullet_double, obj::obj_bullet_blaster};
    int shots = Alive(obj::obj_bullet_single) + Alive(obj::obj_bullet_double) + Alive(obj::obj_bullet_blaster);
    for (int i = 0; shots < kShots; ++i, ++shots) {
        CInstance* s = Make(kKinds[(frame + i) % 3], 4, 20 + (frame * 37 + i * 13) % 300, "battlefield");
        game::Set(s, "direction", 0);
    }
    for (int b = Alive(obj::obj_grenade_explosion); b < kBlasts; ++b)
        Make(obj::obj_grenade_explosion, 60 + 56 * ((frame + b) % kBlasts), 200 + 40 * (b % 3), "enemies");
}

void BM_WeaponsVolley(benchmark::State& state) {
    if (DataFile().empty()) {
        state.SkipWithError("the data file did not build (run from the clone's root)");
        return;
    }
    // BENCH_FRAMES shortens the measured part for a run under a simulator such as callgrind.
    int frameCount = kFrames;
    if (const char* frames = std::getenv("BENCH_FRAMES"); frames != nullptr && std::atoi(frames) > 0)
        frameCount = std::atoi(frames);
    RunnerTestOptions options;
    options.dataFile = DataFile();
    options.firstRoom = "rm_bench_weapons";
    options.frames = kFill + frameCount;
    options.beforeFirstRoom = [](RunnerTestWatch& w) {
        w.SetGlobal("x_camera_begin", 0);
        w.SetGlobal("x_camera_end", 640);
    };
    // The watch's top-up runs between frames, outside the measured time; the scene counts as filled
    // when frame kFill ends with every shot and target in place.
    content_bench::SceneFrameTimes(
        state, options, kFill,
        [](RunnerTestWatch& w, int f) {
            g_anyone = game::FirstOf(nullptr, obj::obj_turn_marker);
            TopUp(f);
            if (f != kFill) return true;
            const int shots =
                w.Count("obj_bullet_single") + w.Count("obj_bullet_double") + w.Count("obj_bullet_blaster");
            return shots >= kShots && w.Count("obj_enemy_1") >= 300;
        },
        "the scene did not run or did not fill");
}

BENCHMARK(BM_WeaponsVolley)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return content_bench::RunGameBenchmarks(argc, argv); }

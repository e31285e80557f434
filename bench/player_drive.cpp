// The hero driving the car and firing, run whole through the runner's test entry on the offscreen
// device, on the data file built from content/ with a test room merged over it (2400 x 360, the
// collision layer, the level's controller and camera, a pair of pads, the car, targets): the player
// walks into the car, holds fire (a volley of two shots every 14 steps; the shots stand where they
// are made, about 100 of them alive) while jetpack smoke rises (about 200 particles on the level's
// particle system). The figure is the engine's CPU time per frame on the main thread, read between
// frames, median and 99th percentile of 1,000 frames once the scene has filled.
//
// Run from the clone's root after `scripts/build release`: build/release/bin/bench_player_drive
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

constexpr char kTestRoom[] = R"({"rooms": [
  {"name": "rm_test_player", "index": 16, "size": [2400, 360], "layers": "level",
   "floors": [[0, 1280, 320], [1344, 2400, 320], [320, 352, 160, 320]],
   "instances": [["obj_level", 0, 0, "battlefield"], ["obj_camera", 0, 0, "battlefield"],
                 ["obj_player", 960, 296, "battlefield"],
                 ["obj_teleport_a", 480, 309, "battlefield"], ["obj_teleport_b", 800, 309, "battlefield"],
                 ["obj_vehicle", 1024, 288, "battlefield"],
                 ["obj_drone", 1700, 300, "enemies"], ["obj_block", 1800, 288, "battlefield"]]}]})";

using content_bench::CpuSeconds;

// The data file built once from content/ and the test room into a private folder.
const std::string& DataFile() {
    static std::string path;
    if (!path.empty()) return path;
    const fs::path dir = BenchTempFolder("bench-player-drive");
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

constexpr int kFill = 200, kFrames = 1000;
constexpr int kKeyRight = 0x27, kKeyZ = 'Z';

void BM_PlayerDriving(benchmark::State& state) {
    if (DataFile().empty()) {
        state.SkipWithError("the data file did not build (run from the clone's root)");
        return;
    }
    std::vector<double> all;
    for (auto _ : state) {
        std::vector<double> frames;
        double last = 0;
        bool driving = false;
        RunnerTestOptions options;
        options.dataFile = DataFile();
        options.firstRoom = "rm_test_player";
        options.frames = kFill + kFrames;
        options.input = {RunnerTestInput::Key(2, kKeyRight, true), RunnerTestInput::Key(30, kKeyRight, false),
                         RunnerTestInput::Key(40, kKeyZ, true)};
        options.beforeFirstRoom = [](RunnerTestWatch& w) {
            w.SetGlobal("starting_game", 0);
            w.SetGlobal("starting_level", 0);
        };
        for (int f = 1; f <= kFill + kFrames; ++f) {
            options.afterFrame[f] = [&, f](RunnerTestWatch& w) {
                const double now = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
                if (f > kFill) frames.push_back(now - last);
                if (f == kFill) driving = w.Var("obj_player", "state").value_or(0) == 13;
                if (f == 1) {
                    const game::Value trail = game::GetGlobal("trail");
                    game::Call(nullptr, "part_type_life", {trail, 35, 35});
                    game::Call(nullptr, "part_type_speed", {trail, 0.2, 0.5, 0, 0});
                    game::Call(nullptr, "part_type_direction", {trail, 80, 100, 0, 0});
                }
                // Smoke: six particles a step that live 35 steps, about 200 alive.
                game::Call(nullptr, "part_particles_create",
                           {game::GetGlobal("trail_sys"), w.Var("obj_vehicle", "x").value_or(0), 250,
                            game::GetGlobal("trail"), 6});
                // About 100 shots alive: the oldest volley goes once there are more.
                while (w.Count("obj_bullet_car") + w.Count("obj_bullet_car_up") > 100) {
                    CInstance* oldest = game::FirstOf(nullptr, assets::object::obj_bullet_car);
                    if (oldest == nullptr) break;
                    game::Call(oldest, "instance_destroy");
                    CInstance* up = game::FirstOf(nullptr, assets::object::obj_bullet_car_up);
                    if (up != nullptr) game::Call(up, "instance_destroy");
                    break;
                }
                last = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
            };
        }
        const RunnerTestResult run = Runner_RunForTest(options);
        if (run.exitStatus != 0 || run.framesRun != kFill + kFrames || !driving) {
            state.SkipWithError("the scene did not run: the player is not driving or the run failed");
            return;
        }
        std::sort(frames.begin(), frames.end());
        state.SetIterationTime(frames[frames.size() / 2]);
        all.insert(all.end(), frames.begin(), frames.end());
    }
    std::sort(all.begin(), all.end());
    state.counters["median_ms"] = all[all.size() / 2] * 1e3;
    state.counters["p99_ms"] = all[all.size() * 99 / 100] * 1e3;
}

BENCHMARK(BM_PlayerDriving)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return content_bench::RunGameBenchmarks(argc, argv); }

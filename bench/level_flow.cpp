// A level room during the boss alert, run whole through the runner's test entry on the offscreen
// device: the level controller (HUD in the sprite fonts, parallax, rules), the camera, the blinking
// alert and about 200 jetpack-smoke particles on the controller's particle system. The figure is the
// engine's CPU time per frame (user + system of the process), taken as the difference between a long
// and a short run so that start-up and shutdown drop out.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "game/common/game_runtime.h"
#include "game/game_module.h"
#include "game/level/game_globals.h"
#include "level_game_data.h"
#include "runner/test_entry.h"

namespace {

using namespace level_test;

void DriverCreate(CInstance* self, CInstance*) {
    game::scp_test_start(self);
    game::SetGlobal("level", 1);
    const game::Value trail = game::GetGlobal("trail");
    game::Call(self, "part_type_life", {trail, 50, 50});
    game::Call(self, "part_type_speed", {trail, 0.2, 0.5, 0, 0});
    game::Call(self, "part_type_direction", {trail, 80, 100, 0, 0});
}

// Four particles a step that live 50 steps: 200 alive once the flow has filled.
void DriverStep(CInstance* self, CInstance*) {
    CInstance* player = game::FirstOf(self, 146);
    if (player == nullptr) return;
    game::Call(self, "part_particles_create", {game::GetGlobal("trail_sys"), game::Get(player, "x"),
                                               game::Get(player, "y"), game::GetGlobal("trail"), 4});
}

std::vector<CodeTableEntry>& Table() {
    static std::vector<CodeTableEntry> table;
    return table;
}
int Fill(CompiledCodeDescriptor* descriptor) {
    Game_FillCompiledCode(descriptor);
    Table().assign(descriptor->codeTable, descriptor->codeTable + descriptor->codeCount);
    Table().push_back(CodeTable_EventEntry("bench_driver_create", &DriverCreate));
    Table().push_back(CodeTable_EventEntry("bench_driver_step", &DriverStep));
    descriptor->codeTable = Table().data();
    descriptor->codeCount = static_cast<int32_t>(Table().size());
    return 0;
}

std::string WriteGame(std::string* error) {
    CompiledCodeDescriptor descriptor;
    Fill(&descriptor);
    gamedata::CodeNameTable code;
    for (int32_t i = 0; i < descriptor.codeCount; ++i) code.Add(descriptor.codeTable[i].name);
    std::vector<ObjectSpec> objects = LevelObjects();
    objects.push_back({"obj_bench_driver",
                       200,
                       {LevelEvent(0, 0, "bench_driver_create"), LevelEvent(3, 0, "bench_driver_step")},
                       -1,
                       true});
    // The player stands past the view's last stop: the view eases there and the alert starts at
    // about frame 85 and lasts 452 steps.
    RoomSpec room{"rm_level_1", 2, 8000, 360, {}};
    room.instances = {LevelPlace("obj_bench_driver", 0, 0), LevelPlace("obj_level", 0, 0),
                      LevelPlace("obj_camera", 0, 0), LevelPlace("obj_player", 7800, 296)};
    room.collisionTiles = true;
    const std::string dir = (std::filesystem::temp_directory_path() / "bench-level-flow").string();
    std::filesystem::remove_all(dir);
    return WriteLevelGame(dir, objects, {room, RoomSpec{"rm_boot", 0, 640, 360, {}}}, code, error);
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

double RunCpu(const std::string& path, int frames) {
    RunnerTestOptions options;
    options.dataFile = path;
    options.frames = frames;
    options.arguments = {"-noaudio"};
    const double before = CpuSeconds();
    const RunnerTestResult run = Runner_RunForTest(options);
    const double spent = CpuSeconds() - before;
    return run.exitStatus == 0 ? spent : -1;
}

void BM_LevelRoomInTheAlert(benchmark::State& state) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    const std::string saves = (std::filesystem::temp_directory_path() / "bench-level-flow-saves").string();
    std::filesystem::create_directories(saves);
    setenv("XDG_DATA_HOME", saves.c_str(), 1);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0 || SDL_GL_LoadLibrary(nullptr) != 0) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    CompiledCode_SetModule(&Fill);
    std::string error;
    const std::string path = WriteGame(&error);
    if (path.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    constexpr int kShort = 150, kLong = 500;  // both ends inside the alert
    double perFrame = 0;
    for (auto _ : state) {
        const double shortRun = RunCpu(path, kShort);
        const double longRun = RunCpu(path, kLong);
        if (shortRun < 0 || longRun < 0) {
            state.SkipWithError("the game ended with an error");
            return;
        }
        perFrame = (longRun - shortRun) / (kLong - kShort);
    }
    state.counters["cpu_ms_per_frame"] = perFrame * 1000;
    CompiledCode_SetModule(nullptr);
}
BENCHMARK(BM_LevelRoomInTheAlert)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

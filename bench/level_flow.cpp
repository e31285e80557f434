// A level room during the boss alert, run whole through the runner's test entry on the offscreen
// device: the level controller (HUD in the sprite fonts, parallax, rules), the camera, the blinking
// alert and about 200 jetpack-smoke particles on the controller's particle system. The figure is the
// engine's CPU time per frame: the main thread's, which runs the frame, and the whole process's, which
// adds the software rasteriser's threads (the stand-in for a GPU), read by the game's own step at two
// frames inside the alert.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "content_run.h"
#include "game/common/game_runtime.h"
#include "game/game_module.h"
#include "game/level/game_globals.h"
#include "level_game_data.h"
#include "runner/test_entry.h"
#include "bench_temp.h"

namespace {

using namespace level_test;

void DriverCreate(CInstance* self, CInstance*) {
    game::scp_test_start(self);
    game::SetGlobal("level", 1);
}

using content_bench::CpuSeconds;

// The frames between which the clocks are read: both inside the alert.
constexpr int kFirstFrame = 150, kLastFrame = 500;
struct Sample {
    int frame = 0;
    double thread0 = 0, process0 = 0, thread1 = 0, process1 = 0;
};
Sample g_sample;

// Four particles a step that live 50 steps: 200 alive once the flow has filled. The smoke's type is
// the controller's (made in its Create, after this driver's).
void DriverStep(CInstance* self, CInstance*) {
    if (!game::GetBool(self, "smoke_ready")) {
        const game::Value trail = game::GetGlobal("trail");
        game::Call(self, "part_type_life", {trail, 50, 50});
        game::Call(self, "part_type_speed", {trail, 0.2, 0.5, 0, 0});
        game::Call(self, "part_type_direction", {trail, 80, 100, 0, 0});
        game::Set(self, "smoke_ready", true);
    }
    ++g_sample.frame;
    if (g_sample.frame == kFirstFrame) {
        g_sample.thread0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        g_sample.process0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    } else if (g_sample.frame == kLastFrame) {
        g_sample.thread1 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        g_sample.process1 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    }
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
    const std::string dir = BenchTempFolder("bench-level-flow").string();
    std::filesystem::remove_all(dir);
    return WriteLevelGame(dir, objects, {room, RoomSpec{"rm_boot", 0, 640, 360, {}}}, code, error);
}

void BM_LevelRoomInTheAlert(benchmark::State& state) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    const std::string saves = BenchTempFolder("bench-level-flow-saves").string();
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
    for (auto _ : state) {
        g_sample = Sample();
        RunnerTestOptions options;
        options.dataFile = path;
        options.frames = kLastFrame;
        options.arguments = {"-noaudio"};
        if (Runner_RunForTest(options).exitStatus != 0 || g_sample.frame < kLastFrame) {
            state.SkipWithError("the game ended with an error");
            return;
        }
    }
    const double frames = kLastFrame - kFirstFrame;
    state.counters["engine_cpu_ms_per_frame"] = (g_sample.thread1 - g_sample.thread0) / frames * 1000;
    state.counters["process_cpu_ms_per_frame"] = (g_sample.process1 - g_sample.process0) / frames * 1000;
    CompiledCode_SetModule(nullptr);
}
BENCHMARK(BM_LevelRoomInTheAlert)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// The game's level rooms drawn headless: the engine's CPU time a frame for room 2 (rm_level_1, the
// first level: 8000 x 360, ten layers, the collision tiles, 48 instances) started first from the
// data file built from content/, beside an empty room of the same game (rm_story: three instance
// layers and one instance without a sprite) as the peer in the same run.
//
// BM_RoomFrame/<room>: CPU time a frame, as the difference between a run of 301 frames and a run of
// one frame (start-up, loading and shutdown cancel out), manual time; counters "main_ms" (the main
// thread: the engine, the game's code, the GL driver's front end) and "process_ms" (with Mesa's
// rasteriser threads).
//
// Run from the clone's root after `scripts/build release` (the data file is built there with
// build/release/bin/gamedata-build): build/release/bin/bench_content_room
#include <benchmark/benchmark.h>
#include <sys/wait.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "core/compiled_code.h"
#include "game/game_module.h"
#include "runner/test_entry.h"

namespace {

namespace fs = std::filesystem;

double CpuSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The data file built once from content/ into a private folder.
const std::string& DataFile() {
    static std::string path;
    if (!path.empty()) return path;
    const fs::path dir = fs::temp_directory_path() / "bench-content-room";
    fs::create_directories(dir);
    const fs::path tool = fs::canonical("/proc/self/exe").parent_path() / "gamedata-build";
    const std::string content = std::getenv("QP_CONTENT") ? std::getenv("QP_CONTENT") : "content";
    path = (dir / "data.win").string();
    const int status = std::system((tool.string() + " " + content + " " + path).c_str());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) path.clear();
    return path;
}

struct Cost {
    double main = 0, process = 0;
};

Cost Run(const char* room, int frames) {
    RunnerTestOptions options;
    options.dataFile = DataFile();
    options.frames = frames;
    options.firstRoom = room;
    options.startScript = "";
    const double main0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID), process0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const RunnerTestResult run = Runner_RunForTest(options);
    Cost cost{CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - main0, CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0};
    if (run.exitStatus != 0 || run.framesRun != frames) cost.main = cost.process = -1;
    return cost;
}

void BM_RoomFrame(benchmark::State& state, const char* room) {
    if (DataFile().empty()) {
        state.SkipWithError("gamedata-build failed on content/ (run from the clone's root)");
        return;
    }
    constexpr int kFrames = 300;
    double mainTotal = 0, processTotal = 0;
    for (auto _ : state) {
        const Cost one = Run(room, 1);
        const Cost many = Run(room, 1 + kFrames);
        if (one.main < 0 || many.main < 0) {
            state.SkipWithError("the room did not run its frames");
            return;
        }
        const double main = (many.main - one.main) / kFrames, process = (many.process - one.process) / kFrames;
        mainTotal += main, processTotal += process;
        state.SetIterationTime(main);
    }
    state.counters["main_ms"] = mainTotal * 1e3 / double(state.iterations());
    state.counters["process_ms"] = processTotal * 1e3 / double(state.iterations());
}

BENCHMARK_CAPTURE(BM_RoomFrame, rm_level_1, "rm_level_1")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RoomFrame, rm_story, "rm_story")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Headless as the tests run: SDL's offscreen video on Mesa, no sound device.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    CompiledCode_SetModule(&Game_FillCompiledCode);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

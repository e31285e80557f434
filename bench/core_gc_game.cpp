// The collector in a game: a builder-made data file whose one room holds 1,000 instances of one
// object, each of which makes a few temporaries every Step (three structs of two numbers and a
// text, and two texts), run for 10,000 frames through the runner's test entry. The collector's
// time is the per-frame driver call the frame loop makes, timed through a linker wrap
// (-Wl,--wrap=GC_Collect, bench/CMakeLists.txt) when the collector chooses the generation; the
// counters give its median, 99th percentile and longest call in microseconds of wall time and of the
// main thread's CPU time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "core/compiled_code.h"
#include "core/gc.h"
#include "gc_call_profile.h"
#include "core/object_base.h"
#include "core/rvalue.h"
#include "core/script_string.h"
#include "game_data_builder.h"
#include "object_room_records.h"
#include "records.h"
#include "runner/test_entry.h"

namespace {

constexpr int kInstances = 1000;
constexpr int kFrames = 10000;

std::vector<double> g_wall;  // microseconds of each driver call during the run
std::vector<double> g_cpu;
bool g_timing = false;
GCLongestCalls g_longest;

double ThreadCpuMicros() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) * 1e-3;
}

}  // namespace

// The frame loop's collector call, timed.
extern "C" void __real__Z10GC_Collecti(int32_t generation);
extern "C" void __wrap__Z10GC_Collecti(int32_t generation) {
    // Only the driver's own choice is timed: a forced call (a room change's full collection) is not
    // a frame's.
    if (!g_timing || generation >= 0) {
        __real__Z10GC_Collecti(generation);
        return;
    }
    const auto w0 = std::chrono::steady_clock::now();
    const double c0 = ThreadCpuMicros();
    __real__Z10GC_Collecti(generation);
    const double cpu = ThreadCpuMicros() - c0;
    g_longest.Keep(cpu, static_cast<int>(g_cpu.size()));
    g_cpu.push_back(cpu);
    g_wall.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - w0).count());
}

namespace {

// Each Step: three structs {x, y, name} and two texts, all dropped before the Step ends.
void TemporariesStep(CInstance* self, CInstance*) {
    CompiledFrameScope frame("cvx_Object_obj_maker_Step_0", reinterpret_cast<QPObjectBase*>(self));
    static int counter = 0;
    char text[48];
    for (int i = 0; i < 3; ++i) {
        RValue s;
        RValue_FromNewStruct(s);
        QPObjectBase::SetNamedReal(s.object, "x", counter + i, 0);
        QPObjectBase::SetNamedReal(s.object, "y", counter * 0.5, 0);
        std::snprintf(text, sizeof text, "point %d", counter + i);
        QPObjectBase::SetNamedString(s.object, "name", text, 0);
        RValue_Release(s);
    }
    for (int i = 0; i < 2; ++i) {
        std::snprintf(text, sizeof text, "score %d of %d", counter, i);
        RValue t;
        RValue_FromText(t, text);
        RValue_Release(t);
    }
    ++counter;
}

int FillModule(CompiledCodeDescriptor* descriptor) {
    static std::vector<CodeTableEntry> table;
    table = {CodeTable_EventEntry("cvx_Object_obj_maker_Step_0", TemporariesStep)};
    descriptor->codeCount = static_cast<int32_t>(table.size());
    descriptor->codeTable = table.data();
    descriptor->globalVariableCount = 0;
    return 0;
}

// The data file: obj_maker with its Step event, one room of kInstances of it. Empty on failure.
std::string WriteGame(const std::string& dir, std::string* error) {
    using namespace gamedata;
    CodeNameTable code;
    code.Add("cvx_Object_obj_maker_Step_0");
    AssetTable<ObjectRecord> objects{"object"};
    ObjectRecord maker;
    ObjectEventRecord step;
    step.type = 3;
    step.code = "cvx_Object_obj_maker_Step_0";
    maker.events = {step};
    if (!objects.Add("obj_maker", maker, std::nullopt, error)) return {};
    AssetTable<RoomSourceRecord> rooms{"room"};
    RoomSourceRecord room;
    for (int i = 0; i < kInstances; ++i) {
        RoomInstancePlacement placement;
        placement.object = "obj_maker";
        placement.x = (i % 40) * 16;
        placement.y = (i / 40) * 14;
        placement.id = 100001 + i;
        room.instances.push_back(placement);
    }
    if (!rooms.Add("room_makers", room, std::nullopt, error)) return {};
    if (!objects.Resolve(error) || !rooms.Resolve(error)) return {};
    GameDataBuilder builder;
    uint32_t lastId = 0;
    if (!WriteRooms(builder, rooms, objects, code, error, &lastId)) return {};
    HeaderRecord header;
    header.name = "gcgame";
    header.projectName = "gc-game";
    header.displayName = "GC game";
    header.windowWidth = 640;
    header.windowHeight = 360;
    header.roomOrder = {0};
    header.lastInstanceId = lastId;
    WriteHeader(builder, header);
    WriteOptions(builder, OptionsRecord{});
    WriteScripts(builder, {});
    WriteGlobalScripts(builder, {});
    WriteFunctionReferences(builder, {});
    WriteVariableReferences(builder, 0, 0, {});
    WriteCodeNames(builder, code.Names());
    if (!WriteObjects(builder, objects, code, error)) return {};
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/data.win";
    if (!builder.WriteFile(path, error, {})) return {};
    return path;
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

void BM_GameTemporaries(benchmark::State& state) {
    const std::string dir = (std::filesystem::temp_directory_path() / "bench-gc-game").string();
    std::filesystem::remove_all(dir);
    std::string error;
    const std::string path = WriteGame(dir, &error);
    if (path.empty()) {
        state.SkipWithError(("writing the data file failed: " + error).c_str());
        return;
    }
    CompiledCode_SetModule(&FillModule);
    for (auto _ : state) {
        g_wall.clear();
        g_cpu.clear();
        g_longest.Clear();
        GC_SetCallProfiling(true);
        RunnerTestOptions options;
        options.dataFile = path;
        options.frames = kFrames;
        g_timing = true;
        const RunnerTestResult run = Runner_RunForTest(options);
        g_timing = false;
        GC_SetCallProfiling(false);
        if (run.exitStatus != 0 || run.framesRun != kFrames) {
            state.SkipWithError("the game did not run its frames");
            break;
        }
    }
    CompiledCode_SetModule(nullptr);
    std::filesystem::remove_all(dir);
    g_longest.Print();
    state.counters["calls"] = static_cast<double>(g_wall.size());
    state.counters["wall_median_us"] = Percentile(g_wall, 0.5);
    state.counters["wall_p99_us"] = Percentile(g_wall, 0.99);
    state.counters["wall_max_us"] = Percentile(g_wall, 1.0);
    state.counters["cpu_median_us"] = Percentile(g_cpu, 0.5);
    state.counters["cpu_p99_us"] = Percentile(g_cpu, 0.99);
    state.counters["cpu_max_us"] = Percentile(g_cpu, 1.0);
    state.counters["units_max"] = static_cast<double>(g_longest.MostUnits());
    state.counters["values_released_max"] = g_longest.MostValuesReleased();
    state.counters["window_max"] = static_cast<double>(g_longest.WidestWindow());
    state.counters["slots_max"] = static_cast<double>(g_longest.MostSlots());
}
BENCHMARK(BM_GameTemporaries)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

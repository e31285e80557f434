// The collector in a game: a builder-made data file whose one room holds 1,000 instances of one
// object, each of which makes a few temporaries every Step (three structs of two numbers and a
// text, and two texts), run for 10,000 frames through the runner's test entry. The collector's
// time is the per-frame driver call the frame loop makes, timed through a linker wrap
// (-Wl,--wrap=GC_Collect, bench/CMakeLists.txt) when the collector chooses the generation; the
// counters give its median, 99th percentile and longest call in microseconds of wall time and of the
// main thread's CPU time.
//
// Beside each timed call the frame loop runs a control: a fixed piece of memory-bound work whose
// median is made equal to the collector call's over the first kCalibrationCalls calls, timed the
// same way on the same thread, and counted from there on (as are the collector's calls over 1 ms). What the machine itself does to a thread in half a
// millisecond (interrupts, its host running something else: both count as the thread's CPU time on
// this kind of machine) shows in the control's longest runs, so the collector's worst frame can be
// read against it. The longest calls and control runs are printed with the page faults, context
// switches and lock waits that fell inside them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "core/runtime/compiled_code.h"
#include "core/runtime/gc.h"
#include "gc_call_profile.h"
#include "core/runtime/object_base.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_string.h"
#include "game_data_builder.h"
#include "object_room_records.h"
#include "records.h"
#include "runner/test_entry.h"
#include "bench_temp.h"

namespace {

constexpr int kInstances = 1000;
constexpr int kFrames = 10000;

// The control's length follows the collector calls' median over the first calls, then stays.
constexpr size_t kCalibrationCalls = 1000;

std::vector<double> g_wall;  // microseconds of each driver call during the run
std::vector<double> g_cpu;
bool g_timing = false;
GCLongestCalls g_longest;

double ThreadCpuMicros() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) * 1e-3;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// The control: read-modify-writes at pseudo-random places of a 4 MB table, a fixed number of them
// a run, so every run does the same work. Each run also reads the monotonic clock every
// kStepsPerLook steps and keeps the longest gap between two looks: a long run made of one long gap
// was stopped (the thread did no work meanwhile), one made of many slightly longer gaps was slowed.
class Control {
public:
    Control() : m_table(size_t{1} << 20, 1) {}
    void Clear() {
        m_steps = 4096;
        m_recording = false;
        m_cpu.clear();
        m_longest.clear();
    }
    // Calibrating: a run of the current length, which then scales to make the median of the last
    // runs `micros`; nothing is kept.
    void Calibrate(double micros) {
        const double cpu = Timed(m_steps, nullptr);
        m_trials.push_back(cpu);
        if (m_trials.size() < 25) return;
        m_steps = std::max<int64_t>(1, static_cast<int64_t>(double(m_steps) * micros / std::max(Median(m_trials), 0.01)));
        m_trials.clear();
    }
    void StartRecording() { m_recording = true; }
    bool Recording() const { return m_recording; }
    // One timed run, kept with what the system did meanwhile.
    void Run() {
        ThreadEventsProbe probe;
        probe.Start();
        double gap = 0.0;
        const double cpu = Timed(m_steps, &gap);
        const ThreadEvents events = probe.Stop();
        m_cpu.push_back(cpu);
        m_longest.push_back({cpu, gap, static_cast<int>(m_cpu.size()) - 1, events});
        std::sort(m_longest.begin(), m_longest.end(), [](const Kept& a, const Kept& b) { return a.cpu > b.cpu; });
        if (m_longest.size() > 5) m_longest.pop_back();
    }
    const std::vector<double>& Cpu() const { return m_cpu; }
    void Print() const {
        std::fprintf(stderr, "the longest control runs (%lld steps each, the clock read every %d):\n",
                     static_cast<long long>(m_steps), kStepsPerLook);
        for (const Kept& k : m_longest) {
            std::fprintf(stderr, "control run %d: %.0f us CPU, longest gap between two looks at the clock %.0f us\n",
                         k.run, k.cpu, k.gap);
            PrintThreadEvents(k.events);
        }
    }

private:
    static constexpr int kStepsPerLook = 256;
    static double MonotonicMicros() {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        return double(t.tv_sec) * 1e6 + double(t.tv_nsec) * 1e-3;
    }
    double Timed(int64_t steps, double* longestGap) {
        const double c0 = ThreadCpuMicros();
        uint64_t x = m_seed;
        uint32_t* table = m_table.data();
        const uint64_t mask = m_table.size() - 1;
        double last = MonotonicMicros();
        double gap = 0.0;
        for (int64_t i = 0; i < steps; ++i) {
            x = x * 6364136223846793005ull + 1442695040888963407ull;
            table[(x >> 33) & mask] += static_cast<uint32_t>(x);
            if ((i & (kStepsPerLook - 1)) == kStepsPerLook - 1) {
                const double now = MonotonicMicros();
                gap = std::max(gap, now - last);
                last = now;
            }
        }
        gap = std::max(gap, MonotonicMicros() - last);
        m_seed = x;
        benchmark::DoNotOptimize(table);
        if (longestGap != nullptr) *longestGap = gap;
        return ThreadCpuMicros() - c0;
    }
    struct Kept {
        double cpu;
        double gap;
        int run;
        ThreadEvents events;
    };
    std::vector<uint32_t> m_table;
    uint64_t m_seed = 88172645463325252ull;
    int64_t m_steps = 4096;
    bool m_recording = false;
    std::vector<double> m_trials;
    std::vector<double> m_cpu;
    std::vector<Kept> m_longest;
};
Control g_control;
size_t g_controlFrom = 0;  // the first collector call with a control beside it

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
    ThreadEventsProbe probe;
    probe.Start();
    const auto w0 = std::chrono::steady_clock::now();
    const double c0 = ThreadCpuMicros();
    __real__Z10GC_Collecti(generation);
    const double cpu = ThreadCpuMicros() - c0;
    const double wall = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - w0).count();
    g_longest.Keep(cpu, static_cast<int>(g_cpu.size()), probe.Stop());
    g_cpu.push_back(cpu);
    g_wall.push_back(wall);
    if (g_control.Recording()) {
        g_control.Run();
    } else if (g_cpu.size() < kCalibrationCalls) {
        g_control.Calibrate(Median(g_cpu));
    } else {
        g_control.StartRecording();
        g_controlFrom = g_cpu.size();
    }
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
    const std::string dir = BenchTempFolder("bench-gc-game").string();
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
        g_control.Clear();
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
    g_control.Print();
    // The calls over a millisecond and the control runs over one, counted over the same frames.
    const std::vector<double> paired(g_cpu.begin() + static_cast<std::ptrdiff_t>(std::min(g_controlFrom, g_cpu.size())),
                                     g_cpu.end());
    auto over = [](const std::vector<double>& v, double micros) {
        return static_cast<double>(std::count_if(v.begin(), v.end(), [micros](double c) { return c > micros; }));
    };
    state.counters["calls"] = static_cast<double>(g_wall.size());
    state.counters["wall_median_us"] = Percentile(g_wall, 0.5);
    state.counters["wall_p99_us"] = Percentile(g_wall, 0.99);
    state.counters["wall_max_us"] = Percentile(g_wall, 1.0);
    state.counters["cpu_median_us"] = Percentile(g_cpu, 0.5);
    state.counters["cpu_p99_us"] = Percentile(g_cpu, 0.99);
    state.counters["cpu_max_us"] = Percentile(g_cpu, 1.0);
    state.counters["cpu_over_1ms"] = over(paired, 1000.0);
    state.counters["ctl_median_us"] = Percentile(g_control.Cpu(), 0.5);
    state.counters["ctl_p99_us"] = Percentile(g_control.Cpu(), 0.99);
    state.counters["ctl_max_us"] = Percentile(g_control.Cpu(), 1.0);
    state.counters["ctl_over_1ms"] = over(g_control.Cpu(), 1000.0);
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

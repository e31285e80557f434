// The garbage collector on a heap of about a million structs and arrays.
//
// The heap: the global object holds 1,000 bucket arrays of 1,000 entries each; an entry is a struct
// (two numbers and a reference to its neighbour) or an array of four elements (three numbers and a
// reference). The first buckets are the young part: every frame replaces all of their entries with
// new objects (100 buckets: 10 % of the heap a frame; 10: 1 %; 1: 0.1 %), then runs the per-frame
// driver GC_Collect(-1) with the default 100-microsecond budget and the free thread on.
//
// The same graph is built as Lua 5.4 tables (a table with fields in place of a struct, a sequence in
// place of an array) and collected with a full collection, for a same-run comparison.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <time.h>

#include "core/runtime/gc.h"
#include "core/base/memory_manager.h"
#include "core/runtime/object_base.h"
#include "core/runtime/object_container.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_array.h"
#include "core/runtime/variable_names.h"
#include "core/runtime/variable_state.h"
#include "gc_call_profile.h"

#ifdef QP_HAVE_LUA54
extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}
#endif

namespace {

constexpr int kBuckets = 1000;
constexpr int kPerBucket = 1000;

using Clock = std::chrono::steady_clock;

int32_t g_idX = -1;
int32_t g_idY = -1;
int32_t g_idNext = -1;

void InitIds() {
    if (g_idX >= 0) return;
    g_idX = Variable_SlotIdForName("x");
    g_idY = Variable_SlotIdForName("y");
    g_idNext = Variable_SlotIdForName("next");
}

// One entry: a struct or a four-element array, referring to `neighbour` (may be null).
QPObjectBase* NewEntry(int i, QPObjectBase* neighbour) {
    if (i % 4 == 3) {
        RefDynamicArrayOfRValue* array = Array_New();
        array->SetLength(4);
        RValue_FromReal(*array->ElementAt(0), i);
        RValue_FromReal(*array->ElementAt(1), i * 0.5);
        RValue_FromReal(*array->ElementAt(2), 1.0);
        if (neighbour != nullptr) {
            RValue* e = array->ElementAt(3);
            e->kind = VALUE_OBJECT;
            e->flags = 0;
            e->object = neighbour;
            GC_WriteBarrier(array, neighbour);
        }
        return array;
    }
    QPObjectBase* s = QPObjectBase::Allocate(STRUCT_DEFAULT_SLOT_COUNT, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    RValue_FromReal(*QPObjectBase::SlotById(s, g_idX), i);
    RValue_FromReal(*QPObjectBase::SlotById(s, g_idY), i * 0.5);
    if (neighbour != nullptr) {
        RValue* slot = QPObjectBase::SlotById(s, g_idNext);
        slot->kind = VALUE_OBJECT;
        slot->flags = 0;
        slot->object = neighbour;
        GC_WriteBarrier(s, neighbour);
    }
    return s;
}

// Element `index` of `bucket` := object (the old object becomes garbage).
void Store(RefDynamicArrayOfRValue* bucket, int index, QPObjectBase* object) {
    RValue* e = bucket->ElementAt(index);
    uint32_t kind = object->objectKind == OBJECT_KIND_ARRAY ? VALUE_ARRAY : VALUE_OBJECT;
    if (RValue_Kind(*e) == VALUE_ARRAY && e->array != nullptr) e->array->DecRef();
    e->kind = kind;
    e->flags = 0;
    e->object = object;
    GC_WriteBarrier(bucket, object);
}

struct Heap {
    QPObjectBase* global = nullptr;
    std::vector<RefDynamicArrayOfRValue*> buckets;
};

void FillBucket(RefDynamicArrayOfRValue* bucket, int base) {
    QPObjectBase* previous = nullptr;
    for (int j = 0; j < kPerBucket; ++j) {
        QPObjectBase* entry = NewEntry(base + j, previous);
        Store(bucket, j, entry);
        previous = entry;
    }
}

Heap BuildHeap() {
    InitIds();
    Heap heap;
    heap.global = QPObjectBase::Allocate(STRUCT_DEFAULT_SLOT_COUNT, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    Global_SetObject(heap.global);
    ObjectContainer_CreateGlobal(heap.global);
    RefDynamicArrayOfRValue* top = Array_New();
    top->SetLength(kBuckets);
    RValue* slot = QPObjectBase::SlotByName(heap.global, "buckets");
    slot->kind = VALUE_ARRAY;
    slot->flags = 0;
    slot->array = top;
    GC_WriteBarrier(heap.global, top);
    for (int b = 0; b < kBuckets; ++b) {
        RefDynamicArrayOfRValue* bucket = Array_New();
        bucket->SetLength(kPerBucket);
        Store(top, b, bucket);
        heap.buckets.push_back(bucket);
        FillBucket(bucket, b * kPerBucket);
    }
    return heap;
}

void DropHeap() {
    Global_SetObject(nullptr);
    ObjectContainer_ResetGlobal();
    GC_CollectAll();
}

void ChurnYoung(Heap& heap, int frame, int youngBuckets) {
    for (int b = 0; b < youngBuckets; ++b) FillBucket(heap.buckets[b], frame * 7 + b);
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1));
    return v[i];
}

double ThreadCpuMicros() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

// The pauses of a run: wall clock, and the main thread's CPU time in the same calls (on a loaded
// machine the wall clock also counts the time the thread waited for a core).
struct Pauses {
    std::vector<double> wall;
    std::vector<double> cpu;
    GCLongestCalls longest;  // the collector's calls only
    GCLongestCalls longestWall{3, true};
    long faults = 0;  // page faults taken inside the collector's calls
};

// Runs one collector step and records its pause, in microseconds, as the iteration's time.
template <typename Step>
void TimePause(benchmark::State& state, Pauses& pauses, Step step) {
    const double c0 = ThreadCpuMicros();
    auto t0 = Clock::now();
    step();
    auto t1 = Clock::now();
    pauses.cpu.push_back(ThreadCpuMicros() - c0);
    double micros = std::chrono::duration<double, std::micro>(t1 - t0).count();
    pauses.wall.push_back(micros);
    state.SetIterationTime(micros / 1e6);
}

// The median, 99th-percentile and longest pauses of a run.
void ReportPauses(benchmark::State& state, const Pauses& pauses) {
    state.counters["pause_median_us"] = Percentile(pauses.wall, 0.5);
    state.counters["pause_p99_us"] = Percentile(pauses.wall, 0.99);
    state.counters["pause_max_us"] = Percentile(pauses.wall, 1.0);
    state.counters["cpu_median_us"] = Percentile(pauses.cpu, 0.5);
    state.counters["cpu_p99_us"] = Percentile(pauses.cpu, 0.99);
    state.counters["cpu_max_us"] = Percentile(pauses.cpu, 1.0);
    if (pauses.longest.MostUnits() > 0) {
        state.counters["units_max"] = static_cast<double>(pauses.longest.MostUnits());
        state.counters["window_max"] = static_cast<double>(pauses.longest.WidestWindow());
        state.counters["slots_max"] = static_cast<double>(pauses.longest.MostSlots());
        state.counters["call_faults"] = static_cast<double>(pauses.faults);
    }
}

int64_t HeapBytes() { return MemoryManager_TrackedBytes() + MemoryManager_PoolBytes(); }

// Times one driver call, keeping the collector's profile of the longest with what the system did to
// the thread meanwhile (faults, switches).
void TimeCollect(benchmark::State& state, Pauses& pauses) {
    ThreadEventsProbe probe;
    probe.Start();
    TimePause(state, pauses, [] { GC_Collect(-1); });
    const ThreadEvents events = probe.Stop();
    pauses.longest.Keep(pauses.cpu.back(), static_cast<int>(pauses.cpu.size()) - 1, events);
    pauses.longestWall.Keep(pauses.cpu.back(), static_cast<int>(pauses.cpu.size()) - 1, events);
    pauses.faults += events.minorFaults + events.majorFaults;
}

// Per-frame driver pauses under young churn (the argument: buckets refilled a frame); the heap is
// collected once before measuring.
void BM_FramePause(benchmark::State& state) {
    const int young = static_cast<int>(state.range(0));
    GC_SetMultithreadRequested(true);
    GC_StartThread();
    GC_SetTargetFrameTime(100);
    Heap heap = BuildHeap();
    GC_CollectAll();
    const int warmup = 50;
    for (int f = 0; f < warmup; ++f) {
        ChurnYoung(heap, f, young);
        GC_Collect(-1);
    }
    Pauses pauses;
    int64_t passes = GC_FrameNumber();
    int frame = warmup;
    int64_t bytesStart = HeapBytes();
    int32_t liveStart = GC_SlotTable().liveCount;
    GC_SetCallProfiling(true);
    for (auto _ : state) {
        ChurnYoung(heap, frame++, young);
        TimeCollect(state, pauses);
    }
    GC_SetCallProfiling(false);
    ReportPauses(state, pauses);
    pauses.longest.Print(("BM_FramePause/" + std::to_string(young)).c_str());
    pauses.longestWall.Print(("BM_FramePause/" + std::to_string(young)).c_str());
    state.counters["budget_us"] = static_cast<double>(GC_GetTargetFrameTime());
    state.counters["passes_completed"] = static_cast<double>(GC_FrameNumber() - passes);
    state.counters["live_start"] = liveStart;
    state.counters["live_end"] = GC_SlotTable().liveCount;
    state.counters["slots_end"] = GC_SlotTable().capacity;
    state.counters["heap_MB_start"] = static_cast<double>(bytesStart) / 1e6;
    state.counters["heap_MB_end"] = static_cast<double>(HeapBytes()) / 1e6;
    DropHeap();
}
BENCHMARK(BM_FramePause)->Arg(100)->Arg(10)->Arg(1)->Iterations(500)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The same heap, but the 100,000 objects made each frame are temporaries: chains of 1,000 linked
// objects that no old object ever refers to, so the young generation's passes can free them.
void BM_FramePause_Temporaries(benchmark::State& state) {
    GC_SetMultithreadRequested(true);
    GC_StartThread();
    GC_SetTargetFrameTime(100);
    BuildHeap();
    GC_CollectAll();
    auto churn = [](int frame) {
        for (int b = 0; b < 100; ++b) {
            QPObjectBase* previous = nullptr;
            for (int j = 0; j < kPerBucket; ++j) previous = NewEntry(frame + j, previous);
        }
    };
    Pauses pauses;
    int frame = 0;
    for (int f = 0; f < 50; ++f) {
        churn(frame++);
        GC_Collect(-1);
    }
    int64_t passes = GC_FrameNumber();
    int32_t liveStart = GC_SlotTable().liveCount;
    GC_SetCallProfiling(true);
    for (auto _ : state) {
        churn(frame++);
        TimeCollect(state, pauses);
    }
    GC_SetCallProfiling(false);
    ReportPauses(state, pauses);
    pauses.longest.Print("BM_FramePause_Temporaries");
    state.counters["passes_completed"] = static_cast<double>(GC_FrameNumber() - passes);
    state.counters["live_start"] = liveStart;
    state.counters["live_end"] = GC_SlotTable().liveCount;
    DropHeap();
}
BENCHMARK(BM_FramePause_Temporaries)->Iterations(300)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Memory over many frames: live objects and heap bytes sampled every 250 frames once the first 250
// have settled.
void BM_SteadyMemory(benchmark::State& state) {
    const int frames = static_cast<int>(state.range(0));
    GC_SetMultithreadRequested(true);
    GC_StartThread();
    Heap heap = BuildHeap();
    GC_CollectAll();
    int32_t liveMin = INT32_MAX;
    int32_t liveMax = 0;
    int64_t bytesMin = INT64_MAX;
    int64_t bytesMax = 0;
    int64_t bytesFirst = 0;
    int64_t bytesLast = 0;
    for (auto _ : state) {
        for (int f = 0; f < frames; ++f) {
            ChurnYoung(heap, f, 100);
            GC_Collect(-1);
            if (f % 250 == 249) {
                int32_t live = GC_SlotTable().liveCount;
                int64_t bytes = HeapBytes();
                if (f >= 499) {
                    liveMin = std::min(liveMin, live);
                    liveMax = std::max(liveMax, live);
                    bytesMin = std::min(bytesMin, bytes);
                    bytesMax = std::max(bytesMax, bytes);
                    if (bytesFirst == 0) bytesFirst = bytes;
                    bytesLast = bytes;
                }
            }
        }
    }
    state.counters["frames"] = frames;
    state.counters["live_min"] = liveMin;
    state.counters["live_max"] = liveMax;
    state.counters["heap_MB_min"] = static_cast<double>(bytesMin) / 1e6;
    state.counters["heap_MB_max"] = static_cast<double>(bytesMax) / 1e6;
    state.counters["heap_MB_first"] = static_cast<double>(bytesFirst) / 1e6;
    state.counters["heap_MB_last"] = static_cast<double>(bytesLast) / 1e6;
    DropHeap();
}
BENCHMARK(BM_SteadyMemory)->Arg(1500)->Iterations(1)->Unit(benchmark::kSecond);

// With QP_PERF_CONTROL and QP_PERF_ACK naming the control and acknowledgement fifos of a
// `perf record --control fifo:CONTROL,ACK -D -1`, the profiler counts the timed collections only
// (the heap's building is not sampled).
void PerfControl(const char* command) {
    static const int control = [] {
        const char* path = std::getenv("QP_PERF_CONTROL");
        return path != nullptr ? open(path, O_WRONLY) : -1;
    }();
    static const int ack = [] {
        const char* path = std::getenv("QP_PERF_ACK");
        return path != nullptr && control >= 0 ? open(path, O_RDONLY) : -1;
    }();
    if (control < 0) return;
    [[maybe_unused]] ssize_t n = write(control, command, std::strlen(command));
    char reply[8];
    if (ack >= 0) n = read(ack, reply, sizeof reply);
}

// The main thread's CPU time of full collections, by step: where a collection's time goes.
struct FullCollectSteps {
    double mark = 0;     // marking, and the end of marking
    double sweep = 0;    // the sweep and its hand-off to the free thread
    double promote = 0;  // compaction and promotion
    double whole = 0;    // the whole call, with what the steps leave out (the final drain)
    double system = 0;   // of `whole`, the kernel's share (page faults, pages given back)
    double faults = 0;   // minor page faults taken by the main thread
    double first = 0;    // the first call alone (the collector's lists grow to the heap's size in it)
    int calls = 0;

    static rusage ThreadUsage() {
        rusage u{};
        getrusage(RUSAGE_THREAD, &u);
        return u;
    }
    static double Micros(const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_usec);
    }

    // One GC_CollectAll with the collector's call profile on (out of line, so that a profiler can
    // count the timed collections apart from the heap's building).
    [[gnu::noinline]] void Collect() {
        GC_SetCallProfiling(true);
        // QP_PERF_CALLS=first or later: only the first call, or only the calls after it.
        static const char* which = std::getenv("QP_PERF_CALLS");
        const bool profiled = which == nullptr || (std::strcmp(which, "first") == 0) == (calls == 0);
        if (profiled) PerfControl("enable\n");
        const rusage u0 = ThreadUsage();
        const double c0 = ThreadCpuMicros();
        GC_CollectAll();
        const double took = ThreadCpuMicros() - c0;
        whole += took;
        if (calls == 0) first = took;
        const rusage u1 = ThreadUsage();
        if (profiled) PerfControl("disable\n");
        system += Micros(u1.ru_stime) - Micros(u0.ru_stime);
        faults += static_cast<double>(u1.ru_minflt - u0.ru_minflt);
        GC_SetCallProfiling(false);
        const GCCallProfile& p = GC_LastCallProfile();
        mark += p.cpuMicros[GC_STEP_BEGIN] + p.cpuMicros[GC_STEP_MARK] + p.cpuMicros[GC_STEP_END_MARK];
        sweep += p.cpuMicros[GC_STEP_SWEEP] + p.cpuMicros[GC_STEP_HAND_OFF];
        promote += p.cpuMicros[GC_STEP_PROMOTE];
        ++calls;
    }
    // Mean milliseconds a collection.
    void Report(benchmark::State& state) const {
        if (calls == 0) return;
        state.counters["mark_ms"] = mark / calls / 1e3;
        state.counters["sweep_ms"] = sweep / calls / 1e3;
        state.counters["promote_ms"] = promote / calls / 1e3;
        state.counters["cpu_ms"] = whole / calls / 1e3;
        state.counters["first_ms"] = first / 1e3;
        state.counters["sys_ms"] = system / calls / 1e3;
        state.counters["minflt"] = faults / calls;
    }
};

// A full collection of the live million-object heap: marking throughput (nothing to free).
void BM_FullCollect_AllLive(benchmark::State& state) {
    GC_SetMultithreadRequested(true);
    GC_StartThread();
    Heap heap = BuildHeap();
    GC_CollectAll();
    int64_t touched = 0;
    FullCollectSteps steps;
    for (auto _ : state) {
        steps.Collect();
        state.PauseTiming();
        touched += GC_GetStats().objectsTouched;
        state.ResumeTiming();
    }
    state.counters["objects_marked_per_s"] = benchmark::Counter(static_cast<double>(touched), benchmark::Counter::kIsRate);
    state.counters["live"] = GC_SlotTable().liveCount;
    steps.Report(state);
    DropHeap();
}
BENCHMARK(BM_FullCollect_AllLive)->Iterations(5)->Unit(benchmark::kMillisecond);

// A full collection that frees the whole million-object heap: sweep and free throughput.
void BM_FullCollect_AllDead(benchmark::State& state) {
    const bool threaded = state.range(0) != 0;
    GC_SetMultithreadRequested(threaded);
    if (threaded) GC_StartThread();
    GC_CollectAll();  // lets the switch take its value
    int64_t freed = 0;
    FullCollectSteps steps;
    for (auto _ : state) {
        state.PauseTiming();
        BuildHeap();
        GC_CollectAll();
        Global_SetObject(nullptr);
        ObjectContainer_ResetGlobal();
        int32_t live = GC_SlotTable().liveCount;
        state.ResumeTiming();
        steps.Collect();
        freed += live - GC_SlotTable().liveCount;
    }
    state.counters["objects_freed_per_s"] = benchmark::Counter(static_cast<double>(freed), benchmark::Counter::kIsRate);
    steps.Report(state);
    GC_SetMultithreadRequested(true);
}
BENCHMARK(BM_FullCollect_AllDead)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

#ifdef QP_HAVE_LUA54

// The same graph in Lua: _G.buckets = { bucket_1 .. bucket_1000 }, each bucket a sequence of 1,000
// entries, an entry {x=, y=, next=} or {a, b, c, neighbour}.
void LuaBuildHeap(lua_State* L) {
    lua_createtable(L, kBuckets, 0);
    for (int b = 0; b < kBuckets; ++b) {
        lua_createtable(L, kPerBucket, 0);
        for (int j = 0; j < kPerBucket; ++j) {
            int i = b * kPerBucket + j;
            if (i % 4 == 3) {
                lua_createtable(L, 4, 0);
                lua_pushnumber(L, i);
                lua_rawseti(L, -2, 1);
                lua_pushnumber(L, i * 0.5);
                lua_rawseti(L, -2, 2);
                lua_pushnumber(L, 1.0);
                lua_rawseti(L, -2, 3);
                if (j > 0) {
                    lua_rawgeti(L, -2, j);
                    lua_rawseti(L, -2, 4);
                }
            } else {
                lua_createtable(L, 0, 3);
                lua_pushnumber(L, i);
                lua_setfield(L, -2, "x");
                lua_pushnumber(L, i * 0.5);
                lua_setfield(L, -2, "y");
                if (j > 0) {
                    lua_rawgeti(L, -2, j);
                    lua_setfield(L, -2, "next");
                }
            }
            lua_rawseti(L, -2, j + 1);
        }
        lua_rawseti(L, -2, b + 1);
    }
    lua_setglobal(L, "buckets");
}

void BM_Lua_FullCollect_AllLive(benchmark::State& state) {
    lua_State* L = luaL_newstate();
    LuaBuildHeap(L);
    lua_gc(L, LUA_GCCOLLECT);
    for (auto _ : state) lua_gc(L, LUA_GCCOLLECT);
    state.counters["heap_MB"] = (lua_gc(L, LUA_GCCOUNT) / 1024.0);
    lua_close(L);
}
BENCHMARK(BM_Lua_FullCollect_AllLive)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_Lua_FullCollect_AllDead(benchmark::State& state) {
    lua_State* L = luaL_newstate();
    int64_t freed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        LuaBuildHeap(L);
        lua_gc(L, LUA_GCCOLLECT);
        lua_pushnil(L);
        lua_setglobal(L, "buckets");
        state.ResumeTiming();
        lua_gc(L, LUA_GCCOLLECT);
        freed += kBuckets * (kPerBucket + 1) + 1;
    }
    state.counters["objects_freed_per_s"] = benchmark::Counter(static_cast<double>(freed), benchmark::Counter::kIsRate);
    lua_close(L);
}
BENCHMARK(BM_Lua_FullCollect_AllDead)->Iterations(3)->Unit(benchmark::kMillisecond);

// Lua with the same churn per frame and its incremental collector stepping once per frame.
void BM_Lua_FramePause(benchmark::State& state) {
    const int young = static_cast<int>(state.range(0));
    lua_State* L = luaL_newstate();
    LuaBuildHeap(L);
    lua_gc(L, LUA_GCCOLLECT);
    lua_gc(L, LUA_GCSTOP);  // collection only in the measured steps
    auto churn = [L, young](int frame) {
        lua_getglobal(L, "buckets");
        for (int b = 0; b < young; ++b) {
            lua_rawgeti(L, -1, b + 1);
            for (int j = 0; j < kPerBucket; ++j) {
                int i = frame * 7 + b + j;
                if (i % 4 == 3) {
                    lua_createtable(L, 4, 0);
                    lua_pushnumber(L, i);
                    lua_rawseti(L, -2, 1);
                } else {
                    lua_createtable(L, 0, 3);
                    lua_pushnumber(L, i);
                    lua_setfield(L, -2, "x");
                }
                lua_rawseti(L, -2, j + 1);
            }
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    };
    Pauses pauses;
    int frame = 0;
    for (int f = 0; f < 50; ++f) {
        churn(frame++);
        lua_gc(L, LUA_GCSTEP, 0);
    }
    for (auto _ : state) {
        churn(frame++);
        TimePause(state, pauses, [L] { lua_gc(L, LUA_GCSTEP, 0); });
    }
    ReportPauses(state, pauses);
    state.counters["heap_MB_end"] = (lua_gc(L, LUA_GCCOUNT) / 1024.0);
    lua_close(L);
}
BENCHMARK(BM_Lua_FramePause)->Arg(100)->Arg(10)->Arg(1)->Iterations(500)->UseManualTime()->Unit(benchmark::kMicrosecond);

#endif

}  // namespace

int main(int argc, char** argv) {
    MemoryManager_Init();  // as the runner does first thing: small blocks come from the pools
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    GC_StopThread();
    benchmark::Shutdown();
    return 0;
}

// A rollback frame's state work on a room of 200 managed instances with 10 variables each (eight
// reals, a text and a struct shared by all): the save of the whole state, its load back into the
// room, its checksum, and the three together as a session does each frame; against a memcpy of the
// same number of bytes in the same run.
#include "rollback/rollback_state.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core/runtime/gc.h"
#include "core/runtime/instance.h"
#include "core/runtime/object_base.h"
#include "core/runtime/script_string.h"
#include "core/runtime/variable_names.h"
#include "managed_room.h"
#include "objects/collision_tree.h"
#include "objects/object_def.h"
#include "rooms/room.h"

namespace {

class StateRoom {
public:
    StateRoom() : m_managed(false) { Rollback_SaveState(state, list); }
    std::vector<uint8_t> state;
    std::vector<int32_t> list;

private:
    bench_rollback::ManagedInstances m_managed;
};

void BM_Save(benchmark::State& st) {
    StateRoom room;
    std::vector<uint8_t> state;
    std::vector<int32_t> list;
    for (auto _ : st) {
        Rollback_SaveState(state, list);
        benchmark::DoNotOptimize(state.data());
    }
    st.counters["bytes"] = double(room.state.size());
}
BENCHMARK(BM_Save)->Unit(benchmark::kMicrosecond);

void BM_Load(benchmark::State& st) {
    StateRoom room;
    for (auto _ : st)
        benchmark::DoNotOptimize(Rollback_LoadState(room.state.data(), room.state.size(), room.list));
}
BENCHMARK(BM_Load)->Unit(benchmark::kMicrosecond);

void BM_Checksum(benchmark::State& st) {
    StateRoom room;
    for (auto _ : st) benchmark::DoNotOptimize(Rollback_StateChecksum(room.state.data(), room.state.size()));
}
BENCHMARK(BM_Checksum)->Unit(benchmark::kMicrosecond);

// One frame of a session: save, checksum, and a load (a rollback).
void BM_Frame(benchmark::State& st) {
    StateRoom room;
    std::vector<uint8_t> state;
    std::vector<int32_t> list;
    for (auto _ : st) {
        Rollback_SaveState(state, list);
        benchmark::DoNotOptimize(Rollback_StateChecksum(state.data(), state.size()));
        Rollback_LoadState(state.data(), state.size(), list);
    }
}
BENCHMARK(BM_Frame)->Unit(benchmark::kMicrosecond);

void BM_MemcpySameBytes(benchmark::State& st) {
    StateRoom room;
    std::vector<uint8_t> copy(room.state.size());
    for (auto _ : st) {
        std::memcpy(copy.data(), room.state.data(), room.state.size());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

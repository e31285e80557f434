// A rollback frame's state work on a room of 200 managed instances with 10 variables each (eight
// reals, a text and a struct shared by all): the save of the whole state, its load back into the
// room, its checksum, and the three together as a session does each frame; against a memcpy of the
// same number of bytes in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core/gc.h"
#include "core/instance.h"
#include "core/object_base.h"
#include "core/script_string.h"
#include "core/variable_names.h"
#include "objects/collision_tree.h"
#include "objects/object_def.h"
#include "rollback/rollback_state.h"
#include "rooms/room.h"

namespace {

constexpr int32_t kInstances = 200;
constexpr int32_t kVariables = 10;

class StateRoom {
public:
    StateRoom() {
        static bool defined = false;
        if (!defined) {
            defined = true;
            Object_Init();
            Object_Add();
            Object_LinkAll();
            GC_Enable(false);
        }
        m_room = new CRoom();
        Room_SetCurrent(m_room);
        RValue shared;
        RValue_FromNewStruct(shared);
        RValue_FromReal(*QPObjectBase::SlotById(shared.object, Variable_SlotIdForName("ticks")), 3);
        for (int32_t i = 0; i < kInstances; ++i) {
            CInstance* instance = m_room->AddInstance(float(i * 8), float(i % 40), 0);
            instance->flags |= INSTANCE_FLAG_MANAGED;
            for (int32_t v = 0; v < kVariables - 2; ++v) {
                const std::string name = "v" + std::to_string(v);
                RValue_FromReal(*QPObjectBase::SlotById(instance, Variable_SlotIdForName(name.c_str())), i * v);
            }
            RValue_FromText(*QPObjectBase::SlotById(instance, Variable_SlotIdForName("name")), "mover");
            RValue_Assign(*QPObjectBase::SlotById(instance, Variable_SlotIdForName("bag")), shared);
            m_instances.push_back(instance);
        }
        Rollback_SaveState(state, list);
    }
    ~StateRoom() {
        CollisionTree_Free();
        m_room->RemoveAllActive();
        Room_SetCurrent(nullptr);
        delete m_room;
        for (CInstance* instance : m_instances) QPObjectBase::FreeNow(instance, false);
        Object_ClearAllInstanceLists();
    }

    std::vector<uint8_t> state;
    std::vector<int32_t> list;

private:
    CRoom* m_room = nullptr;
    std::vector<CInstance*> m_instances;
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
    for (auto _ : st) benchmark::DoNotOptimize(Rollback_LoadState(room.state.data(), room.state.size(), room.list));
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

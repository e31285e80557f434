// A sync-test frame of a rollback game on a room of 200 managed instances with 10 variables each
// (eight reals, a text and a struct shared by all): the local input submitted, the Update stage, the
// frame's state saved, the previous state loaded, the frame simulated again and both checksums
// compared (Rollback_AdvanceFrame over a SyncTestBackend); against the same room's Update stage
// without rollback, in the same run.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/gc.h"
#include "core/instance.h"
#include "core/object_base.h"
#include "core/script_string.h"
#include "core/variable_names.h"
#include "objects/collision_tree.h"
#include "objects/object_def.h"
#include "objects/run_frame.h"
#include "rollback/rollback_game.h"
#include "rollback/rollback_input.h"
#include "rollback/rollback_listener.h"
#include "rooms/room.h"

namespace {

constexpr int32_t kInstances = 200;
constexpr int32_t kVariables = 10;

class ManagedRoom {
public:
    ManagedRoom() {
        static bool defined = false;
        if (!defined) {
            defined = true;
            Object_Init();
            Object_Add();
            Object_LinkAll();
            GC_Enable(false);
            Console_EnableDebugConsole(false);
        }
        m_room = new CRoom();
        Room_SetCurrent(m_room);
        RValue shared;
        RValue_FromNewStruct(shared);
        RValue_FromReal(*QPObjectBase::SlotById(shared.object, Variable_SlotIdForName("ticks")), 3);
        for (int32_t i = 0; i < kInstances; ++i) {
            CInstance* instance = m_room->AddInstance(float(i * 8), float(i % 40), 0);
            instance->flags |= INSTANCE_FLAG_MANAGED;
            instance->hspeed = 1;  // the Update stage moves every instance
            for (int32_t v = 0; v < kVariables - 2; ++v) {
                const std::string name = "v" + std::to_string(v);
                RValue_FromReal(*QPObjectBase::SlotById(instance, Variable_SlotIdForName(name.c_str())), i * v);
            }
            RValue_FromText(*QPObjectBase::SlotById(instance, Variable_SlotIdForName("name")), "mover");
            RValue_Assign(*QPObjectBase::SlotById(instance, Variable_SlotIdForName("bag")), shared);
            m_instances.push_back(instance);
        }
    }
    ~ManagedRoom() {
        Rollback_InitGlobalState();
        CollisionTree_Free();
        m_room->RemoveAllActive();
        Room_SetCurrent(nullptr);
        delete m_room;
        for (CInstance* instance : m_instances) QPObjectBase::FreeNow(instance, false);
        Object_ClearAllInstanceLists();
    }

    // A running two-player sync test over the room, as rollback_create_game(2) makes it.
    void StartSyncTest() {
        RollbackState& state = Rollback_State();
        state.sessionKind = ROLLBACK_KIND_SYNC_TEST;
        state.numPlayers = 2;
        state.localPlayerId = 0;
        RollbackInput_MakeDefault();
        Rollback_Session() = std::make_unique<RollbackSession>();
        Rollback_Session()->StartSyncTest(Rollback_GetListener(), "corvane", 2, RollbackInput_GetInputBytes(), false,
                                          false);
        Run_SetRollbackActive(true);
        Rollback_Session()->Poll();
    }

private:
    CRoom* m_room = nullptr;
    std::vector<CInstance*> m_instances;
};

void BM_SyncTestFrame(benchmark::State& st) {
    ManagedRoom room;
    room.StartSyncTest();
    RollbackSession& session = *Rollback_Session();
    const int32_t bytes = RollbackInput_GetInputBytes();
    for (auto _ : st) {
        session.SubmitLocalInput(0, RollbackInput_SampleLocal(), bytes);
        benchmark::DoNotOptimize(Rollback_AdvanceFrame());
    }
}
BENCHMARK(BM_SyncTestFrame)->Unit(benchmark::kMicrosecond);

void BM_FrameWithoutRollback(benchmark::State& st) {
    ManagedRoom room;
    for (auto _ : st) Run_UpdateThunk();
}
BENCHMARK(BM_FrameWithoutRollback)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

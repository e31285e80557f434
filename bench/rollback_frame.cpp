// A sync-test frame of a rollback game on a room of 200 managed instances with 10 variables each
// (eight reals, a text and a struct shared by all): the local input submitted, the Update stage, the
// frame's state saved, the previous state loaded, the frame simulated again and both checksums
// compared (Rollback_AdvanceFrame over a SyncTestBackend); against the same room's Update stage
// without rollback, in the same run.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "core/base/console.h"
#include "core/runtime/gc.h"
#include "core/runtime/instance.h"
#include "core/runtime/object_base.h"
#include "core/runtime/script_string.h"
#include "core/runtime/variable_names.h"
#include "managed_room.h"
#include "objects/collision_tree.h"
#include "objects/object_def.h"
#include "objects/run_frame.h"
#include "rollback/rollback_game.h"
#include "rollback/rollback_input.h"
#include "rollback/rollback_listener.h"
#include "rooms/room.h"

namespace {

// The two-player sync test over 200 moving managed instances.
class ManagedRoom {
public:
    ManagedRoom() : m_managed(true) { Console_EnableDebugConsole(false); }
    ~ManagedRoom() { Rollback_InitGlobalState(); }

    // A running two-player sync test over the room, as rollback_create_game(2) makes it.
    void StartSyncTest() {
        RollbackState& state = Rollback_State();
        state.sessionKind = ROLLBACK_KIND_SYNC_TEST;
        state.numPlayers = 2;
        state.localPlayerId = 0;
        RollbackInput_MakeDefault();
        Rollback_Session() = std::make_unique<RollbackSession>();
        Rollback_Session()->StartSyncTest(Rollback_GetListener(), "corvane", 2, RollbackInput_GetInputBytes(),
                                          false, false);
        Run_SetRollbackActive(true);
        Rollback_Session()->Poll();
    }

private:
    bench_rollback::ManagedInstances m_managed;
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

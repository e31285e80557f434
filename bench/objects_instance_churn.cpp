// Instances created and destroyed a frame: 10,000 instances of one object (a child of another, so each
// instance sits in three of the objects' lists) added to a room, marked destroyed and taken out by the
// room's pass over its dead instances, oldest first, as a frame's destroy pass does. Beside it, the
// same frame with 1,000 instances: a linear unlink shows as a hundred-fold cost for ten times the
// instances.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "core/runtime/gc.h"
#include "core/runtime/instance.h"
#include "core/runtime/instance_world.h"
#include "core/runtime/object_base.h"
#include "objects/collision_tree.h"
#include "objects/instance_world_services.h"
#include "objects/object_def.h"
#include "rooms/room.h"

namespace {

void DefineObjects() {
    static bool defined = false;
    if (defined) return;
    defined = true;
    // The instance record reaches its object's lists through the hooks the runner installs.
    Instance_SetWorld(Objects_InstanceWorld());
    Object_Init();
    const int32_t parent = Object_Add();
    const int32_t child = Object_Add();
    Object_Lookup(child)->parentIndex = parent;
    Object_LinkAll();
    GC_Enable(false);
}

void BM_CreateAndDestroy(benchmark::State& state) {
    DefineObjects();
    const int32_t count = int32_t(state.range(0));
    auto* room = new CRoom();
    Room_SetCurrent(room);
    CollisionTree_Rebuild(true);
    std::vector<CInstance*> made;
    made.reserve(size_t(count));
    for (auto _ : state) {
        for (int32_t i = 0; i < count; ++i) made.push_back(room->AddInstance(float(i % 640), float(i / 640), 1));
        for (CInstance* instance : made) {
            instance->flags |= INSTANCE_FLAG_DESTROYED;
            ++Room_DeadCount();
        }
        room->RemoveDeadInstances(false);
        if (Object_Lookup(0)->instancesWithDescendants.count != 0) state.SkipWithError("an instance stayed listed");
        for (CInstance* instance : made) QPObjectBase::FreeNow(instance, false);
        made.clear();
    }
    state.counters["instances"] = double(count);
    CollisionTree_Free();
    Room_SetCurrent(nullptr);
    delete room;
}
BENCHMARK(BM_CreateAndDestroy)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Object_FreeAll();
    return 0;
}

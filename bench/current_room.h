// What the benchmarks of rooms and instances share: a room made current for the life of the value,
// and a main that frees the object table (and the sprites) after the run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "core/runtime/instance.h"
#include "core/runtime/object_base.h"
#include "objects/collision_tree.h"
#include "objects/object_def.h"
#include "rooms/room.h"
#include "sprites/sprite.h"

namespace bench_support {

// The current room while it lives; the instances made by Add are freed with it, the collision tree
// and the objects' instance lists emptied. The objects are the benchmark's to define.
class CurrentRoom {
public:
    CurrentRoom() {
        m_room = new CRoom();
        Room_SetCurrent(m_room);
    }
    ~CurrentRoom() {
        CollisionTree_Free();
        m_room->RemoveAllActive();
        Room_SetCurrent(nullptr);
        delete m_room;
        for (CInstance* instance : m_instances) QPObjectBase::FreeNow(instance, false);
        Object_ClearAllInstanceLists();
    }
    CurrentRoom(const CurrentRoom&) = delete;
    CurrentRoom& operator=(const CurrentRoom&) = delete;

    CInstance* Add(float x, float y, int32_t object) {
        m_instances.push_back(m_room->AddInstance(x, y, object));
        return m_instances.back();
    }
    CRoom* room() const { return m_room; }
    const std::vector<CInstance*>& instances() const { return m_instances; }

private:
    CRoom* m_room = nullptr;
    std::vector<CInstance*> m_instances;
};

// The benchmarks' main: runs them, then frees the objects and sprites they defined.
inline int RunAndFree(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Object_FreeAll();
    Sprite_FreeAll();
    return 0;
}

}  // namespace bench_support

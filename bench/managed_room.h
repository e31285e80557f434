// A current room of 200 managed instances, each with ten variables (eight numbers, a text and a
// struct shared by all), as the rollback benchmarks save, compare and step them. The object table
// is set up once per process; the room and its instances go with the value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/runtime/gc.h"
#include "core/runtime/instance.h"
#include "core/runtime/object_base.h"
#include "core/runtime/script_string.h"
#include "core/runtime/variable_names.h"
#include "objects/collision_tree.h"
#include "objects/object_def.h"
#include "rooms/room.h"

namespace bench_rollback {

constexpr int32_t kInstances = 200;
constexpr int32_t kVariables = 10;

class ManagedInstances {
public:
    // With `moving`, every instance has a horizontal speed of 1, so the Update stage moves it.
    explicit ManagedInstances(bool moving) {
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
            if (moving) instance->hspeed = 1;
            for (int32_t v = 0; v < kVariables - 2; ++v) {
                const std::string name = "v" + std::to_string(v);
                RValue_FromReal(*QPObjectBase::SlotById(instance, Variable_SlotIdForName(name.c_str())),
                                i * v);
            }
            RValue_FromText(*QPObjectBase::SlotById(instance, Variable_SlotIdForName("name")), "mover");
            RValue_Assign(*QPObjectBase::SlotById(instance, Variable_SlotIdForName("bag")), shared);
            m_instances.push_back(instance);
        }
    }
    ~ManagedInstances() {
        CollisionTree_Free();
        m_room->RemoveAllActive();
        Room_SetCurrent(nullptr);
        delete m_room;
        for (CInstance* instance : m_instances) QPObjectBase::FreeNow(instance, false);
        Object_ClearAllInstanceLists();
    }
    ManagedInstances(const ManagedInstances&) = delete;
    ManagedInstances& operator=(const ManagedInstances&) = delete;

    CRoom* room() const { return m_room; }
    const std::vector<CInstance*>& instances() const { return m_instances; }

private:
    CRoom* m_room = nullptr;
    std::vector<CInstance*> m_instances;
};

}  // namespace bench_rollback

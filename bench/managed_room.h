// A current room of 200 managed instances, each with ten variables (eight numbers, a text and a
// struct shared by all), as the rollback benchmarks save, compare and step them. The object table
// is set up once per process; the room and its instances go with the value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/runtime/gc.h"
#include "core/runtime/script_string.h"
#include "core/runtime/variable_names.h"
#include "current_room.h"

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
        RValue shared;
        RValue_FromNewStruct(shared);
        RValue_FromReal(*QPObjectBase::SlotById(shared.object, Variable_SlotIdForName("ticks")), 3);
        for (int32_t i = 0; i < kInstances; ++i) {
            CInstance* instance = m_room.Add(float(i * 8), float(i % 40), 0);
            instance->flags |= INSTANCE_FLAG_MANAGED;
            if (moving) instance->hspeed = 1;
            for (int32_t v = 0; v < kVariables - 2; ++v) {
                const std::string name = "v" + std::to_string(v);
                RValue_FromReal(*QPObjectBase::SlotById(instance, Variable_SlotIdForName(name.c_str())),
                                i * v);
            }
            RValue_FromText(*QPObjectBase::SlotById(instance, Variable_SlotIdForName("name")), "mover");
            RValue_Assign(*QPObjectBase::SlotById(instance, Variable_SlotIdForName("bag")), shared);
        }
    }

    CRoom* room() const { return m_room.room(); }
    const std::vector<CInstance*>& instances() const { return m_room.instances(); }

private:
    bench_support::CurrentRoom m_room;
};

}  // namespace bench_rollback

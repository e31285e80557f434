// Saved rollback states for the seed corpora: detached instances of two objects with reals, texts,
// a 64-bit integer, an array holding itself, a struct two variables share, a reference to the
// instance itself and an animation curve, written as the state stream writes them.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "core/runtime/instance.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_string.h"
#include "objects/instance_world_services.h"
#include "objects/object_def.h"
#include "objects/room_world_services.h"
#include "rollback/rollback_state.h"
#include "rooms/layers.h"
#include "sequences/anim_curves.h"

inline void SeedWrite(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline void SeedSetUp() {
    Object_Init();
    Instance_SetWorld(Objects_InstanceWorld());
    Room_SetWorld(Objects_RoomWorld());
    Layer_InitPools();
}

// Two instances; shift moves the first one, so two seeds differ in a field.
inline std::vector<CInstance*> SeedInstances(float shift) {
    std::vector<CInstance*> made{new CInstance(1 + shift, 2, 100001, 0, false), new CInstance(3, 4, 100002, 1, false)};
    CInstance* a = made[0];
    RValue_FromReal(*QPObjectBase::SlotById(a, 100001), 2.5);
    RValue_FromText(*QPObjectBase::SlotById(a, 100002), "seed");
    RValue_FromInt64(*QPObjectBase::SlotById(a, 100003), int64_t(1) << 40);
    RValue list;
    list.array = Array_New();
    list.flags = 0;
    list.kind = VALUE_ARRAY;
    list.array->SetLength(2);
    RValue_Assign(*list.array->ElementAt(0), list);
    RValue_Assign(*QPObjectBase::SlotById(a, 100004), list);
    RValue_Release(list);
    RValue shared;
    RValue_FromNewStruct(shared);
    RValue_FromReal(*QPObjectBase::SlotById(shared.object, 100005), shift);
    RValue self;
    self.object = a;
    self.flags = 0;
    self.kind = VALUE_OBJECT;
    RValue_Assign(*QPObjectBase::SlotById(shared.object, 100006), self);
    RValue_Assign(*QPObjectBase::SlotById(a, 100007), shared);
    RValue_Assign(*QPObjectBase::SlotById(made[1], 100007), shared);
    CAnimCurve* curve = AnimCurveManager::CreateCurve();
    curve->name = std::string("curve");
    auto* channel = new CAnimCurveChannel();
    channel->name = std::string("x");
    channel->points.push_back(new CCurvePoint());
    curve->channels.push_back(channel);
    RValue curveValue;
    curveValue.object = curve;
    curveValue.flags = 0;
    curveValue.kind = VALUE_OBJECT;
    RValue_Assign(*QPObjectBase::SlotById(made[1], 100008), curveValue);
    RValue_FromRef(*QPObjectBase::SlotById(made[1], 100009), 100001);
    return made;
}

// s32 count and the records.
inline std::vector<uint8_t> SeedRecords(const std::vector<CInstance*>& instances) {
    RollbackWriter out;
    RollbackSerializer serializer;
    out.S32(int32_t(instances.size()));
    for (CInstance* instance : instances) serializer.WriteInstance(out, instance);
    return out.Data();
}

// A whole state: frame, room, the records, no inputs and a random state.
inline std::vector<uint8_t> SeedState(const std::vector<CInstance*>& instances, uint64_t frame) {
    RollbackWriter out;
    out.U64(frame);
    out.S32(0);
    const std::vector<uint8_t> records = SeedRecords(instances);
    out.Bytes(records.data(), records.size());
    for (int i = 0; i < 18; ++i) out.U32(uint32_t(i * 2654435761u));
    return out.Data();
}

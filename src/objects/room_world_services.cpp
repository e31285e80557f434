/*
 * Adapts the objects layer to the plain function pointers of a RoomWorld, which the last function
 * fills and returns by value. Where a signature already fits, the entry points straight at the
 * object, room or collision code; otherwise a small local function supplies fixed arguments, turns
 * a missing object into an empty answer or joins two calls.
 */
#include "objects/room_world_services.h"

#include "core/runtime/instance.h"
#include "objects/collision_tree.h"
#include "objects/event_dispatch.h"
#include "objects/instance_lifecycle.h"
#include "objects/object_def.h"
#include "objects/room_transitions.h"
#include "objects/run_frame.h"

namespace {

bool HasEvent(const CInstance* instance, int32_t type, int32_t subtype) {
    // An instance with no object answers false for any event.
    return instance->object != nullptr && instance->object->HasEvent(type, subtype);
}

void PerformEvent(CInstance* instance, int32_t type, int32_t subtype) {
    Instance_PerformEvent(instance, instance, type, subtype);
}

// An unknown object gives null and a count of 0; count is written on every path, so it must not be
// null.
CInstance* FirstOwnInstance(int32_t object, int32_t* count) {
    CObjectDef* def = Object_Lookup(object);
    InstanceListNode* node = def != nullptr ? def->ownInstances.first : nullptr;
    *count = def != nullptr ? def->ownInstances.count : 0;
    return node != nullptr ? node->instance : nullptr;
}

// The list is pushed at the front, so the oldest entry is its last.
CInstance* OldestInstance(int32_t object, bool (*accept)(const CInstance*)) {
    CObjectDef* def = Object_Lookup(object);
    if (def == nullptr) return nullptr;
    // Descendants' instances are tried too, unlike in FirstOwnInstance; null when accept refuses
    // them all.
    for (InstanceListNode* n = def->instancesWithDescendants.last; n != nullptr; n = n->previous) {
        if (accept(n->instance)) return n->instance;
    }
    return nullptr;
}

void DestroyInstance(int32_t id) { Instance_DestroyTargets(nullptr, nullptr, id, true, false); }

void FreeRunningRooms() {
    Room_FreeRunning();
    Run_ResetDrawCount();
}

}  // namespace

RoomWorld Objects_RoomWorld() {
    RoomWorld world;
    // Only addresses of free functions are stored, so copies of the table stay valid for the whole
    // run.
    world.hasEvent = &HasEvent;
    world.performEvent = &PerformEvent;
    world.objectsWithEvent = &ObjectLists_Get;
    world.firstOwnInstance = &FirstOwnInstance;
    world.oldestInstance = &OldestInstance;
    world.destroyInstance = &DestroyInstance;
    world.copyInstances = &Room_CopyInstances;
    world.freeRunningRooms = &FreeRunningRooms;
    world.rebuildCollisionTree = &CollisionTree_Rebuild;
    return world;
}

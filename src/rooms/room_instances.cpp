// The room's instance lists: entering and leaving a room, the deferred activation moves, the purge
// of destroyed instances, clearing a room and the room's small id lists.
#include <algorithm>

#include "core/gc.h"
#include "core/instance.h"
#include "core/script_error.h"
#include "objects/event_dispatch.h"
#include "objects/instance_id_map.h"
#include "objects/collision_tree.h"
#include "objects/instance_services.h"
#include "objects/object_def.h"
#include "objects/update_lists.h"
#include "physics/physics_services.h"
#include "rooms/layer_services.h"
#include "rooms/room.h"

namespace {

int32_t g_deadCount = 0;
int32_t g_removalPendingCount = 0;
int32_t g_managedGuard = 0;
std::string g_managedGuardReason = "No error";
int64_t g_rollbackFinalFrame = INT64_MAX;
int64_t g_rollbackCurrentFrame = 0;

constexpr int32_t kMassRemoval = 250;

void DropFromPendingLists(CInstance* instance) {
    InstanceList_Drop(LayerMoveList(), instance);
    InstanceList_Drop(ObjectChangeList(), instance);
    InstanceList_Drop(ActivationChangeList(), instance);
}

}  // namespace

int32_t& Room_DeadCount() { return g_deadCount; }
int32_t& Room_RemovalPendingCount() { return g_removalPendingCount; }
int32_t& ManagedGuard_Count() { return g_managedGuard; }
std::string& ManagedGuard_Reason() { return g_managedGuardReason; }
int64_t& Rollback_FinalFrame() { return g_rollbackFinalFrame; }
int64_t& Rollback_CurrentFrame() { return g_rollbackCurrentFrame; }

// ---------------------------------------------------------------- RoomInstanceList

void RoomInstanceList::Append(CInstance* instance) {
    instance->nextActive = nullptr;
    instance->previousActive = last;
    if (last != nullptr) {
        last->nextActive = instance;
    } else {
        first = instance;
    }
    last = instance;
    ++count;
}

bool RoomInstanceList::Contains(const CInstance* instance) const {
    for (const CInstance* at = first; at != nullptr; at = at->nextActive) {
        if (at == instance) return true;
    }
    return false;
}

void RoomInstanceList::Unlink(CInstance* instance) {
    // An instance that is in no list has no links and is not the head: nothing to do.
    if (instance->previousActive == nullptr && first != instance) return;
    if (instance->previousActive != nullptr) {
        instance->previousActive->nextActive = instance->nextActive;
    } else {
        first = instance->nextActive;
    }
    if (instance->nextActive != nullptr) {
        instance->nextActive->previousActive = instance->previousActive;
    } else {
        last = instance->previousActive;
    }
    instance->nextActive = instance->previousActive = nullptr;
    --count;
}

// ---------------------------------------------------------------- entering and leaving

CInstance* CRoom::AddInstance(float x, float y, int32_t object) {
    auto* instance = new CInstance(x, y, Room_NextInstanceId(), object, true);
    instance->CreatePhysicsBody(this);
    AdoptInstance(instance);
    return instance;
}

// The depth (and the layer) are set before the instance is placed, so that it lands on the managed
// layer of that depth (or on that layer) rather than on the one of its object's depth.
CInstance* CRoom::CreateInstanceAtDepth(float x, float y, int32_t depthIn, int32_t object) {
    return CreatePlaced(x, y, depthIn, object, nullptr);
}

CInstance* CRoom::CreateInstanceOnLayer(float x, float y, CRoomLayer* layer, int32_t object) {
    if (layer == nullptr) return nullptr;
    return CreatePlaced(x, y, layer->depth, object, layer);
}

CInstance* CRoom::CreatePlaced(float x, float y, int32_t depthIn, int32_t object, CRoomLayer* layer) {
    auto* instance = new CInstance(x, y, Room_NextInstanceId(), object, true);
    instance->depth = float(depthIn);
    if (layer != nullptr) instance->layer = layer->id;
    instance->CreatePhysicsBody(this);
    AdoptInstance(instance);
    if ((instance->flags & INSTANCE_FLAG_MANAGED) != 0 && g_managedGuard > 0) {
        Error_Raise("Unable to create managed object during draw or destroy event and before the rollback start "
                    "event. %s",
                    g_managedGuardReason.c_str());
    }
    return instance;
}

void CRoom::AdoptInstance(CInstance* instance) {
    GC_AddRoot(instance);
    active.Append(instance);
    InstanceIdMap().Insert(instance->id, instance);
    Layer_PlaceInstance(this, instance);
    Object_MarkForTree(instance);
    CollisionTree_AddInstance(instance);
}

void CRoom::UnlinkInstance(CInstance* instance) {
    // The in-deactivated-list flag says which list holds the instance: one deactivated during this
    // step is still in the active list until the deferred move.
    if ((instance->flags & INSTANCE_FLAG_IN_DEACTIVATED_LIST) != 0) {
        deactivated.Unlink(instance);
    } else {
        active.Unlink(instance);
    }
}

void CRoom::RemoveInstance(CInstance* instance, bool unroot) {
    RemoveInstanceFromLayer(instance);
    InstanceIdMap_Remove(instance);
    instance->DetachFromObject();
    if (unroot) GC_RemoveRoot(instance);
    UnlinkInstance(instance);
}

void CRoom::RemoveInstanceKeepObject(CInstance* instance) {
    CObjectDef* object = instance->object;
    RemoveInstance(instance, false);
    instance->object = object;
}

void CRoom::TakeOutInstance(CInstance* instance) {
    RemoveInstance(instance, true);
    DropFromPendingLists(instance);
}

void CRoom::RemoveAllActive() {
    while (active.first != nullptr) {
        CInstance* instance = active.first;
        instance->flags &= ~INSTANCE_FLAG_IN_DEACTIVATED_LIST;
        TakeOutInstance(instance);
    }
}

void CRoom::RemoveAllDeactivated() {
    while (deactivated.first != nullptr) {
        CInstance* instance = deactivated.first;
        instance->flags |= INSTANCE_FLAG_IN_DEACTIVATED_LIST;
        TakeOutInstance(instance);
    }
}

void CRoom::RemoveManagedInstances() {
    for (CInstance* instance = active.first; instance != nullptr;) {
        CInstance* next = instance->nextActive;
        if ((instance->flags & INSTANCE_FLAG_MANAGED) != 0) {
            instance->flags &= ~INSTANCE_FLAG_PERSISTENT;
            TakeOutInstance(instance);
        }
        instance = next;
    }
}

// ---------------------------------------------------------------- purge and deactivation

void CRoom::RemoveDeadInstances(bool includeNextFrame) {
    const int64_t limit = includeNextFrame ? g_rollbackCurrentFrame + 1 : g_rollbackFinalFrame;
    if (g_removalPendingCount > 0) {
        for (CInstance* instance = active.first; instance != nullptr;) {
            CInstance* next = instance->nextActive;
            if ((instance->flags & INSTANCE_FLAG_REMOVAL_PENDING) != 0 && instance->rollbackDestroyFrame < limit) {
                if ((instance->flags & INSTANCE_FLAG_DESTROY_EVENT_PENDING) != 0) {
                    Instance_DestroyNow(instance);
                } else {
                    Instance_PerformEvent(instance, instance, EVENT_CLEANUP, 0);
                    instance->flags |= INSTANCE_FLAG_DESTROYED;
                    ++g_deadCount;
                }
                --g_removalPendingCount;
            }
            instance = next;
        }
    }
    const bool mass = g_deadCount > kMassRemoval;
    if (mass) CollisionTree_Discard();
    auto purge = [&](RoomInstanceList& list, bool inDeactivatedList) {
        for (CInstance* instance = list.first; instance != nullptr && g_deadCount > 0;) {
            CInstance* next = instance->nextActive;
            if ((instance->flags & INSTANCE_FLAG_DESTROYED) != 0) {
                InstanceList_Drop(LayerMoveList(), instance);
                RemoveInstanceFromLayer(instance);
                InstanceIdMap_Remove(instance);
                instance->DetachFromObject();
                GC_RemoveRoot(instance);
                if (inDeactivatedList) {
                    deactivated.Unlink(instance);
                } else {
                    active.Unlink(instance);
                }
                --g_deadCount;
            }
            instance = next;
        }
    };
    if (g_deadCount > 0) {
        purge(active, false);
        if (g_deadCount > 0) purge(deactivated, true);
    }
    if (mass) CollisionTree_Rebuild(false);
    g_deadCount = 0;
}

void CRoom::ApplyDeactivation() {
    // Gather first: the moves append to the lists being walked.
    std::vector<CInstance*> activated;
    for (CInstance* at = deactivated.first; at != nullptr; at = at->nextActive) {
        if ((at->flags & INSTANCE_FLAG_DEACTIVATED) == 0) activated.push_back(at);
    }
    std::vector<CInstance*> deactivatedNow;
    for (CInstance* at = active.first; at != nullptr; at = at->nextActive) {
        if ((at->flags & INSTANCE_FLAG_DEACTIVATED) != 0) deactivatedNow.push_back(at);
    }
    for (CInstance* instance : activated) {
        deactivated.Unlink(instance);
        active.Append(instance);
        instance->flags &= ~INSTANCE_FLAG_IN_DEACTIVATED_LIST;
        if (instance->object != nullptr) instance->object->LinkInstance(instance);
        Layer_UpdateInstanceActivation(this, instance);
    }
    for (CInstance* instance : deactivatedNow) {
        active.Unlink(instance);
        deactivated.Append(instance);
        if (instance->object != nullptr) instance->object->UnlinkInstance(instance);
        instance->flags |= INSTANCE_FLAG_IN_DEACTIVATED_LIST;
        Layer_UpdateInstanceActivation(this, instance);
    }
}

void CRoom::CleanUpPersistent() {
    for (CInstance* instance = active.first; instance != nullptr;) {
        CInstance* next = instance->nextActive;
        if ((instance->flags & INSTANCE_FLAG_PERSISTENT) != 0) Instance_PerformEvent(instance, instance, EVENT_CLEANUP, 0);
        instance = next;
    }
}

void CRoom::ScrollBackgrounds() {
    for (RoomBackground& background : backgrounds) {
        background.x += background.hspeed;
        background.y += background.vspeed;
    }
}

void CRoom::Clear() {
    CRoom* previous = Room_Current();
    Room_SetCurrent(this);
    if (Room_GameFormat2()) {
        for (CInstance* instance = active.first; instance != nullptr;) {
            CInstance* next = instance->nextActive;
            if ((instance->flags & (INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_DEACTIVATED | INSTANCE_FLAG_PERSISTENT)) ==
                0) {
                instance->flags |= INSTANCE_FLAG_DESTROYING;
                Instance_PerformEvent(instance, instance, EVENT_CLEANUP, 0);
            }
            instance = next;
        }
        for (CInstance* instance = deactivated.first; instance != nullptr;) {
            CInstance* next = instance->nextActive;
            if ((instance->flags & (INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_PERSISTENT)) == 0) {
                instance->flags |= INSTANCE_FLAG_DESTROYING;
                Instance_PerformEvent(instance, instance, EVENT_CLEANUP, 0);
            }
            instance = next;
        }
        Room_ReleaseCarriedPersistent(this);
    }
    if (ownsData) data.reset();
    caption.clear();
    hasCaption = false;
    creationCodeName.clear();
    Reset();
    if (physicsWorld != nullptr) PhysicsWorld_Destroy(physicsWorld);
    physicsWorld = nullptr;
    Room_SetCurrent(previous);
}

void CRoom::FreeStoredInstanceRecords() {
    // Only a room's own copy is freed; a definition's records are shared.
    if (ownsData && data != nullptr) data->instances.clear();
}

// ---------------------------------------------------------------- id lists

void CRoom::AddEffectLayerId(int32_t id) {
    if (std::find(effectLayerIds.begin(), effectLayerIds.end(), id) != effectLayerIds.end()) return;
    if (effectLayerIds.size() == effectLayerIds.capacity()) effectLayerIds.reserve(std::max<size_t>(1, effectLayerIds.capacity() * 2));
    effectLayerIds.push_back(id);
}

void CRoom::RemoveEffectLayerId(int32_t id) {
    auto it = std::find(effectLayerIds.begin(), effectLayerIds.end(), id);
    if (it == effectLayerIds.end()) return;
    *it = effectLayerIds.back();
    effectLayerIds.pop_back();
}

void CRoom::ClearEffectLayerIds() { effectLayerIds.clear(); }

void CRoom::AddSequenceElementId(int32_t id) {
    if (sequenceElementIds.size() == sequenceElementIds.capacity()) {
        sequenceElementIds.reserve(std::max<size_t>(1, sequenceElementIds.capacity() * 2));
    }
    sequenceElementIds.push_back(id);
}

void CRoom::RemoveSequenceElementId(int32_t id) {
    auto it = std::find(sequenceElementIds.begin(), sequenceElementIds.end(), id);
    if (it == sequenceElementIds.end()) return;
    *it = sequenceElementIds.back();
    sequenceElementIds.pop_back();
}

// A room's instances coming and going with their events: creating and placing instances, purging the
// dead (Clean Up or Destroy first), applying deferred (de)activation, clearing the room, and the
// instances a room copy starts with. The lists themselves are the rooms layer's.
#include <vector>

#include "core/runtime/code_entries.h"
#include "core/runtime/current_event.h"
#include "core/runtime/gc.h"
#include "core/runtime/instance.h"
#include "core/runtime/instance_id_map.h"
#include "core/runtime/script_error.h"
#include "objects/collision_tree.h"
#include "objects/event_dispatch.h"
#include "objects/instance_services.h"
#include "objects/object_def.h"
#include "objects/room_world_services.h"
#include "physics/physics_services.h"
#include "rooms/instance_change_lists.h"
#include "rooms/layer_data.h"
#include "rooms/layer_services.h"
#include "rooms/layers.h"
#include "rooms/room.h"

namespace {

// With 251 dead the collision tree is swept once as a whole; with 250 the sweep is skipped.
constexpr int32_t kMassRemoval = 250;

}  // namespace

// ---------------------------------------------------------------- entering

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
    // Leaves before an instance id is taken, so a missing layer has no side effect.
    if (layer == nullptr) return nullptr;
    return CreatePlaced(x, y, layer->depth, object, layer);
}

// Shared by both creation calls above. A null layer means that only the depth is set and placement
// picks the layer; otherwise the layer's id is set as well, with the depth taken from that layer.
CInstance* CRoom::CreatePlaced(float x, float y, int32_t depthIn, int32_t object, CRoomLayer* layer) {
    auto* instance = new CInstance(x, y, Room_NextInstanceId(), object, true);
    instance->depth = float(depthIn);
    if (layer != nullptr) instance->layer = layer->id;
    instance->CreatePhysicsBody(this);
    AdoptInstance(instance);
    // Tested after adoption, so the instance is already in the room's list and the id table when
    // the error is raised.
    if ((instance->flags & INSTANCE_FLAG_MANAGED) != 0 && ManagedGuard_Count() > 0) {
        Error_Raise("Unable to create managed object during draw or destroy event and before the rollback start "
                    "event. %s",
                    ManagedGuard_Reason().c_str());
    }
    return instance;
}

// Enters a new instance everywhere it must be known: collector roots, active list, id table, layer
// and collision tree. The purge in RemoveDeadInstances is the counterpart, so a registration added
// here needs its removal there.
void CRoom::AdoptInstance(CInstance* instance) {
    GC_AddRoot(instance);
    active.Append(instance);
    InstanceIdMap().Insert(instance->id, instance);
    Layer_PlaceInstance(this, instance);
    Object_MarkForTree(instance);
    CollisionTree_AddInstance(instance);
}

// Fills a room from two sources. The placed records of the source are built into new instances
// only with fromRecords; the live instances in the source's two lists are copied in both cases,
// each into the matching list.
void Room_CopyInstances(CRoom* room, const CRoom* source, bool fromRecords) {
    if (fromRecords) {
        for (const RoomInstanceRecord& record : source->data->instances) {
            // A record whose id is being carried over from the last room is skipped: Room_Start
            // appends the carried instance under that id, and building the record too would double
            // it.
            if (record.object < 0 || Room_IsCarriedPersistentId(record.id)) continue;
            auto* instance = new CInstance(float(record.x), float(record.y), record.id, record.object, true);
            instance->creationCode = Code_GetAt(record.creationCodePosition);
            instance->preCreateCode = Code_GetAt(record.preCreateCodePosition);
            instance->imageXScale = record.xscale;
            instance->imageYScale = record.yscale;
            instance->imageSpeed = record.imageSpeed;
            instance->imageIndex = float(record.imageIndex);
            // Current and previous position start equal, so there is no step between them at the
            // start.
            instance->sequenceFramePosition = float(record.imageIndex);
            instance->previousSequenceFramePosition = float(record.imageIndex);
            // The record packs alpha into the top byte and the blend colour into the low 24 bits:
            // 0x80FFFFFF gives blend 0xFFFFFF and alpha 128 / 255, about 0.5.
            instance->imageBlend = record.colour & 0xFFFFFF;
            instance->imageAlpha = float(record.colour >> 24) / 255.0f;
            instance->imageAngle = record.angle;
            CurrentEvent().object = record.object;
            instance->CreatePhysicsBody(room);
            // The layer is looked up by the instance's id in the room's layers, not chosen by
            // depth, so the instance returns to the layer it was placed on.
            Layer_AddInstanceElement(room, Layer_Find(room, Layer_GetInstanceLayerId(room, record.id)),
                                     instance);
            GC_AddRoot(instance);
            room->active.Append(instance);
            InstanceIdMap().Insert(instance->id, instance);
            CollisionTree_AddInstance(instance);
            // No event runs here. Room_Start goes through these ids later, so the Create events
            // find the room's other placed instances already there.
            room->newInstanceIds.push_back(instance->id);
        }
    }
    for (CInstance* at = source->active.first; at != nullptr; at = at->nextActive) {
        CInstance* copy = Instance_CopyConstruct(at);
        if (copy == nullptr) continue;
        room->active.Append(copy);
        InstanceIdMap().Insert(copy->id, copy);
    }
    for (CInstance* at = source->deactivated.first; at != nullptr; at = at->nextActive) {
        CInstance* copy = Instance_CopyConstruct(at);
        if (copy == nullptr) continue;
        // The flag must agree with the list that holds the instance; ApplyDeactivation keeps the
        // two in step afterwards.
        copy->flags |= INSTANCE_FLAG_IN_DEACTIVATED_LIST;
        room->deactivated.Append(copy);
        InstanceIdMap().Insert(copy->id, copy);
    }
}

// ---------------------------------------------------------------- purge and deactivation

void CRoom::RemoveDeadInstances(bool includeNextFrame) {
    // The comparison below is strict: at current frame 100 with includeNextFrame the limit is 101,
    // so an instance due at frame 100 goes and one due at 101 stays. Without it, the instance must
    // be due before the final frame.
    const int64_t limit = includeNextFrame ? Rollback_CurrentFrame() + 1 : Rollback_FinalFrame();
    if (Room_RemovalPendingCount() > 0) {
        for (CInstance* instance = active.first; instance != nullptr;) {
            CInstance* next = instance->nextActive;
            if ((instance->flags & INSTANCE_FLAG_REMOVAL_PENDING) != 0 && instance->rollbackDestroyFrame < limit) {
                // An instance still owed its Destroy event goes through Instance_DestroyNow. The
                // others get just Clean Up, and are flagged and counted here because the purge
                // below runs on that flag and count.
                if ((instance->flags & INSTANCE_FLAG_DESTROY_EVENT_PENDING) != 0) {
                    Instance_DestroyNow(instance);
                } else {
                    Instance_PerformEvent(instance, instance, EVENT_CLEANUP, 0);
                    instance->flags |= INSTANCE_FLAG_DESTROYED;
                    ++Room_DeadCount();
                }
                --Room_RemovalPendingCount();
            }
            instance = next;
        }
    }
    // Many dead leave the collision tree in one walk over it, not one search and condense each.
    if (Room_DeadCount() > kMassRemoval) CollisionTree_RemoveDestroyed();
    // Takes flagged instances out of one list and stops as soon as the dead count reaches zero, so
    // the rest of a long list is not walked. Nothing is deleted: once its root is gone, the
    // instance is left to the collector.
    auto purge = [&](RoomInstanceList& list, bool inDeactivatedList) {
        for (CInstance* instance = list.first; instance != nullptr && Room_DeadCount() > 0;) {
            // Must be read before the unlinking below, which takes the instance out of the chain.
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
                --Room_DeadCount();
            }
            instance = next;
        }
    };
    if (Room_DeadCount() > 0) {
        purge(active, false);
        // The deactivated list is walked only when the active list did not account for the whole
        // count.
        if (Room_DeadCount() > 0) purge(deactivated, true);
    }
    // Drops any remainder that matched no listed instance; otherwise later calls would walk both
    // lists in vain.
    Room_DeadCount() = 0;
}

// INSTANCE_FLAG_DEACTIVATED is what was asked for, INSTANCE_FLAG_IN_DEACTIVATED_LIST is where the
// instance is now. This moves the instances where the two differ, so one that was deactivated and
// activated again between two calls stays where it is.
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
        // The object link follows the active list: it is restored here and cut in the loop below.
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

// Clear passes over persistent instances, so Room_End calls this when the game ends to give them
// their Clean Up event.
void CRoom::CleanUpPersistent() {
    for (CInstance* instance = active.first; instance != nullptr;) {
        CInstance* next = instance->nextActive;
        if ((instance->flags & INSTANCE_FLAG_PERSISTENT) != 0) Instance_PerformEvent(instance, instance, EVENT_CLEANUP, 0);
        instance = next;
    }
}

void CRoom::Clear() {
    CRoom* previous = Room_Current();
    // The Clean Up events below run script code, which must see this room as the current one; the
    // previous room is put back at the end.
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
            // The deactivated flag is not tested as it was above, since it is what put these
            // instances in this list.
            if ((instance->flags & (INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_PERSISTENT)) == 0) {
                instance->flags |= INSTANCE_FLAG_DESTROYING;
                Instance_PerformEvent(instance, instance, EVENT_CLEANUP, 0);
            }
            instance = next;
        }
        // Carried instances must be out of the active list before Reset empties the room, because
        // they go on to the next one.
        Room_ReleaseCarriedPersistent(this);
    }
    // Data that belongs to someone else, such as a shared definition, is left alone.
    if (ownsData) data.reset();
    caption.clear();
    hasCaption = false;
    creationCodeName.clear();
    Reset();
    if (physicsWorld != nullptr) PhysicsWorld_Destroy(physicsWorld);
    physicsWorld = nullptr;
    Room_SetCurrent(previous);
}


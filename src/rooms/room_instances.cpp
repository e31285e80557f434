// The room's instance lists: unlinking and taking instances out, the dead and guard counts, and the
// room's small id lists. Creating, purging, (de)activating and clearing, which run events, are the
// objects layer's (objects/room_population.cpp).
#include <algorithm>

#include "core/runtime/gc.h"
#include "core/runtime/instance.h"
#include "core/runtime/instance_id_map.h"
#include "rooms/instance_change_lists.h"
#include "rooms/layer_services.h"
#include "rooms/room.h"

namespace {

// Changed directly by callers through the reference that Room_DeadCount hands out.
int32_t g_deadCount = 0;
int32_t g_removalPendingCount = 0;
// The guard's count and its reason text are separate variables, so code that changes one has to
// keep the other in step itself.
int32_t g_managedGuard = 0;
std::string g_managedGuardReason = "No error";
// Starting at the largest value means that no current frame can pass the final one until a real
// final frame is set.
int64_t g_rollbackFinalFrame = INT64_MAX;
int64_t g_rollbackCurrentFrame = 0;

// The three lists hold plain instance pointers, so an instance that leaves the room for good has
// to be dropped from them, or a later pass over them would still meet it.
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
int64_t Rollback_GetCurrentFrame() { return g_rollbackCurrentFrame; }

// ---------------------------------------------------------------- RoomInstanceList

void RoomInstanceList::Append(CInstance* instance) {
    // The instance must be in no list at this point, because both of its links are overwritten.
    // New instances go to the tail, so a walk from first meets them in the order they were added.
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

// The caller has to pick the right list: an instance with a previous neighbour is taken to be one
// of this list's. Unlinking B from A, B, C joins A to C and takes count from 3 to 2.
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
    // Cleared links let the test at the top recognise an instance that has already been unlinked.
    instance->nextActive = instance->previousActive = nullptr;
    --count;
}

// ---------------------------------------------------------------- leaving

void CRoom::UnlinkInstance(CInstance* instance) {
    // The in-deactivated-list flag says which list holds the instance: one deactivated during this
    // step is still in the active list until the deferred move.
    if ((instance->flags & INSTANCE_FLAG_IN_DEACTIVATED_LIST) != 0) {
        deactivated.Unlink(instance);
    } else {
        active.Unlink(instance);
    }
}

// Undoes each tie between the instance and the room. With unroot false the garbage collector's
// root stays in place, for a caller that goes on using the instance. The pending change lists are
// left to TakeOutInstance.
void CRoom::RemoveInstance(CInstance* instance, bool unroot) {
    RemoveInstanceFromLayer(instance);
    InstanceIdMap_Remove(instance);
    instance->DetachFromObject();
    if (unroot) GC_RemoveRoot(instance);
    UnlinkInstance(instance);
}

// The object pointer is saved before the removal and put back after it, so the instance still
// knows its object although it was detached from it.
void CRoom::RemoveInstanceKeepObject(CInstance* instance) {
    CObjectDef* object = instance->object;
    RemoveInstance(instance, false);
    instance->object = object;
}

// The full removal: the root goes too, and no pending list mentions the instance afterwards.
void CRoom::TakeOutInstance(CInstance* instance) {
    RemoveInstance(instance, true);
    DropFromPendingLists(instance);
}

void CRoom::RemoveAllActive() {
    while (active.first != nullptr) {
        CInstance* instance = active.first;
        // UnlinkInstance picks the list by this flag. An instance deactivated during this step has
        // it set while still in the active list, so without clearing it the head would stay and
        // the loop would not end.
        instance->flags &= ~INSTANCE_FLAG_IN_DEACTIVATED_LIST;
        TakeOutInstance(instance);
    }
}

void CRoom::RemoveAllDeactivated() {
    while (deactivated.first != nullptr) {
        CInstance* instance = deactivated.first;
        // The mirror case of RemoveAllActive: the flag is forced on so that the unlink works on
        // the deactivated list and the head moves on.
        instance->flags |= INSTANCE_FLAG_IN_DEACTIVATED_LIST;
        TakeOutInstance(instance);
    }
}

void CRoom::RemoveManagedInstances() {
    for (CInstance* instance = active.first; instance != nullptr;) {
        // Read before the removal, since unlinking clears the instance's own links. Only the
        // active list is walked here.
        CInstance* next = instance->nextActive;
        if ((instance->flags & INSTANCE_FLAG_MANAGED) != 0) {
            instance->flags &= ~INSTANCE_FLAG_PERSISTENT;
            TakeOutInstance(instance);
        }
        instance = next;
    }
}

// Speeds are added once per call: a background at x 10 with hspeed 2 stands at 12 afterwards.
void CRoom::ScrollBackgrounds() {
    for (RoomBackground& background : backgrounds) {
        background.x += background.hspeed;
        background.y += background.vspeed;
    }
}

void CRoom::FreeStoredInstanceRecords() {
    // Only a room's own copy is freed; a definition's records are shared.
    if (ownsData && data != nullptr) data->instances.clear();
}

// ---------------------------------------------------------------- id lists

void CRoom::AddEffectLayerId(int32_t id) {
    // An id is listed once at most, so one removal is enough to be rid of it.
    if (std::find(effectLayerIds.begin(), effectLayerIds.end(), id) != effectLayerIds.end()) return;
    // Capacity doubles from 1 (1, 2, 4, 8), so repeated adds seldom reallocate.
    if (effectLayerIds.size() == effectLayerIds.capacity()) effectLayerIds.reserve(std::max<size_t>(1, effectLayerIds.capacity() * 2));
    effectLayerIds.push_back(id);
}

void CRoom::RemoveEffectLayerId(int32_t id) {
    auto it = std::find(effectLayerIds.begin(), effectLayerIds.end(), id);
    if (it == effectLayerIds.end()) return;
    *it = effectLayerIds.back();
    // The last id has taken the removed one's place, so order is not kept: removing 4 from 4, 7, 9
    // leaves 9, 7.
    effectLayerIds.pop_back();
}

void CRoom::ClearEffectLayerIds() { effectLayerIds.clear(); }

// Unlike the effect layer ids, a repeated id is stored again, and RemoveSequenceElementId takes
// out one entry per call.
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

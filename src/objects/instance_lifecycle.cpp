/*
 * Creates, copies, destroys, changes, activates and deactivates instances of the current room.
 * Creation asks the room for the instance and then runs its events in a fixed order through
 * FinishCreation; destruction runs the closing events, then marks and counts the instance without
 * deleting it here. Handlers can alter the room's lists, so bulk work gathers its targets first or
 * reads the next link before acting. Two cached lists of active and deactivated instances are
 * rebuilt on request once marked dirty.
 */
#include "objects/instance_lifecycle.h"

#include "core/runtime/argument_coercion.h"
#include "core/base/console.h"
#include "core/runtime/gc.h"
#include "core/runtime/instance.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_method.h"
#include "core/runtime/script_ref.h"
#include "core/runtime/variables.h"
#include "objects/collision_geometry.h"
#include "objects/event_dispatch.h"
#include "objects/instance_id_map.h"
#include "objects/instance_iterator.h"
#include "objects/object_def.h"
#include "objects/run_frame.h"
#include "objects/update_lists.h"
#include "rooms/layers.h"
#include "rooms/room.h"
#include "sprites/sprite.h"

namespace {

// Starts dirty so that the first read builds the list. It holds plain pointers and does not own
// the instances.
struct CachedList {
    std::vector<CInstance*> list;
    bool dirty = true;
};

CachedList& ActiveCache() {
    static CachedList cache;
    return cache;
}
CachedList& DeactivatedCache() {
    static CachedList cache;
    return cache;
}

CInstance* AsInstance(QPObjectBase* object) {
    // The kind is checked before the cast because self and other may be objects that are not
    // instances.
    return object != nullptr && object->objectKind == OBJECT_KIND_INSTANCE ? static_cast<CInstance*>(object) : nullptr;
}

// An instance whose removal is only pending already counts as gone, so it is not activated again
// while it waits.
bool Gone(const CInstance* instance) {
    return (instance->flags & (INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_REMOVAL_PENDING)) != 0;
}

// Deactivated and neither destroyed nor removal pending: may be activated.
bool Activatable(const CInstance* instance) {
    return (instance->flags & INSTANCE_FLAG_DEACTIVATED) != 0 && !Gone(instance);
}

// A target that names at most one instance (self, other, an instance id, or a negative keyword
// other than all): true, with that instance in `out` when it is alive (null otherwise), as the
// iterator's single mode gives it. False for all and for an object, which the iterator walks.
bool SingleTarget(QPObjectBase* self, QPObjectBase* other, int32_t target, CInstance** out) {
    // Stays null for the remaining negative keywords. TARGET_GLOBAL therefore returns true with a
    // null instance, because the global object is not one.
    QPObjectBase* named = nullptr;
    if (target == TARGET_SELF) {
        named = self;
    } else if (target == TARGET_OTHER) {
        named = other;
    } else if (target >= kObjectIndexLimit) {
        named = Instance_FindById(target);
    } else if (target == TARGET_ALL || target >= 0) {
        return false;
    }
    CInstance* instance = AsInstance(named);
    *out = instance != nullptr && instance->IsAlive() ? instance : nullptr;
    // True with a null instance means there is nothing to act on; the caller must not go on to the
    // iterator.
    return true;
}

// The alive instances a target names, gathered before anything is done to them.
std::vector<CInstance*> Targets(QPObjectBase* self, QPObjectBase* other, int32_t target) {
    std::vector<CInstance*> out;
    InstanceIterator it;
    for (it.Begin(target, self, other, false); it.Current() != nullptr; it.Next()) {
        CInstance* instance = AsInstance(it.Current());
        // The iterator also yields destroyed instances and, for self, other or global, objects of
        // other kinds, so both are filtered here.
        if (instance != nullptr && instance->IsAlive()) out.push_back(instance);
    }
    return out;
}

bool ManagedGuardBlocks(const CInstance* instance) {
    // Looks at the flag of the object, not of the instance, and blocks only while the guard count
    // is above zero.
    return instance->object != nullptr && (instance->object->flags & OBJECT_FLAG_MANAGED) != 0 &&
           ManagedGuard_Count() > 0;
}

// Pre-Create, the init struct, Create, then the created flag.
CInstance* FinishCreation(CInstance* instance, QPObjectBase* sequence, QPObjectBase* initStruct) {
    if (instance == nullptr) return nullptr;
    if (sequence != nullptr) {
        // Flags and sequence are set before the first event so that Pre-Create can already see
        // them.
        instance->flags |= INSTANCE_FLAG_IN_SEQUENCE | INSTANCE_FLAG_SEQUENCE_CREATED_A | INSTANCE_FLAG_SEQUENCE_CREATED_B;
        instance->sequenceInstance = sequence;
        // The collector has to be told of a reference newly stored in an existing object.
        GC_WriteBarrier(instance, sequence);
    }
    // Few objects have a Pre-Create handler: where the handler lookup the dispatch makes (the
    // instance's own object, inherited handlers included) finds none, there is nothing to dispatch.
    const CObjectDef* def = instance->object;
    if (def == nullptr || def->HasEvent(EVENT_PRECREATE, 0)) {
        Instance_PerformEvent(instance, instance, EVENT_PRECREATE, 0);
    }
    // Applied between the two events: the struct's values override what Pre-Create set, and Create
    // can already read them.
    if (initStruct != nullptr) Instance_ApplyInitStruct(instance, initStruct);
    Instance_PerformEvent(instance, instance, EVENT_CREATE, 0);
    // Set last, so while the Create event runs the instance does not yet get this flag from here.
    instance->flags |= INSTANCE_FLAG_CREATED;
    return instance;
}

// Raises the error itself and returns true when the object is missing, so callers only have to
// leave.
bool ObjectMissing(int32_t object, const char* message) {
    if (Object_Exists(object)) return false;
    Error_Raise("%s%d", message, object);
    return true;
}

// The region of the region built-ins, for the duration of one call.
struct Region {
    float left, top, right, bottom;
    bool inside;
    bool Outside(const float box[4]) const {
        // The box is left, top, right, bottom. Comparisons are strict, so a box that only touches
        // the edge is not outside: with right at 100, a box starting at 100 still counts as
        // within.
        return box[1] > bottom || top > box[3] || box[0] > right || left > box[2];
    }
};
// The list callback is a plain function pointer and cannot capture anything, so the region travels
// through this variable. Instance_ActivateRegion fills it just before the walk.
Region g_region{};

void RefreshBox(CInstance* instance) {
    if ((instance->flags & INSTANCE_FLAG_BBOX_DIRTY) != 0) Compute_BoundingBox(instance, true);
}

// The activation callback of the region: instances with a sprite or mask by their box, others by
// their position.
void InstanceRegion_Activate(CInstance* instance) {
    const Region& r = g_region;
    bool outside;
    if (Sprite_Exists(instance->spriteIndex) || Sprite_Exists(instance->maskIndex)) {
        RefreshBox(instance);
        outside = r.Outside(instance->bbox);
    } else {
        outside = instance->y > r.bottom || r.top > instance->y || instance->x > r.right || instance->x < r.left;
    }
    // With inside true this picks instances that are not outside; with inside false, those that
    // are. One comparison serves both forms.
    if (outside != r.inside && Activatable(instance)) instance->Activate();
}

}  // namespace

// ---------------------------------------------------------------- cached lists

void InstanceLists_MarkDirty() {
    ActiveCache().dirty = true;
    DeactivatedCache().dirty = true;
}
void InstanceLists_MarkActiveDirty() { ActiveCache().dirty = true; }
void InstanceLists_MarkDeactivatedDirty() { DeactivatedCache().dirty = true; }

// The returned reference is to the cache itself, which a later call may rebuild. Callers that
// change instances while looping take a copy first.
const std::vector<CInstance*>& Instance_GetActiveList() {
    CachedList& cache = ActiveCache();
    if (!cache.dirty) return cache.list;
    cache.list.clear();
    cache.dirty = false;
    if (CRoom* room = Room_Current()) {
        for (CInstance* at = room->active.first; at != nullptr; at = at->nextActive) {
            if (at->IsAlive()) cache.list.push_back(at);
        }
        // An instance activated during this step can still be linked in the deactivated list, so
        // that list is searched too while activation changes are pending.
        if (!ActivationChangeList().empty()) {
            for (CInstance* at = room->deactivated.first; at != nullptr; at = at->nextActive) {
                if (at->IsAlive()) cache.list.push_back(at);
            }
        }
    }
    return cache.list;
}

const std::vector<CInstance*>& Instance_GetDeactivatedList(void (*callback)(CInstance*)) {
    CachedList& cache = DeactivatedCache();
    // A callback forces a rebuild even when the cache is current, because it has to be run on each
    // instance.
    if (!cache.dirty && callback == nullptr) return cache.list;
    cache.list.clear();
    cache.dirty = false;
    CRoom* room = Room_Current();
    if (room == nullptr) return cache.list;
    auto visit = [&](CInstance* at) {
        if (!Activatable(at)) return;
        if (callback != nullptr) callback(at);
        // The instance is added even if the callback has just activated it, so users of the list
        // test Activatable again.
        cache.list.push_back(at);
    };
    // While changes are pending, deactivated instances may still be linked in the active list, so
    // both lists are visited.
    if (!ActivationChangeList().empty()) {
        for (CInstance* at = room->active.first; at != nullptr; at = at->nextActive) visit(at);
    }
    for (CInstance* at = room->deactivated.first; at != nullptr; at = at->nextActive) visit(at);
    return cache.list;
}

// ---------------------------------------------------------------- creation

CInstance* Instance_CreateDepth(int32_t object, float x, float y, int32_t depth, QPObjectBase* sequence,
                                QPObjectBase* initStruct) {
    CRoom* room = Room_Current();
    // Having no room gives null silently, whereas an unknown object raises an error.
    if (room == nullptr) return nullptr;
    if (ObjectMissing(object, "Creating instance for non-existing object: ")) return nullptr;
    return FinishCreation(room->CreateInstanceAtDepth(x, y, depth, object), sequence, initStruct);
}

CInstance* Instance_CreateLayer(int32_t object, float x, float y, int32_t layerId, QPObjectBase* sequence,
                                QPObjectBase* initStruct) {
    if (ObjectMissing(object, "Creating instance for non-existing object: ")) return nullptr;
    CRoom* room = Room_Current();
    CRoomLayer* layer = Layer_Find(room, layerId);
    if (layer == nullptr) {
        // An unknown layer id only prints a message and gives null; Instance_CreateLayerByName
        // raises an error for an unknown name.
        DebugConsole().Output("Specified layer does not exist\n");
        return nullptr;
    }
    return FinishCreation(room->CreateInstanceOnLayer(x, y, layer, object), sequence, initStruct);
}

CInstance* Instance_CreateLayerByName(int32_t object, float x, float y, const char* layerName,
                                      QPObjectBase* sequence, QPObjectBase* initStruct) {
    if (ObjectMissing(object, "Creating instance for non-existing object: ")) return nullptr;
    CRoom* room = Room_Current();
    CRoomLayer* layer = Layer_FindByName(room, layerName);
    if (layer == nullptr) {
        // A null name is replaced because %s must not receive a null pointer.
        Error_Raise("instance_create_layer :: specified layer \"%s\" does not exist", layerName != nullptr ? layerName : "");
        return nullptr;
    }
    return FinishCreation(room->CreateInstanceOnLayer(x, y, layer, object), sequence, initStruct);
}

void Instance_ApplyInitStruct(CInstance* instance, QPObjectBase* initStruct) {
    if (instance == nullptr || initStruct == nullptr || initStruct->propertyMap == nullptr) return;
    // Ids first: writes below may run setters that change the struct.
    std::vector<int32_t> ids;
    for (const PropertyMap::Entry& entry : *initStruct->propertyMap) ids.push_back(entry.key);
    for (int32_t id : ids) {
        RValue* source = QPObjectBase::FindSlotById(initStruct, id);
        // A setter run for an earlier id may have removed this entry from the struct.
        if (source == nullptr) continue;
        RValue value;
        // Works on its own copy, since the write may run a setter that changes or frees the source
        // slot.
        RValue_InitCopy(value, *source);
        const bool written = Variable_SetOnObject(instance, id, ARRAY_INDEX_NONE, &value);
        RValue_ReleaseIfCounted(value);
        if (!written) continue;
        RValue stored;
        RValue_InitUnset(stored);
        // The value is read back rather than reused, because a setter may have stored something
        // different from what was passed.
        if (!Variable_GetFromObject(instance, id, ARRAY_INDEX_NONE, &stored, false, false)) continue;
        if (RValue_Kind(stored) == VALUE_OBJECT && stored.object != nullptr && IsScriptRef(stored.object)) {
            auto* method = static_cast<CScriptRef*>(stored.object);
            // Only methods bound to the init struct itself are rebound; one bound to another
            // object keeps its binding.
            if (RValue_Kind(method->boundSelf) == VALUE_OBJECT && method->boundSelf.object == initStruct) {
                RValue rebound;
                // The instance gets a method object of its own with the same script, functions,
                // statics and flags, differing only in being bound to the instance.
                RValue_FromNewMethod(rebound);
                auto* copy = static_cast<CScriptRef*>(rebound.object);
                copy->script = method->script;
                copy->nativeFn = method->nativeFn;
                copy->compiledFn = method->compiledFn;
                copy->statics = method->statics;
                copy->hasInstance = method->hasInstance;
                copy->construct = method->construct;
                copy->name = method->name;
                copy->objectFlags = method->objectFlags;
                // Each reference placed in the new method is reported to the collector: the
                // statics here, the instance below.
                if (copy->statics != nullptr) GC_WriteBarrier(copy, copy->statics);
                copy->boundSelf.object = instance;
                copy->boundSelf.flags = 0;
                copy->boundSelf.kind = VALUE_OBJECT;
                GC_WriteBarrier(copy, instance);
                // Replaces the value written first. This is a second write to the same variable,
                // so a setter on it runs twice.
                Variable_SetOnObject(instance, id, ARRAY_INDEX_NONE, &rebound);
                RValue_ReleaseIfCounted(rebound);
                // The method first stored is rebound too, so anything still holding it runs it on
                // the instance and not on the struct.
                method->boundSelf.object = instance;
                GC_WriteBarrier(method, instance);
            }
        }
        RValue_ReleaseIfCounted(stored);
    }
}

CInstance* Instance_Copy(CInstance* self, bool runEvents) {
    CRoom* room = Room_Current();
    if (room == nullptr || self == nullptr) return nullptr;
    const int32_t id = Room_NextInstanceId();
    auto* copy = new CInstance(self->x, self->y, id, self->objectIndex, false);
    copy->CopyFrom(self, true);
    // Assigned again so that the copy ends up with its new id whatever CopyFrom brought over.
    copy->id = id;
    // The copied flags describe where the source is linked. The copy is on no layer and in no
    // collision tree yet, so they are cleared before the room adopts it.
    copy->flags &= ~(INSTANCE_FLAG_ON_LAYER | INSTANCE_FLAG_IN_COLLISION_TREE);
    room->AdoptInstance(copy);
    if (runEvents) {
        Instance_PerformEvent(copy, copy, EVENT_PRECREATE, 0);
        Instance_PerformEvent(copy, copy, EVENT_CREATE, 0);
        copy->flags |= INSTANCE_FLAG_CREATED;
    }
    return copy;
}

// ---------------------------------------------------------------- destruction

void CInstance::Destroy() {
    if (objectKind != OBJECT_KIND_INSTANCE) {
        Error_Raise("not an instance");
        return;
    }
    // Stops recursion: a Destroy or Clean Up handler that destroys its own instance returns here,
    // and the events run once.
    if ((flags & INSTANCE_FLAG_DESTROYING) != 0) return;
    flags |= INSTANCE_FLAG_DESTROYING;
    Instance_PerformEvent(this, this, EVENT_DESTROY, 0);
    Instance_PerformEvent(this, this, EVENT_CLEANUP, 0);
    // Set after both events, so the handlers still run on an instance that this call has not yet
    // marked destroyed.
    flags |= INSTANCE_FLAG_DESTROYED;
    ++Room_DeadCount();
    // Only the cached list that can hold the instance is marked for rebuilding.
    if ((flags & INSTANCE_FLAG_DEACTIVATED) != 0) {
        InstanceLists_MarkDeactivatedDirty();
    } else {
        InstanceLists_MarkActiveDirty();
    }
}

namespace {

void DestroyTarget(CInstance* instance, bool runDestroyEvent, bool force) {
    if (ManagedGuardBlocks(instance)) {
        Error_Raise("Unable to destroy managed object during draw or destroy event and before the rollback start "
                    "event.");
        return;
    }
    // Deactivated instances are left alone. Instances already destroyed are skipped too, which
    // matters for gathered targets: the handler of one may have destroyed another further along.
    if ((instance->flags & (INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_DEACTIVATED)) != 0) return;
    // During rollback a managed instance is only marked, with the frame noted, and no event runs
    // here. Passing force destroys it at once.
    if (!force && (instance->flags & INSTANCE_FLAG_MANAGED) != 0 && Run_RollbackActive()) {
        // A repeated request changes nothing, so the first one decides both the frame and whether
        // the Destroy event is owed.
        if ((instance->flags & INSTANCE_FLAG_REMOVAL_PENDING) == 0) {
            instance->flags |= INSTANCE_FLAG_REMOVAL_PENDING;
            ++Room_RemovalPendingCount();
            instance->rollbackDestroyFrame = Rollback_CurrentFrame();
            if (runDestroyEvent) {
                instance->flags |= INSTANCE_FLAG_DESTROY_EVENT_PENDING;
            } else {
                instance->flags &= ~INSTANCE_FLAG_DESTROY_EVENT_PENDING;
            }
        }
    } else if (runDestroyEvent) {
        instance->Destroy();
    } else {
        // Without the Destroy event the Clean Up event still runs, and the instance is then marked
        // and counted as dead.
        Instance_PerformEvent(instance, instance, EVENT_CLEANUP, 0);
        instance->flags |= INSTANCE_FLAG_DESTROYED;
        ++Room_DeadCount();
    }
}

}  // namespace

void Instance_DestroyTargets(QPObjectBase* self, QPObjectBase* other, int32_t target, bool runDestroyEvent,
                             bool force) {
    // One instance (the shots' kills, an instance destroying itself) needs no list gathered first.
    CInstance* one = nullptr;
    if (SingleTarget(self, other, target, &one)) {
        if (one != nullptr) DestroyTarget(one, runDestroyEvent, force);
        return;
    }
    // Gathering comes first because Destroy and Clean Up handlers may change the lists the
    // iterator follows.
    for (CInstance* instance : Targets(self, other, target)) DestroyTarget(instance, runDestroyEvent, force);
}

void Position_Destroy(float x, float y) {
    CRoom* room = Room_Current();
    if (room == nullptr) return;
    for (CInstance* instance = room->active.first; instance != nullptr;) {
        // Read before Destroy, since its handlers may relink the instance.
        CInstance* next = instance->nextActive;
        if ((instance->flags & INSTANCE_FLAG_DESTROYING) == 0 && instance->CollisionPoint(x, y, true)) instance->Destroy();
        instance = next;
    }
}

// ---------------------------------------------------------------- object change

namespace {

// Steps 2 to 5 of a change, once the object is known to exist.
void ChangeOne(QPObjectBase* self, int32_t object, bool runEvents) {
    CInstance* instance = AsInstance(self);
    // Changing to the object it already has does nothing, not even the events.
    if (instance != nullptr && instance->objectIndex == object) return;
    if (instance == nullptr) {
        Error_Raise("not an instance");
        return;
    }
    // An instance that changes inside its own Destroy or Clean Up handler does not run those
    // events again.
    if (runEvents && (instance->flags & INSTANCE_FLAG_DESTROYING) == 0) {
        Instance_PerformEvent(instance, instance, EVENT_DESTROY, 0);
        Instance_PerformEvent(instance, instance, EVENT_CLEANUP, 0);
    }
    // Sits between the event pairs: Destroy and Clean Up run as the old object, Pre-Create and
    // Create as the new one.
    instance->ChangeObject(object);
    if (runEvents) {
        Instance_PerformEvent(instance, instance, EVENT_PRECREATE, 0);
        Instance_PerformEvent(instance, instance, EVENT_CREATE, 0);
    }
}

}  // namespace

void Instance_Change(QPObjectBase* self, int32_t object, bool runEvents) {
    if (ObjectMissing(object, "Asking to change into non-existing object: ")) return;
    ChangeOne(self, object, runEvents);
}

void Position_Change(float x, float y, int32_t object, bool runEvents) {
    if (ObjectMissing(object, "Asking to change into non-existing object: ")) return;
    CRoom* room = Room_Current();
    if (room == nullptr) return;
    for (CInstance* instance = room->active.first; instance != nullptr;) {
        // The link is saved first because the events and the change itself may move the instance
        // to another place in the list.
        CInstance* next = instance->nextActive;
        if (instance->CollisionPoint(x, y, true)) ChangeOne(instance, object, runEvents);
        instance = next;
    }
}

// ---------------------------------------------------------------- activation

void Instance_ActivateAll() {
    // Loops over a copy, so a rebuild of the cache cannot disturb the loop.
    for (CInstance* instance : std::vector<CInstance*>(Instance_GetDeactivatedList(nullptr))) {
        if (!Activatable(instance)) continue;
        // The entry also makes Instance_GetActiveList search the deactivated list, where the
        // instance may still be linked.
        ActivationChangeList().push_back(instance);
        instance->SetDeactivated(false);
    }
}

void Instance_ActivateTargets(QPObjectBase* self, QPObjectBase* other, int32_t target) {
    if (target == TARGET_SELF || target == TARGET_OTHER) {
        CInstance* instance = AsInstance(target == TARGET_SELF ? self : other);
        if (instance != nullptr && !Gone(instance)) instance->Activate();
        return;
    }
    if (target == TARGET_ALL) {
        Instance_ActivateAll();
        return;
    }
    if (target >= kObjectIndexLimit) {
        CInstance* instance = Instance_FindById(target);
        if (instance != nullptr && Activatable(instance)) instance->Activate();
        return;
    }
    // The other negative keywords name nothing that can be activated.
    if (target < 0) return;
    for (CInstance* instance : std::vector<CInstance*>(Instance_GetDeactivatedList(nullptr))) {
        if (!Activatable(instance) || instance->object == nullptr) continue;
        // Descendants count as well: a target that is a parent object activates instances of its
        // children.
        if (instance->objectIndex == target || instance->object->InheritsFrom(target)) instance->Activate();
    }
}

void Instance_ActivateRegion(float left, float top, float width, float height, bool inside) {
    // The size becomes edges: left 50 with width 100 gives right 150.
    g_region = Region{left, top, left + width, top + height, inside};
    // Called for its callback alone; the returned list is not used.
    Instance_GetDeactivatedList(&InstanceRegion_Activate);
}

void Instance_DeactivateAll(QPObjectBase* self, bool notMe) {
    for (CInstance* instance : std::vector<CInstance*>(Instance_GetActiveList())) {
        // Tested again because the copied list may be out of date by the time the loop gets here.
        if (instance->IsAlive()) instance->Deactivate();
    }
    CInstance* me = AsInstance(self);
    // The loop may have deactivated self along with the rest, so notMe is met by activating it
    // again afterwards.
    if (me != nullptr && !Gone(me) && notMe) me->Activate();
}

void Instance_DeactivateTargets(QPObjectBase* self, QPObjectBase* other, int32_t target) {
    for (CInstance* instance : Targets(self, other, target)) instance->Deactivate();
}

void Instance_DeactivateRegion(QPObjectBase* self, float left, float top, float width, float height, bool inside,
                               bool notMe) {
    CRoom* room = Room_Current();
    if (room == nullptr) return;
    const Region region{left, top, left + width, top + height, inside};
    auto visit = [&](CInstance* instance) {
        if (!instance->IsAlive()) return;
        RefreshBox(instance);
        // Selects as the activating form does, but by bounding box for every instance, with no
        // separate case for those without a sprite or mask.
        if (region.Outside(instance->bbox) != inside) instance->Deactivate();
    };
    for (CInstance* at = room->active.first; at != nullptr;) {
        CInstance* next = at->nextActive;
        visit(at);
        at = next;
    }
    // Instances activated earlier in this step are alive but may still be linked in the
    // deactivated list, and the region applies to them as well.
    if (!ActivationChangeList().empty()) {
        for (CInstance* at = room->deactivated.first; at != nullptr;) {
            CInstance* next = at->nextActive;
            visit(at);
            at = next;
        }
    }
    CInstance* me = AsInstance(self);
    // Self takes part in the walk like the others and is brought back only if it ended up
    // deactivated.
    if (me != nullptr && !Gone(me) && notMe && (me->flags & INSTANCE_FLAG_DEACTIVATED) != 0) me->Activate();
}

double Instance_IdGet(int32_t n) {
    CRoom* room = Room_Current();
    // -4 is the answer when no instance has this position, including a negative n or one at or
    // past the count.
    if (room == nullptr || n < 0 || n >= room->active.count) return -4.0;
    CInstance* at = room->active.first;
    // Walks the links from the start, so the cost grows with n. Destroyed instances still in the
    // list take up positions too.
    for (int32_t i = 0; i < n && at != nullptr; ++i) at = at->nextActive;
    return at != nullptr ? double(at->id) : -4.0;
}

void Instance_DestroyFromCode(CInstance* self, CInstance* other, int argc, const RValue* args) {
    // With no arguments the caller destroys itself with the Destroy event. Force is passed as
    // false, so a managed instance can still be deferred during rollback.
    const int32_t target = argc > 0 ? RValue_GetInt32(args[0]) : -1;
    const bool runEvent = argc > 1 ? RValue_GetBool(args[1]) : true;
    Instance_DestroyTargets(self, other, target, runEvent, false);
}

/*
 * Runs an object's handler on an instance and keeps the per-event object lists and collision
 * pairs. PerformEvent checks the room and pending-change guards, then RunHandler finds the
 * handler, counts the nesting, sets the current event record together with the error context and
 * runs the code; PerformEventDirect enters at RunHandler. Code_EventInherited reads that record to
 * climb to the parent, so the record has to be right whenever a handler runs. ObjectLists_Build
 * fills the lists and then the pairs from the object table, so the objects and the feature mask
 * must be in place before it.
 */
#include "objects/event_dispatch.h"

#include <chrono>

#include "core/base/console.h"
#include "core/runtime/instance.h"
#include "core/runtime/script_error.h"
#include "core/runtime/scripts.h"
#include "objects/event_code_services.h"
#include "objects/instance_services.h"
#include "objects/object_def.h"
#include "rooms/room.h"

namespace {

// How deep handler runs nest (each run counts itself while it runs); kept apart from the state below,
// which is made on first use, so that a run reads it without the first-use check.
int32_t g_depth = 0;

struct DispatchState {
    std::vector<int32_t> lists[kEventListTypes][kEventListSubtypes];
    std::unordered_set<uint64_t> pairs;
    int32_t pairObjects = 0;
    // All bits set means bit 57 counts as present, so CreateColPairs collects pairs until a
    // narrower mask is set.
    uint64_t featureMask = ~0ull;
};

DispatchState& State() {
    static DispatchState state;
    return state;
}

// Puts the running event record and the error context's event back when a run ends (the error
// texts read the running event from the error context, so both are kept in step).
struct CurrentEventRestore {
    CurrentEventRecord& current;
    ErrorContext& context;
    CurrentEventRecord saved;
    int32_t savedObjectIndex, savedEventType, savedEventSubtype;  // the context's fields a run sets
    // Takes its copies at construction, so it must be made before the run writes the record or the
    // context.
    CurrentEventRestore(CurrentEventRecord& currentIn, ErrorContext& contextIn)
        : current(currentIn),
          context(contextIn),
          saved(currentIn),
          savedObjectIndex(contextIn.objectIndex),
          savedEventType(contextIn.eventType),
          savedEventSubtype(contextIn.eventSubtype) {}
    // Runs on a normal return and on unwinding alike, so a handler that throws still leaves the
    // outer event's values in place.
    ~CurrentEventRestore() {
        current = saved;
        context.objectIndex = savedObjectIndex;
        context.eventType = savedEventType;
        context.eventSubtype = savedEventSubtype;
    }
    // A copy would write the saved values back a second time, at the end of its own lifetime.
    CurrentEventRestore(const CurrentEventRestore&) = delete;
    CurrentEventRestore& operator=(const CurrentEventRestore&) = delete;
};

// The subtypes that get a list, by type; -1: none.
int32_t ListedSubtypeLimit(int32_t type) {
    // The limit is inclusive: 12 for alarms gives the 13 lists 0 to 12, and 0 gives a single list.
    // With -1 the build loop does not run at all.
    switch (type) {
        case EVENT_CREATE:
        case EVENT_DESTROY:
        case EVENT_PRECREATE:
            return 0;
        case EVENT_ALARM:
            return 12;
        case EVENT_STEP:
            return 16;
        case EVENT_KEYBOARD:
        case EVENT_MOUSE:
        case EVENT_OTHER:
        case EVENT_KEYPRESS:
        case EVENT_KEYRELEASE:
        case EVENT_GESTURE:
            return 128;
        case EVENT_DRAW:
            return 77;
        default:
            return -1;  // collision lists stay empty; clean up has none
    }
}

// Whether an event of this type may run now, given the room-change and error guards.
bool MayRun(QPObjectBase* self, int32_t type) {
    // Clean up ignores a pending room change and is held back only by a pending error.
    if (type == EVENT_CLEANUP) return !Error_StateRef().pending;
    if (!Run_RoomChangePending()) return true;
    // The kind test comes before the cast, since only an instance has the flags field.
    const bool selfPersistent = self->objectKind == OBJECT_KIND_INSTANCE &&
                                (static_cast<CInstance*>(self)->flags & INSTANCE_FLAG_PERSISTENT) != 0;
    CRoom* room = Room_Current();
    const bool roomPersistent = room != nullptr && room->persistent;
    if (!selfPersistent && !roomPersistent) return false;
    // Even with a persistent instance or room, a pending change lets just these types through; a
    // step event, for example, is refused until the change is done.
    return type == EVENT_CREATE || type == EVENT_DESTROY || type == EVENT_ALARM || type == EVENT_OTHER ||
           type == EVENT_PRECREATE;
}

// Steps 4 to 6 of a dispatch: find the handler, guard the depth, run it as the current event.
// The definition whose handler runs: an instance's own object when the event is its object's (every
// pass of the frame), else the table's entry (inherited events, other objects' events).
CObjectDef* DefinitionFor(const QPObjectBase* self, int32_t objectIndex) {
    if (self->objectKind == OBJECT_KIND_INSTANCE) {
        const auto* instance = static_cast<const CInstance*>(self);
        if (instance->objectIndex == objectIndex && instance->object != nullptr) return instance->object;
    }
    return Object_Lookup(objectIndex);
}

// Inlined into its two callers: every step, draw and other event of a frame comes through here, and a
// frame of its own would cost each of them its saves and restores.
[[gnu::always_inline]] inline void RunHandler(QPObjectBase* self, QPObjectBase* other, int32_t objectIndex,
                                              int32_t type, int32_t subtype) {
    CObjectDef* def = DefinitionFor(self, objectIndex);
    if (def == nullptr) return;
    CEvent* event = def->FindEvent(type, subtype);
    if (event == nullptr) return;
    // Declared before the increment so that each way out, including the refusal below and an
    // exception, takes the count back down exactly once.
    struct DepthGuard {
        ~DepthGuard() { --g_depth; }
    } guard;
    // Runs at depth 1 to 32 go ahead; the 33rd nested one raises the error and its handler is not
    // run.
    if (++g_depth > kDispatchDepthLimit) {
        Error_Raise("PerformEvent recursion depth failure - check for infinite loops, check objects for parenting");
        return;
    }
    CurrentEventRestore restore(CurrentEvent(), Error_ContextRef());
    // The record holds the event's owner, not the index asked for. When the event found belongs to
    // another object, event_inherited goes on from that owner and does not run the same handler
    // again.
    restore.current = {event->owner, type, subtype};
    restore.context.objectIndex = event->owner;
    restore.context.eventType = type;
    restore.context.eventSubtype = subtype;
    // Handlers run on instances; the self handed to a handler is one.
    Event_Execute(event, event->code,
                  self->objectKind == OBJECT_KIND_INSTANCE ? static_cast<CInstance*>(self) : nullptr,
                  other != nullptr && other->objectKind == OBJECT_KIND_INSTANCE ? static_cast<CInstance*>(other)
                                                                               : nullptr);
}

}  // namespace

int32_t Dispatch_Depth() { return g_depth; }
// Takes effect at the next CreateColPairs; pairs already collected are not touched.
void ObjectLists_SetFeatureMask(uint64_t mask) { State().featureMask = mask; }

void PerformEvent(QPObjectBase* self, QPObjectBase* other, int32_t objectIndex, int32_t type, int32_t subtype) {
    if (self == nullptr) return;
    if (self->objectKind != OBJECT_KIND_INSTANCE) {
        Error_Raise("Attempt to dispatch event on non-instance object");
    }
    if (Room_Current() == nullptr) return;
    if (!MayRun(self, type)) return;
    RunHandler(self, other, objectIndex, type, subtype);
}

void Instance_PerformEvent(CInstance* self, CInstance* other, int32_t type, int32_t subtype) {
    if (self == nullptr) return;
    try {
        // By the time the catch runs, unwinding has already restored the depth, the current event
        // and the error context of the caller.
        PerformEvent(self, other, self->objectIndex, type, subtype);
    } catch (const QPCVXException& exception) {
        Error_HandleUnhandled(exception.Value());
    }
}

void Room_PerformEventAll(int32_t type, int32_t subtype) {
    if (Run_RoomChangePending()) return;
    CRoom* room = Room_Current();
    if (room == nullptr) return;
    for (CInstance* instance = room->active.first; instance != nullptr;) {
        // Read before the event runs, because the handler may take this instance off the active
        // list and change its link.
        CInstance* next = instance->nextActive;
        // The room-change guard is checked again for each instance, so a change requested by one
        // handler also holds back the events of those after it, save where MayRun allows them.
        if (instance->IsAlive()) PerformEvent(instance, instance, instance->objectIndex, type, subtype);
        instance = next;
    }
}

// Skips MayRun and the instance check, so the event runs even while a room change is pending; the
// depth limit still holds.
void PerformEventDirect(QPObjectBase* self, QPObjectBase* other, int32_t objectIndex, int32_t type, int32_t subtype) {
    if (self == nullptr || Room_Current() == nullptr) return;
    RunHandler(self, other, objectIndex, type, subtype);
}

void Code_EventInherited(QPObjectBase* self, QPObjectBase* other) {
    // Starts from the object that owns the running handler, not from self's object. If object 7
    // has parent 4 and 4 has parent 1, the call in 7's handler asks for 4, and a call in 4's
    // handler asks for 1; starting from self would ask for 4 each time.
    CObjectDef* def = Object_Lookup(CurrentEvent().object);
    if (def == nullptr) {
        Error_Raise("Attempt to dispatch event on non-instance object");
        return;
    }
    PerformEvent(self, other, def->parentIndex, CurrentEvent().type, CurrentEvent().subtype);
}

void TimeLine_PerformMoment(QPObjectBase* self, QPObjectBase* other, int32_t timeline, int32_t moment) {
    if (Run_RoomChangePending()) return;
    int32_t time = 0;
    bool isScript = false;
    int32_t script = -1;
    CEvent* event = nullptr;
    if (!Timeline_GetMoment(timeline, moment, &time, &isScript, &script, &event)) return;
    // Made before the writes below, so the enclosing event's record and error context come back
    // after the moment.
    CurrentEventRestore restore{CurrentEvent(), Error_Context()};
    // The subtype is the moment's time as looked up, not the moment argument.
    CurrentEvent() = {timeline, EVENT_TIMELINE, time};
    Error_Context().objectIndex = timeline;
    Error_Context().eventType = ERROR_EVENT_TIMELINE;
    Error_Context().eventSubtype = time;
    if (isScript) {
        RValue result;
        RValue_InitUnset(result);
        Script_RunByIndex(script, self, other, 0, result, nullptr);
        RValue_Release(result);
    } else if (event != nullptr) {
        event->Execute(self != nullptr && self->objectKind == OBJECT_KIND_INSTANCE ? static_cast<CInstance*>(self)
                                                                                    : nullptr,
                       other != nullptr && other->objectKind == OBJECT_KIND_INSTANCE ? static_cast<CInstance*>(other)
                                                                                      : nullptr);
    }
}

const std::vector<int32_t>& ObjectLists_Get(int32_t type, int32_t subtype) {
    static const std::vector<int32_t> empty;
    // Types outside the table, such as 100000 for timelines or -2 for creation code, get the
    // shared empty list, so callers can walk the result without a check.
    if (type < 0 || type >= kEventListTypes || subtype < 0 || subtype >= kEventListSubtypes) return empty;
    return State().lists[type][subtype];
}

void ObjectLists_Build() {
    DispatchState& state = State();
    const int32_t count = Object_Count();
    for (int32_t type = 0; type < kEventListTypes; ++type) {
        const int32_t limit = ListedSubtypeLimit(type);
        for (int32_t subtype = 0; subtype <= limit; ++subtype) {
            std::vector<int32_t>& list = state.lists[type][subtype];
            // Keeps the capacity, so a rebuild reuses the memory. Walking the indices upwards is
            // what keeps each list ascending.
            list.clear();
            for (int32_t index = 0; index < count; ++index) {
                CObjectDef* def = Object_Lookup(index);
                if (def == nullptr || !def->HasEvent(type, subtype)) continue;
                // The arrays grow by 5 entries at a time and never shrink.
                if (list.size() == list.capacity()) list.reserve(list.capacity() + 5);
                list.push_back(index);
            }
        }
    }
    // The loop above skips collisions because their limit is -1, so their lists are emptied here.
    for (int32_t subtype = 0; subtype < kEventListSubtypes; ++subtype) state.lists[EVENT_COLLISION][subtype].clear();
    CreateColPairs();
}

void ObjectLists_Free() {
    DispatchState& state = State();
    for (auto& row : state.lists) {
        // Swapping with a temporary gives the memory back, which clear() would not do. The feature
        // mask is left as it is for a later build.
        for (std::vector<int32_t>& list : row) std::vector<int32_t>().swap(list);
    }
    state.pairs.clear();
    state.pairObjects = 0;
}

void CreateColPairs() {
    DispatchState& state = State();
    const auto start = std::chrono::steady_clock::now();
    const int32_t count = Object_Count();
    // Pairs are collected if some object is managed, bit 57 is set or, by the loop below, at least
    // one object uses physics; that search stops at the first one found.
    bool needed = Object_SomeObjectManaged() || (state.featureMask & (1ull << 57)) != 0;
    for (int32_t index = 0; !needed && index < count; ++index) {
        CObjectDef* def = Object_Lookup(index);
        if (def != nullptr && def->usesPhysics) needed = true;
    }
    state.pairObjects = 0;
    for (int32_t index = 0; index < count; ++index) {
        CObjectDef* def = Object_Lookup(index);
        if (def == nullptr) continue;
        bool counted = false;
        for (const auto& entry : def->events) {
            if (EventKey_Type(entry.key) != EVENT_COLLISION) continue;
            const int32_t otherIndex = EventKey_Subtype(entry.key);
            // Both sides are flagged before the needed test, so the flags are set even when no
            // pairs are collected, and the other object gets its flag without having a collision
            // handler itself.
            def->flags |= OBJECT_FLAG_COLLISION_EVENTS;
            CObjectDef* other = Object_Lookup(otherIndex);
            if (other != nullptr) other->flags |= OBJECT_FLAG_COLLISION_EVENTS;
            if (!needed) continue;
            // An object with three collision events still adds one to the count.
            if (!counted) {
                ++state.pairObjects;
                counted = true;
            }
            if (other != nullptr) {
                // Putting the larger index on top gives one key for both directions: 3 hitting 12
                // and 12 hitting 3 both become (12 << 32) | 3, and the set keeps it once.
                const uint64_t high = uint64_t(uint32_t(std::max(index, otherIndex)));
                const uint64_t low = uint64_t(uint32_t(std::min(index, otherIndex)));
                state.pairs.insert((high << 32) | low);
            }
        }
    }
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    // The integer division cuts the seconds to whole milliseconds: 1234567 microseconds print as
    // 1.234 seconds, next to the full count.
    DebugConsole().Output(
        "CreateColPairs took %lfs %lld usecs for %d object types obj_col_numb=%d physobjcount=%d resizes %d final "
        "size %d\n",
        double(micros / 1000) / 1000.0, static_cast<long long>(micros), count, 0, state.pairObjects, 0,
        int(state.pairs.size()));
}

const std::unordered_set<uint64_t>& CollisionPairs() { return State().pairs; }
int32_t CollisionPairs_ObjectCount() { return State().pairObjects; }

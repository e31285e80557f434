/*
 * Reads and writes script variables on instances, structs and the global object. A target number
 * or value is resolved to instances, then Variable_GetFromObject or Variable_SetOnObject finds the
 * slot (dense array, property map, prototype) and hands it to the indexed array access; built-in
 * variables of instances branch off to their registry. The OrReport forms clear the access records
 * first, then turn what a failed read left there into one error. The plain forms are shortcuts
 * that decline whenever the full path has more to do. Saving and loading cover the dense global
 * slots and the flag bytes.
 */
#include "core/runtime/variables.h"

#include <cstring>

#include "core/runtime/argument_coercion.h"
#include "core/runtime/builtin_registry.h"
#include "core/runtime/gc.h"
#include "core/runtime/instance.h"
#include "core/runtime/instance_id_map.h"
#include "core/runtime/instance_targets.h"
#include "core/base/memory_manager.h"
#include "core/runtime/object_base.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_error.h"
#include "core/runtime/variable_names.h"
#include "core/runtime/variable_state.h"
#include "core/runtime/interpreter_hooks.h"

namespace {

// Targets share one number range: negative values are these special names, 0 to 99999 are object
// indices, and 100000 and up are instance ids. So 42 means the instances of object 42, while
// 100042 means one single instance.
constexpr int32_t kTargetNoOne = -4;
constexpr int32_t kTargetAll = -3;
constexpr int32_t kTargetGlobal = -5;
constexpr int32_t kTargetSelf = -1;
constexpr int32_t kTargetOther = -2;
constexpr int32_t kObjectIndexLimit = 100000;
constexpr int32_t kInstanceIdBase = 100000;
// The table Globals_InitFlagBytes makes covers ids 100000 to 109999; a loaded save brings its own
// count instead.
constexpr int32_t kFlagByteCount = 10000;
constexpr int kMaxPrototypeChain = 65536;  // a cyclic chain ends here instead of hanging

// The pointer and the count change together: a null table goes with count 0, and readers check
// their index against the count.
uint8_t* g_flagBytes = nullptr;
int32_t g_flagByteCount = 0;

// A service left null counts as no session, writes allowed and an empty reason.
VariableRollbackServices g_rollback;

bool Rollback_SessionActive() { return g_rollback.sessionActive != nullptr && g_rollback.sessionActive(); }
bool Rollback_WritesForbidden() { return g_rollback.writesForbidden != nullptr && g_rollback.writesForbidden(); }
const char* Rollback_ReadOnlyReason() {
    const char* reason = g_rollback.readOnlyReason != nullptr ? g_rollback.readOnlyReason() : nullptr;
    return reason != nullptr ? reason : "";
}

// ---------------------------------------------------------------- slots and instances

RValue* DenseSlot(QPObjectBase* object, int32_t id) {
    // The id must lie below both slotCount and denseCapacity: with 8 and 16, id 10 gives null.
    if (object->denseSlots == nullptr || id < 0 || id >= object->slotCount || id >= object->denseCapacity)
        return nullptr;
    return &object->denseSlots[id];
}

// The own slot: dense, else the property map; null when the object lacks it.
RValue* OwnSlot(QPObjectBase* object, int32_t id) {
    if (RValue* slot = DenseSlot(object, id)) return slot;
    // An object with dense slots still gets here for an id outside its dense range, so the two
    // stores complement each other.
    return QPObjectBase::FindSlotById(object, id);
}

// The own slot as OwnSlot finds it, first trying the property map's entry at *hint (see
// Variable_PlainOwnSlot); a search leaves where it found the entry in *hint.
RValue* OwnSlotHinted(QPObjectBase* object, int32_t id, int32_t* hint) {
    if (RValue* slot = DenseSlot(object, id)) return slot;
    PropertyMap* map = object->propertyMap;
    if (map == nullptr) return nullptr;
    // An empty entry is all zero, and its hash is never 0 when occupied.
    const uint32_t at = uint32_t(*hint);
    // The unsigned cast lets one comparison reject negative hints too: -1 becomes 4294967295, past
    // the end of the table.
    if (at < uint32_t(map->Capacity())) {
        const PropertyMap::Entry& entry = map->Entries()[at];
        // The key alone would not do: an empty entry has key 0 and would pass for id 0, so the
        // hash must be non-zero as well.
        if (entry.key == id && entry.hash != 0) return entry.value;
    }
    // The hint was stale or meant for another object's map. A successful search refreshes it for
    // the next call; a miss leaves it as it was.
    PropertyMap::Entry* found = map->Find(id);
    if (found == nullptr) return nullptr;
    *hint = int32_t(found - map->Entries());
    return found->value;
}

// The own slot for writing, made in the map when missing.
RValue* OwnSlotForWrite(QPObjectBase* object, int32_t id) {
    if (RValue* slot = OwnSlot(object, id)) return slot;
    return object->WriteSlot(id);
}

bool IsInstance(const QPObjectBase* object) {
    return object->objectKind == OBJECT_KIND_INSTANCE;
}

// Low ids mean built-in variables on instances only. On a struct or the global object the same id
// is an ordinary slot, for example a dense global index.
bool IsBuiltinInstanceId(const QPObjectBase* object, int32_t id) {
    return IsInstance(object) && id >= 0 && id < BuiltinVar_InstanceMark();
}

// Alive: neither destroyed, deactivated nor pending removal.
bool IsAlive(const CInstance* instance) {
    return instance != nullptr && instance->IsAlive();
}

// Lookup by instance id accepts deactivated instances.
CInstance* FindInstanceById(int32_t id) {
    CInstance* instance = Instance_FindById(id);
    if (instance == nullptr) return nullptr;
    if ((instance->flags & (INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_REMOVAL_PENDING)) != 0) return nullptr;
    return instance;
}

// Search state handed through the walkers' user pointer. While objectIndex is -1 the ancestry test
// is off and the first alive instance wins.
struct FirstAlive {
    CInstance* found = nullptr;
    int32_t objectIndex = -1;  // >= 0: the instance's object must be this one or inherit from it
};

// Returns true to go on with the walk and false to end it once an instance is taken.
bool TakeFirstAlive(CInstance* instance, void* user) {
    auto* state = static_cast<FirstAlive*>(user);
    if (!IsAlive(instance)) return true;
    if (state->objectIndex >= 0 &&
        !InstanceTargets().ObjectDescendsFrom(instance->objectIndex, state->objectIndex))
        return true;
    state->found = instance;
    return false;
}

// A null result alone does not tell a missing room from a room without alive instances; roomExists
// does. Pass null when the difference does not matter.
CInstance* FirstAliveInRoom(bool* roomExists) {
    FirstAlive state;
    bool exists = InstanceTargets().ForEachRoomInstance(TakeFirstAlive, &state);
    if (roomExists != nullptr) *roomExists = exists;
    return state.found;
}

// Looks in three places in order: the object's own instances, those with a pending object change,
// and those waiting for activation. The later lists are walked only while nothing has been found.
CInstance* FirstAliveOfObject(int32_t objectIndex) {
    InstanceTargetSource& source = InstanceTargets();
    FirstAlive state;
    source.ForEachObjectInstance(objectIndex, TakeFirstAlive, &state);
    if (state.found != nullptr) return state.found;
    // The pending lists are not kept per object, so from here on the ancestry filter picks out
    // this object and its descendants.
    state.objectIndex = objectIndex;
    source.ForEachPendingObjectChange(TakeFirstAlive, &state);
    if (state.found != nullptr) return state.found;
    source.ForEachPendingActivation(TakeFirstAlive, &state);
    return state.found;
}

// The instance a reading target names; null (with the no-instance flag) when none is alive.
CInstance* ResolveReadTarget(int32_t target) {
    CInstance* found = nullptr;
    // Self, other, global and no one match no branch, so they end as not found; callers must deal
    // with those targets themselves.
    if (target == kTargetAll)
        found = FirstAliveInRoom(nullptr);
    else if (target >= kInstanceIdBase)
        found = FindInstanceById(target);
    else if (target >= 0)
        found = FirstAliveOfObject(target);
    if (found == nullptr) Variable_SetNoInstanceFlag(true);
    return found;
}

const char* ObjectNameOr(int32_t objectIndex, const char* fallback) {
    const char* name = InstanceTargets().ObjectName(objectIndex);
    return name != nullptr ? name : fallback;
}

// A value of kind real, int32, int64, bool or ref as a target id; false for other kinds.
bool TargetIdOfValue(const RValue& value, int32_t* out) {
    // Lets a target arrive as a number or a reference: the real 42.0 gives object index 42. For
    // other kinds *out stays unset, so use it only after true.
    switch (RValue_Kind(value)) {
        case VALUE_REAL:
        case VALUE_BOOL:
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_REF:
            *out = RValue_GetInt32(value);
            return true;
        default:
            return false;
    }
}

// Must run before a read whose failure will be reported. Otherwise an index error left by an
// earlier access would be blamed on the new one.
void ResetAccessRecords() {
    Variable_SetNoInstanceFlag(false);
    Variable_OutOfRangeRecord().flag = false;
}

// The one report of a failed read.
void ReportReadFailure(int32_t target, int32_t id, int32_t arrayIndex) {
    const VariableOutOfRange& range = Variable_OutOfRangeRecord();
    // The index error comes first because it is the most specific: the variable was found and only
    // the element was missing. Without either record, the general message remains.
    if (range.flag) {
        Error_Raise("Variable Index [%d] out of range [%d] - %d.%d(%d,%d)", range.index, range.length, target,
                    id, id, arrayIndex);
    } else if (Variable_NoInstanceFlag()) {
        Error_Raise("Unable to find any instance for object index '%d' name '%s'", target,
                    ObjectNameOr(target, "<undefined>"));
    } else {
        // For self the message shows the id of the current instance, since -1 would not tell which
        // one failed. A self that is no instance keeps -1.
        int32_t shown = target;
        if (target == kTargetSelf) {
            QPObjectBase* self = VM_CurrentSelf();
            if (self != nullptr && IsInstance(self)) shown = static_cast<CInstance*>(self)->id;
        }
        Error_Raise("Variable Get %d (%d, %d)", shown, id, arrayIndex);
    }
}

// Restores the current variable holder when it goes out of scope.
class HolderScope {
public:
    // Put on the stack before the holder changes. The destructor then restores the old holder on
    // each return path, so a nested read does not disturb the one around it.
    HolderScope() : m_saved(Variable_CurrentHolder()) {}
    ~HolderScope() { Variable_SetCurrentHolder(m_saved); }
    HolderScope(const HolderScope&) = delete;
    HolderScope& operator=(const HolderScope&) = delete;

private:
    QPObjectBase* m_saved;
};

// Rollback rules for a write into a managed instance; false when the write must not happen.
bool RollbackAllowsWrite(QPObjectBase* object, int32_t id, const RValue& value) {
    // The rules bind managed instances during a session. Structs, unmanaged instances and writes
    // outside a session pass untouched.
    if (!IsInstance(object) || !Rollback_SessionActive()) return true;
    auto* instance = static_cast<CInstance*>(object);
    if ((instance->flags & INSTANCE_FLAG_MANAGED) == 0) return true;
    const char* objectName = ObjectNameOr(instance->objectIndex, "<undefined>");
    if (Rollback_WritesForbidden()) {
        Error_Raise("Writing to variable '%s' in managed object '%s' which is read-only. %s",
                    Variable_GetName(kTargetSelf, id), objectName, Rollback_ReadOnlyReason());
        return false;
    }
    // A managed instance may not point at an unmanaged one. An id that finds no instance passes,
    // as there is nothing to test.
    if (RValue_Kind(value) == VALUE_REF) {
        CInstance* referenced = Instance_FindById(value.i32);
        if (referenced != nullptr && (referenced->flags & INSTANCE_FLAG_MANAGED) == 0) {
            Error_Raise("Writing reference to unmanaged object '%s' to variable '%s' in managed object '%s'.",
                        ObjectNameOr(referenced->objectIndex, "<undefined>"),
                        Variable_GetName(kTargetSelf, id), objectName);
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------- writes on every instance of a target

struct WriteAll {
    // The arguments and outcome of one write, shared by the walks over several lists. value is
    // borrowed from the caller and must outlive the walks.
    int32_t id;
    int32_t arrayIndex;
    RValue* value;
    int32_t objectIndex;  // >= 0: only instances of this object or its descendants
    bool direct;
    // Tells whether an alive instance was reached at all, which is separate from whether its write
    // succeeded. Callers use it to raise the no-instance error.
    bool wrote = false;
    // Holds the answer of the latest write, not a combination: if the first of two instances fails
    // and the second succeeds, it ends true.
    bool result = false;
};

void DirectWrite(QPObjectBase* object, int32_t id, int32_t arrayIndex, const RValue& value) {
    // Goes straight to the slot, without the built-in, rollback and prototype accessor steps of
    // Variable_SetOnObject.
    RValue* slot = OwnSlotForWrite(object, id);
    if (slot == nullptr) return;
    // The owner is on the stack only while the value is stored, and the pop must match the push.
    CurrentOwnerStack_Push(object);
    RValue_SetIndexed(*slot, value, object, arrayIndex);
    CurrentOwnerStack_Pop(1);
}

// Unlike TakeFirstAlive this returns true in each case, so one failed write does not keep the
// remaining instances from being written.
bool WriteEach(CInstance* instance, void* user) {
    auto* state = static_cast<WriteAll*>(user);
    if (!IsAlive(instance)) return true;
    // The filter is off (-1) for a room or an object's own list and on for the pending lists.
    if (state->objectIndex >= 0 &&
        !InstanceTargets().ObjectDescendsFrom(instance->objectIndex, state->objectIndex))
        return true;
    state->wrote = true;
    if (state->direct) {
        DirectWrite(instance, state->id, state->arrayIndex, *state->value);
        state->result = true;
    } else {
        state->result = Variable_SetOnObject(instance, state->id, state->arrayIndex, state->value);
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------- objects

const RValue* Variable_PlainOwnSlot(QPObjectBase* object, int32_t id, int32_t* hint) {
    // Null from this function means that the caller must take the full read, not that the variable
    // is missing. Built-ins go that way because their values come from the registry.
    if (object == nullptr || IsBuiltinInstanceId(object, id)) return nullptr;
    const RValue* slot = hint != nullptr ? OwnSlotHinted(object, id, hint) : OwnSlot(object, id);
    if (slot == nullptr) return nullptr;
    // Numbers and flags, the common case, are neither arrays nor accessors (objects).
    const uint32_t kind = RValue_Kind(*slot);
    if (kind == VALUE_REAL || kind == VALUE_BOOL) return slot;
    // An array needs the indexed access and an accessor is more than a stored value, so neither
    // may be handed out as a plain slot.
    if (kind == VALUE_ARRAY || Object_IsAccessor(*slot)) return nullptr;
    return slot;
}

bool Variable_RollbackSessionActive() { return Rollback_SessionActive(); }

namespace {

// The plain store both entry points share; `makeSlot` lets it make the slot of a first store.
[[gnu::always_inline]] inline bool StorePlain(QPObjectBase* object, int32_t id, const RValue& value, int32_t* hint,
                                            bool makeSlot) {
    // False means that nothing was written and the caller must use the full store. Built-ins are
    // declined because the registry has to take their writes.
    if (object == nullptr || IsBuiltinInstanceId(object, id)) return false;
    // RollbackAllowsWrite may refuse such a write, and that check lies on the full path.
    if (IsInstance(object) && Rollback_SessionActive()) return false;
    const uint32_t kind = RValue_Kind(value);
    const bool number = kind == VALUE_REAL || kind == VALUE_BOOL;
    // Only values that can be copied bit by bit get further; strings, arrays and objects need the
    // counting of the full store.
    if (!number && kind != VALUE_REF) return false;
    RValue* slot = hint != nullptr ? OwnSlotHinted(object, id, hint) : OwnSlot(object, id);
    if (slot != nullptr) {
        // A reference only ever goes into a slot made for it here.
        if (!number) return false;
        const uint32_t held = RValue_Kind(*slot);
        // The old value is overwritten without a release, so it must be one that holds nothing. A
        // string here would lose its count.
        if (held != VALUE_REAL && held != VALUE_BOOL && held != VALUE_UNDEFINED && held != VALUE_UNSET) return false;
    } else {
        // Variable_StorePlainOwn ends here when the slot is missing; only the OrNew form goes on
        // to create it.
        if (!makeSlot) return false;
        // The first store, as Variable_SetOnObject makes it: a dense object's slots and an accessor
        // on the prototype (which takes the write instead) are left to it.
        if (object->denseSlots != nullptr) return false;
        // Only the direct prototype is examined, the same single step that Variable_SetOnObject
        // takes.
        if (object->prototype != nullptr) {
            const RValue* inherited = OwnSlot(object->prototype, id);
            if (inherited != nullptr && Object_IsAccessor(*inherited)) return false;
        }
        // A new map cell holds the object's default kind, nothing to release.
        slot = object->WriteSlot(id);
        if (slot == nullptr) return false;
    }
    // What RValue_Assign does when neither value holds a count.
    slot->bits = value.bits;
    // Flags and kind travel with the bits, so the slot takes on the flags of the new value.
    slot->flags = value.flags;
    slot->kind = value.kind;
    return true;
}

}  // namespace

// With a null hint the slot is looked up from the start; otherwise the hint is tried and updated
// by OwnSlotHinted.
bool Variable_StorePlainOwn(QPObjectBase* object, int32_t id, const RValue& value, int32_t* hint) {
    return StorePlain(object, id, value, hint, false);
}

bool Variable_StorePlainOwnOrNew(QPObjectBase* object, int32_t id, const RValue& value, int32_t* hint) {
    return StorePlain(object, id, value, hint, true);
}

bool Variable_GetFromObject(QPObjectBase* object, int32_t id, int32_t arrayIndex, RValue* out, bool create,
                            bool extra) {
    if (out == nullptr) return false;
    // Set before the first lookup, so that a missing object or variable leaves an unset value
    // rather than whatever the caller had there.
    RValue_InitUnset(*out);
    if (object == nullptr) return false;
    if (IsBuiltinInstanceId(object, id))
        return BuiltinVar_Get(static_cast<CInstance*>(object), id, arrayIndex, out);

    // Covers the early returns below as well as the array access at the end.
    HolderScope holderScope;
    RValue* slot = OwnSlot(object, id);
    Variable_SetCurrentHolder(object);
    if (slot == nullptr) {
        // An object without a prototype continues in the current statics instead. With a
        // prototype, the statics are not consulted.
        QPObjectBase* link = object->prototype != nullptr ? object->prototype : VM_CurrentStatics();
        for (int links = 0; link != nullptr && links < kMaxPrototypeChain; link = link->prototype, ++links) {
            slot = OwnSlot(link, id);
            if (slot != nullptr) {
                // The holder has to be the object that really owns the slot. For an inherited
                // variable that is the prototype link, not the object asked.
                Variable_SetCurrentHolder(link);
                break;
            }
        }
    }
    if (slot == nullptr) {
        // With create set, a variable found nowhere becomes a new array in the object's own map,
        // never in a prototype. Without it the read simply fails.
        if (!create) return false;
        slot = object->WriteSlot(id);
        if (slot == nullptr) return false;
        // Drops what the new cell holds by default before the array pointer overwrites it.
        RValue_Release(*slot);
        RefDynamicArrayOfRValue* array = Array_New();
        slot->array = array;
        slot->flags = 0;
        slot->kind = VALUE_ARRAY;
        // Runs after the array is in place and tells the collector that the object now refers to
        // it.
        GC_WriteBarrier(object, array);
    }
    // Reference mode goes with create, for callers that want to write through the result; a plain
    // read does not ask for that. The object stays the one asked, even for an inherited slot.
    return RValue_ArrayAccess(*out, *slot, object, arrayIndex,
                              create ? ARRAY_ACCESS_REFERENCE : ARRAY_ACCESS_READ, extra);
}

bool Variable_SetOnObject(QPObjectBase* object, int32_t id, int32_t arrayIndex, RValue* value) {
    if (object == nullptr || value == nullptr) return false;
    // Stands before the built-in branch so that built-in variables of managed instances obey the
    // rollback rules too.
    if (!RollbackAllowsWrite(object, id, *value)) return false;
    if (IsBuiltinInstanceId(object, id)) {
        const BuiltinVariableEntry* entry = BuiltinVar_Entry(id);
        // A missing registry entry and a read-only variable are refused alike, with an error.
        if (entry == nullptr || !entry->canSet) {
            Error_Raise("unable to set built in variable %s\n", BuiltinVar_GetName(id));
            return false;
        }
        return BuiltinVar_Set(static_cast<CInstance*>(object), id, arrayIndex, value);
    }

    // From here on both ways out must pop once; an added return needs its own pop.
    CurrentOwnerStack_Push(object);
    RValue* slot = OwnSlot(object, id);
    // An own slot hides the prototype. Only when it is missing can an accessor on the direct
    // prototype take the write, with this object as the one written to.
    if (slot == nullptr && object->prototype != nullptr) {
        RValue* inherited = OwnSlot(object->prototype, id);
        if (inherited != nullptr && Object_IsAccessor(*inherited)) {
            RValue_SetIndexed(*inherited, *value, object, arrayIndex);
            CurrentOwnerStack_Pop(1);
            return true;
        }
    }
    // An inherited plain value is not changed: the object gets its own slot, which hides it from
    // then on.
    if (slot == nullptr) slot = object->WriteSlot(id);
    if (slot != nullptr) RValue_SetIndexed(*slot, *value, object, arrayIndex);
    CurrentOwnerStack_Pop(1);
    return slot != nullptr;
}

// ---------------------------------------------------------------- targets

bool Variable_GetFromTarget(int32_t target, int32_t id, int32_t arrayIndex, RValue* out, bool create,
                            bool extra) {
    // When nothing is found, out is left untouched and the no-instance flag is set.
    CInstance* instance = ResolveReadTarget(target);
    if (instance == nullptr) return false;
    return Variable_GetFromObject(instance, id, arrayIndex, out, create, extra);
}

bool Variable_GetFromObjectIndex(int32_t objectIndex, int32_t id, int32_t arrayIndex, RValue* out,
                                 bool create, bool extra) {
    // Indices outside 0 to 99999 are treated like an object without instances, so an instance id
    // such as 100001 is not accepted here.
    CInstance* instance =
        objectIndex >= 0 && objectIndex < kObjectIndexLimit ? FirstAliveOfObject(objectIndex) : nullptr;
    if (instance == nullptr) {
        Variable_SetNoInstanceFlag(true);
        return false;
    }
    return Variable_GetFromObject(instance, id, arrayIndex, out, create, extra);
}

bool Variable_GetFromAnyTargetOrReport(int32_t target, int32_t id, int32_t arrayIndex, RValue* out,
                                       bool create, bool extra) {
    if (out == nullptr) return false;
    ResetAccessRecords();
    bool done = false;
    if (target == kTargetAll) {
        bool roomExists = false;
        CInstance* instance = FirstAliveInRoom(&roomExists);
        // Without a room the read fails silently: no report, and out keeps its old contents.
        if (!roomExists) return false;
        if (instance != nullptr) {
            done = Variable_GetFromObject(instance, id, arrayIndex, out, create, extra);
        } else {
            // No slot was read, so out is given a defined value here, and the flag selects the
            // message of the report below.
            RValue_InitUndefined(*out);
            Variable_SetNoInstanceFlag(true);
        }
    } else if (target == kTargetGlobal) {
        // Before the global object exists this passes null, which Variable_GetFromObject answers
        // with false, and the failure is reported.
        done = Variable_GetFromObject(Global_Object(), id, arrayIndex, out, create, extra);
    } else if (target == kTargetNoOne) {
        // Reading from no one counts as success with an undefined value, so no error is raised.
        RValue_InitUndefined(*out);
        return true;
    } else if (target >= 0) {
        CInstance* instance =
            target >= kInstanceIdBase ? FindInstanceById(target) : FirstAliveOfObject(target);
        if (instance != nullptr) {
            done = Variable_GetFromObject(instance, id, arrayIndex, out, create, extra);
        } else {
            // No alive instance: the read fails and says so; the result is still a defined value.
            RValue_InitUndefined(*out);
            Variable_SetNoInstanceFlag(true);
        }
    }
    // Self and other matched no branch, so they arrive here as failures with out unchanged.
    if (!done) ReportReadFailure(target, id, arrayIndex);
    return done;
}

bool Variable_GetFromTargetOrReport(int32_t target, int32_t id, int32_t arrayIndex, RValue* out) {
    // The reset must come before the read, since the report looks at what this very read recorded.
    ResetAccessRecords();
    bool done = Variable_GetFromTarget(target, id, arrayIndex, out, false, false);
    if (!done) ReportReadFailure(target, id, arrayIndex);
    return done;
}

void Variable_GetFromTargetValue(const RValue& target, int32_t id, int32_t arrayIndex, RValue* out) {
    int32_t targetId;
    // Numbers and references take the reporting path, while a failed read from an object stays
    // quiet. Other kinds of target leave out untouched.
    if (TargetIdOfValue(target, &targetId)) {
        Variable_GetFromTargetOrReport(targetId, id, arrayIndex, out);
    } else if (RValue_Kind(target) == VALUE_OBJECT) {
        Variable_GetFromObject(target.object, id, arrayIndex, out, false, false);
    }
}

bool Variable_GetFromTargetValueOrReport(const RValue& target, int32_t id, int32_t arrayIndex, RValue* out) {
    int32_t targetId;
    if (TargetIdOfValue(target, &targetId))
        return Variable_GetFromTargetOrReport(targetId, id, arrayIndex, out);
    // An object target has no id to show, so the message names the variable and the object's
    // address. A target that is neither number, reference nor object fails without an error.
    if (RValue_Kind(target) == VALUE_OBJECT) {
        ResetAccessRecords();
        if (Variable_GetFromObject(target.object, id, arrayIndex, out, false, false)) return true;
        Error_Raise("Unable to get variable %s from object %p\n", Variable_GetName(-1, id),
                    static_cast<void*>(target.object));
        return false;
    }
    return false;
}

bool Variable_SetOnTargetId(int32_t target, int32_t id, int32_t arrayIndex, RValue* value) {
    if (value == nullptr) return false;
    // The filter starts switched off because the room walk and the object's own list need none.
    WriteAll state{id, arrayIndex, value, -1, false};
    InstanceTargetSource& source = InstanceTargets();
    if (target == kTargetAll) {
        // No room fails quietly; a room without an alive instance raises the error below.
        if (!source.ForEachRoomInstance(WriteEach, &state)) return false;
        if (!state.wrote) {
            Error_Raise("Unable to find any instance for object index '%d'", target);
            return false;
        }
        return state.result;
    }
    if (target >= kInstanceIdBase) {
        // Looks the id up directly instead of through FindInstanceById, because the two failures
        // differ: an unknown id raises an error, a destroyed or leaving instance just gives false.
        CInstance* instance = Instance_FindById(target);
        if (instance == nullptr) {
            Error_Raise("Unable to find any instance for object index '%d'", target);
            return false;
        }
        if ((instance->flags & (INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_REMOVAL_PENDING)) != 0) return false;
        return Variable_SetOnObject(instance, id, arrayIndex, value);
    }
    if (target >= 0) {
        // Writes to the alive instances on the same three lists that FirstAliveOfObject searches
        // for a read.
        source.ForEachObjectInstance(target, WriteEach, &state);
        // The pending lists mix objects, so the filter is switched on before they are walked.
        state.objectIndex = target;
        source.ForEachPendingObjectChange(WriteEach, &state);
        source.ForEachPendingActivation(WriteEach, &state);
        // Checked after the last list, since the only alive instance may be on a pending one.
        if (!state.wrote) {
            Error_Raise("Unable to find any instance for object index '%d' name '%s'", target,
                        ObjectNameOr(target, "(null)"));
            return false;
        }
        return state.result;
    }
    return false;
}

bool Variable_SetOnTargetIdDirect(int32_t target, int32_t id, int32_t arrayIndex, RValue* value) {
    if (value == nullptr) return false;
    // Same walks with DirectWrite in place of Variable_SetOnObject. This form raises no errors of
    // its own for a missing target; it only returns false.
    WriteAll state{id, arrayIndex, value, -1, true};
    InstanceTargetSource& source = InstanceTargets();
    if (target == kTargetAll) {
        // A missing room needs no test: nothing is written, so result keeps its initial false.
        source.ForEachRoomInstance(WriteEach, &state);
        return state.result;
    }
    if (target >= kInstanceIdBase) {
        // Unknown, destroyed and leaving instances are treated alike here, while a deactivated one
        // is still written.
        CInstance* instance = FindInstanceById(target);
        if (instance == nullptr) return false;
        DirectWrite(instance, id, arrayIndex, *value);
        return true;
    }
    if (target >= 0) {
        source.ForEachObjectInstance(target, WriteEach, &state);
        state.objectIndex = target;
        source.ForEachPendingObjectChange(WriteEach, &state);
        return state.result;
    }
    return false;
}

bool Variable_SetOnTargetValue(const RValue& target, int32_t id, int32_t arrayIndex, RValue* value) {
    int32_t targetId;
    // Negative ids other than all are not resolved to an object by this path and give false.
    if (TargetIdOfValue(target, &targetId)) return Variable_SetOnTargetId(targetId, id, arrayIndex, value);
    if (RValue_Kind(target) == VALUE_OBJECT)
        return Variable_SetOnObject(target.object, id, arrayIndex, value);
    return false;
}

bool Variable_SetOnTargetValueDirect(const RValue& target, int32_t id, int32_t arrayIndex, RValue* value) {
    // The object form is the ordinary store with its checks; only numeric targets are written
    // directly.
    if (RValue_Kind(target) == VALUE_OBJECT)
        return Variable_SetOnObject(target.object, id, arrayIndex, value);
    // The kind is not checked first, so callers should pass a number or a reference.
    return Variable_SetOnTargetIdDirect(RValue_GetInt32(target), id, arrayIndex, value);
}

// ---------------------------------------------------------------- globals

namespace {

RValue* GlobalSlot(int32_t slot) {
    QPObjectBase* global = Global_Object();
    if (global == nullptr) return nullptr;
    // Globals are reached by dense index alone, with no fallback to the property map. A slot
    // outside the range gives null.
    return DenseSlot(global, slot);
}

int32_t GlobalCount() {
    QPObjectBase* global = Global_Object();
    if (global == nullptr || global->denseSlots == nullptr) return 0;
    // The smaller of the two bounds, matching DenseSlot: 120 slots with capacity 128 give 120.
    // Save and load index denseSlots directly and depend on this.
    return global->slotCount < global->denseCapacity ? global->slotCount : global->denseCapacity;
}

}  // namespace

bool Globals_GetVariable(int32_t slot, int32_t arrayIndex, RValue* out, bool createArray, bool extra) {
    if (out == nullptr) return false;
    RValue_InitUnset(*out);
    RValue* value = GlobalSlot(slot);
    if (value == nullptr) return false;
    QPObjectBase* global = Global_Object();
    // Asking for an array replaces a value of another kind: a global holding 5 loses the 5 and
    // becomes an empty array.
    if (createArray && RValue_Kind(*value) != VALUE_ARRAY) {
        // Taken before the release, so the slot's property flags survive the change of value.
        uint32_t flags = value->flags;
        RValue_Release(*value);
        RefDynamicArrayOfRValue* array = Array_New();
        value->array = array;
        value->flags = flags;
        value->kind = VALUE_ARRAY;
        GC_WriteBarrier(global, array);
    }
    // Globals have no prototype step here, so the global object itself is the holder.
    Variable_SetCurrentHolder(global);
    bool done = RValue_ArrayAccess(*out, *value, global, arrayIndex,
                                   createArray ? ARRAY_ACCESS_REFERENCE : ARRAY_ACCESS_READ, extra);
    // The holder is cleared, not restored. Code that needs an earlier holder after this call must
    // set it again.
    Variable_SetCurrentHolder(nullptr);
    return done;
}

bool Globals_SetVariable(int32_t slot, int32_t arrayIndex, RValue* value) {
    if (value == nullptr) return false;
    RValue* target = GlobalSlot(slot);
    if (target == nullptr) return false;
    QPObjectBase* global = Global_Object();
    // Kind and flags are read before the store, which may change both.
    bool wasUnset = RValue_Kind(*target) == VALUE_UNSET;
    uint32_t flags = target->flags;
    CurrentOwnerStack_Push(global);
    RValue_SetIndexed(*target, *value, global, arrayIndex);
    CurrentOwnerStack_Pop(1);
    // The first write gives a global the default property flags; later writes keep those it had,
    // whatever flags the new value carried.
    target->flags = wasUnset ? (PROPERTY_ENUMERABLE | PROPERTY_CONFIGURABLE | PROPERTY_WRITABLE) : flags;
    return true;
}

uint8_t Globals_IsGlobalId(int32_t id) {
    // Id 100007 reads byte 7, while 99999 gives -1 and so 0. Built-in ids and ids past the table
    // also answer 0.
    int32_t index = id - VARIABLE_SLOT_ID_BASE;
    if (g_flagBytes == nullptr || index < 0 || index >= g_flagByteCount) return 0;
    return g_flagBytes[index];
}

void Globals_InitFlagBytes() {
    // Frees the old table first, so repeated calls do not leak.
    Globals_FreeFlagBytes();
    g_flagBytes = static_cast<uint8_t*>(QP_ALLOC(kFlagByteCount, true));
    // If the allocation fails the count is 0, and lookups answer 0 instead of touching a null
    // table.
    g_flagByteCount = g_flagBytes != nullptr ? kFlagByteCount : 0;
}

void Globals_FreeFlagBytes() {
    QP_FREE(g_flagBytes);
    // Both are reset so that a later lookup or save sees an empty table, not freed memory.
    g_flagBytes = nullptr;
    g_flagByteCount = 0;
}

int32_t Globals_FlagByteCount() {
    return g_flagByteCount;
}

void Globals_SaveToBuffer(ValueBuffer& buffer) {
    // Layout: the count, the values, the flag count, then each flag as a 32-bit number. 10000
    // flags thus take 40000 bytes. Loading reads in the same order, so change both together.
    int32_t count = GlobalCount();
    buffer.Write(BUFFER_S32, &count);
    QPObjectBase* global = Global_Object();
    // Without a global object the count is 0, so the null pointer is not followed.
    for (int32_t i = 0; i < count; ++i) RValue_WriteToBuffer(global->denseSlots[i], buffer);
    int32_t flagCount = g_flagByteCount;
    buffer.Write(BUFFER_S32, &flagCount);
    for (int32_t i = 0; i < flagCount; ++i) {
        int32_t byte = g_flagBytes[i];
        buffer.Write(BUFFER_S32, &byte);
    }
}

bool Globals_LoadFromBuffer(ValueBuffer& buffer) {
    int32_t count = 0;
    if (!buffer.Read(BUFFER_S32, &count)) {
        Console_ErrorPrint("Globals_LoadFromBuffer: the saved globals end before their count\n");
        return false;
    }
    // Values are matched by position only, so a different number of globals means that the save
    // cannot be assigned to the right slots.
    if (count != GlobalCount()) {
        Error_Raise("Save game format has changed");
        return false;
    }
    // Everything is read before anything changes, so a damaged save leaves the globals as they were.
    RValue* values = count > 0
                         ? static_cast<RValue*>(QP_ALLOC(sizeof(RValue) * static_cast<size_t>(count), true))
                         : nullptr;
    if (count > 0 && values == nullptr) return false;
    // Counts the entries of values that need a release; the failure path goes by it and leaves the
    // rest alone.
    int32_t read = 0;
    bool ok = true;
    for (; read < count; ++read) {
        if (!RValue_ReadFromBuffer(values[read], buffer)) {
            ok = false;
            ++read;  // the failed read left an undefined value; release it with the rest
            break;
        }
    }
    int32_t flagCount = 0;
    uint8_t* flags = nullptr;
    if (ok && !buffer.Read(BUFFER_S32, &flagCount)) ok = false;
    // Checked before allocating, so a damaged count cannot ask for a huge block. The 64-bit
    // product matters: 2000000000 times 4 does not fit in 32 bits.
    if (ok && (flagCount < 0 || static_cast<int64_t>(flagCount) * 4 > buffer.Remaining())) {
        Console_ErrorPrint("Globals_LoadFromBuffer: %d flag bytes do not fit the %lld bytes left\n",
                           flagCount, static_cast<long long>(buffer.Remaining()));
        ok = false;
    }
    if (ok && flagCount > 0) {
        flags = static_cast<uint8_t*>(QP_ALLOC(static_cast<size_t>(flagCount), true));
        // A failed allocation also keeps the loop below from running, as its condition tests ok
        // first.
        ok = flags != nullptr;
        for (int32_t i = 0; ok && i < flagCount; ++i) {
            int32_t byte = 0;
            ok = buffer.Read(BUFFER_S32, &byte);
            flags[i] = static_cast<uint8_t>(byte);
        }
    }
    if (!ok) {
        // Each value read so far is released before its array goes; freeing the array alone would
        // lose what the values hold.
        for (int32_t i = 0; i < read; ++i) RValue_Release(values[i]);
        QP_FREE(values);
        QP_FREE(flags);
        return false;
    }
    QPObjectBase* global = Global_Object();
    CurrentOwnerStack_Push(global);
    for (int32_t i = 0; i < count; ++i) {
        // The slot gets its value by assignment, which deals with the old one, and then the
        // temporary copy is released. Afterwards the array can be freed as plain memory.
        RValue_Assign(global->denseSlots[i], values[i]);
        RValue_Release(values[i]);
    }
    CurrentOwnerStack_Pop(1);
    QP_FREE(values);
    // The old table is given up only now that the load can no longer fail.
    Globals_FreeFlagBytes();
    // Ownership of the new table passes to the global, so it is not freed here. A saved count of 0
    // leaves null and 0.
    g_flagBytes = flags;
    g_flagByteCount = flagCount;
    return true;
}

// ---------------------------------------------------------------- messages

const char* Object_DescribeForMessage(QPObjectBase* self, QPObjectBase* other, int32_t target) {
    QPObjectBase* found = nullptr;
    switch (target) {
        case kTargetSelf:
            found = self;
            break;
        case kTargetOther:
            found = other;
            break;
        case kTargetGlobal:
            found = Global_Object();
            break;
        default:
            // No one and unknown negative targets stay null and end as the unknown text. Here the
            // resolver may already set the no-instance flag.
            if (target == kTargetAll || target >= 0) found = ResolveReadTarget(target);
            break;
    }
    const char* name = nullptr;
    if (found != nullptr) {
        if (IsInstance(found)) {
            // The name may come back null, in which case the instance is described like an object
            // that was not found.
            name = InstanceTargets().ObjectName(static_cast<CInstance*>(found)->objectIndex);
        } else if (found->objectKind == OBJECT_KIND_PROPERTY_DESCRIPTOR) {
            name = "accessor";
        } else if (found->objectKind == OBJECT_KIND_METHOD) {
            name = "function";
        } else if (found->classText != nullptr) {
            // Not a copy: the result points into the object's own text, so callers must neither
            // free it nor keep it longer than the object.
            name = found->classText;
            if (std::strncmp(name, "cvx_Script_", 10) == 0) {
                // Drop the whole prefix, but never step past the end of a shorter text.
                size_t length = std::strlen(name);
                // "cvx_Script_enemy" becomes "enemy". A text of just 10 characters moves on by 10
                // and ends up empty.
                name += length < 11 ? length : 11;
            }
            // Tested after the prefix is gone, so it also catches struct names that carried one.
            // The rest of the name is dropped.
            if (std::strncmp(name, "___struct___", 12) == 0) name = "struct";
        }
    }
    // Covers both a target that was not found and an object without a name, and sets the flag for
    // either.
    if (name == nullptr) {
        Variable_SetNoInstanceFlag(true);
        return "<unknown_object>";
    }
    return name;
}

void Variable_SetRollbackServices(const VariableRollbackServices& services) {
    // Copies the whole set, so services from an earlier call do not linger.
    g_rollback = services;
}

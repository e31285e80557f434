/*
 * Lets scripts test, read, write, list and remove variables by name, and read or replace the
 * prototype link that serves as a struct's statics. A variable native turns the name into an id,
 * trying built-in variables before ordinary names, works out which object is meant, and then goes
 * through the runtime's variable calls or straight to the object's slots. Except in the names
 * count, the result gets its default before any lookup, so an early return still leaves a valid
 * answer. Reading looks up existing ids, while setters may create one, and do so only once they
 * have an object to write to.
 */
#include "system/variable_builtins.h"

#include <cstring>

#include "collections/builtin_args.h"
#include "core/runtime/argument_coercion.h"
#include "core/runtime/builtin_registry.h"
#include "core/runtime/gc.h"
#include "core/runtime/instance.h"
#include "core/runtime/object_base.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_method.h"
#include "core/runtime/script_string.h"
#include "core/runtime/variable_names.h"
#include "core/runtime/variable_state.h"
#include "core/runtime/variables.h"
#include "core/runtime/with_statement.h"

namespace {

// INT32_MIN, which no array element can have as its index. The reads and writes here pass it
// because they address a whole variable, not one element.
constexpr int32_t kNoIndex = static_cast<int32_t>(0x80000000u);
// Longer prototype chains than this are taken for loops.
constexpr int kMaxStaticChain = 100000;

// The release has to come first: initialising over a value that still holds a string, array or
// object would lose its reference.
void Undefined(RValue& result) {
    RValue_Release(result);
    RValue_InitUndefined(result);
}

// Turning null into an empty string lets callers index the name and pass it to lookups without a
// check of their own.
const char* NameArgument(RValue* args, int i) {
    const char* name = Arg_GetString(args, i);
    return name != nullptr ? name : "";
}

// References count as numbers here, so a handle resolves through its integer value. Strings do
// not, even when their text is numeric.
bool IsNumberKind(const RValue& value) {
    switch (RValue_Kind(value)) {
        case VALUE_REAL:
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_BOOL:
        case VALUE_REF:
            return true;
        default:
            return false;
    }
}

// A struct or instance given itself, or the first live instance a number names; null for none.
QPObjectBase* Variable_ResolveTarget(const RValue& target, CInstance* self, CInstance* other) {
    // The object field can be null even for this kind, so callers test the returned pointer in
    // either case.
    if (RValue_Kind(target) == VALUE_OBJECT) return target.object;
    if (!IsNumberKind(target)) return nullptr;
    return Instance_FirstOfTarget(RValue_GetInt32(target), reinterpret_cast<QPObjectBase*>(self),
                                  reinterpret_cast<QPObjectBase*>(other));
}

bool IsInstance(const QPObjectBase* object) {
    return object->objectKind == OBJECT_KIND_INSTANCE;
}

// The getters' id: the built-in variable's, else the name's existing id, else -1.
int32_t FindId(const char* name) {
    // Trying built-ins first means that an ordinary variable sharing a built-in's name is not
    // found by this id. Struct removal has a second lookup for that case.
    const int32_t builtin = BuiltinVar_FindByName(name);
    return builtin >= 0 ? builtin : Variable_FindSlotId(name);
}

// The setters' id: the built-in variable's, else the name's id, made when new.
int32_t MakeId(const char* name) {
    // This can register a new name for good, so callers check the name and the target first; a set
    // that goes nowhere then leaves no id behind.
    const int32_t builtin = BuiltinVar_FindByName(name);
    return builtin >= 0 ? builtin : Variable_SlotIdForName(name);
}

bool IsInternalName(const char* name) {
    // Short names are handled by the terminator: an empty name fails the first test, and a lone
    // "@" fails the second.
    return name[0] == '@' && name[1] == '@';
}

// Raises the internal-name error; true when the name may be set.
bool CheckSettableName(const char* name) {
    // A false answer means the error is already raised, and the caller just returns with its
    // undefined result.
    if (!IsInternalName(name)) return true;
    Error_Raise("illegal to use internal names (names that start with @@)");
    return false;
}

// Whether an object has the variable: an instance by reading it, a struct by a slot on its chain.
bool ObjectHas(QPObjectBase* object, int32_t id) {
    // Needs a non-null object. Instances are read through the general getter because their
    // built-in variables need not live in slots. For a struct the presence of a slot is enough,
    // whatever it holds, and slots inherited through the prototype chain count too.
    if (IsInstance(object)) {
        RValue value;
        // Starting from unset lets a read that reports success but stores nothing still count as
        // "no such variable".
        RValue_InitUnset(value);
        const bool read = Variable_GetFromObject(object, id, kNoIndex, &value, false, false);
        const bool has = read && RValue_Kind(value) != VALUE_UNSET;
        RValue_Release(value);
        return has;
    }
    return QPObjectBase::FindSlotInChain(object, id) != nullptr;
}

// Built-in variables are registered instance variables first: ids from this one on are global.
int32_t BuiltinVar_FirstGlobal() {
    return BuiltinVar_InstanceMark();
}

bool IsGlobalBuiltin(int32_t id) {
    // A half-open range: the first global id is included, the count itself is not.
    return id >= BuiltinVar_FirstGlobal() && id < BuiltinVar_Count();
}

}  // namespace

// ---------------------------------------------------------------- globals

void F_VariableGlobalExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // The natives index their arguments without looking at argc, so the number given here must
    // cover the highest index used below.
    PaddedArgs<1> a(argc, args);
    RValue_Release(result);
    RValue_FromBool(result, 0);
    const char* name = NameArgument(a.args, 0);
    QPObjectBase* global = Global_Object();
    RValue value;
    RValue_InitUnset(value);
    bool read = false;
    const int32_t builtin = BuiltinVar_FindByName(name);
    if (builtin >= 0) {
        read = BuiltinVar_Get(reinterpret_cast<CInstance*>(global), builtin, kNoIndex, &value);
    } else {
        const int32_t id = Variable_FindSlotId(name);
        if (id >= 0 && global != nullptr)
            read = Variable_GetFromObject(global, id, kNoIndex, &value, false, false);
    }
    RValue_FromBool(result, read && RValue_Kind(value) != VALUE_UNSET ? 1 : 0);
    RValue_Release(value);
}

void F_VariableGlobalGet(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<1> a(argc, args);
    Undefined(result);
    const char* name = NameArgument(a.args, 0);
    QPObjectBase* global = Global_Object();
    RValue value;
    RValue_InitUnset(value);
    const int32_t builtin = BuiltinVar_FindByName(name);
    // A name that belongs to an instance built-in matches neither branch. The value then stays
    // unset and the script gets undefined.
    if (builtin < 0) {
        const int32_t id = Variable_FindSlotId(name);
        if (id >= 0 && global != nullptr) Variable_GetFromObject(global, id, kNoIndex, &value, false, false);
    } else if (IsGlobalBuiltin(builtin)) {
        BuiltinVar_Get(reinterpret_cast<CInstance*>(global), builtin, kNoIndex, &value);
    }
    // An unset value owns nothing, so leaving without a release is fine here.
    if (RValue_Kind(value) == VALUE_UNSET) return;
    RValue_Assign(result, value);
    RValue_Release(value);
}

void F_VariableGlobalSet(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<2> a(argc, args);
    Undefined(result);
    const char* name = NameArgument(a.args, 0);
    QPObjectBase* global = Global_Object();
    // Tested before the id is made, so that a missing global object does not register the name.
    if (global == nullptr) return;
    const int32_t builtin = BuiltinVar_FindByName(name);
    if (builtin < 0) {
        const int32_t id = Variable_SlotIdForName(name);
        if (id >= 0) Variable_SetOnObject(global, id, kNoIndex, &a.args[1]);
    } else if (IsGlobalBuiltin(builtin)) {
        BuiltinVar_Set(reinterpret_cast<CInstance*>(global), builtin, kNoIndex, &a.args[1]);
    }
}

// ---------------------------------------------------------------- instances and structs

void F_VariableInstanceExists(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    PaddedArgs<2> a(argc, args);
    RValue_Release(result);
    RValue_FromBool(result, 0);
    const int32_t id = FindId(NameArgument(a.args, 1));
    if (id < 0) return;
    const RValue& target = a.args[0];
    // An object is tested by itself, while a number may stand for many instances and takes the
    // loop below.
    if (RValue_Kind(target) == VALUE_OBJECT) {
        if (target.object != nullptr && ObjectHas(target.object, id)) RValue_FromBool(result, 1);
        return;
    }
    if (!IsNumberKind(target)) return;
    // Every live instance of the target in turn, as a with statement visits them.
    WithState state;
    WithStatementGuard guard(state);
    // The with calls receive the addresses of these and may change them, so they work on local
    // copies and leave the caller's self and other alone.
    QPObjectBase* current = reinterpret_cast<QPObjectBase*>(self);
    QPObjectBase* currentOther = reinterpret_cast<QPObjectBase*>(other);
    RValue number;
    // Integers, booleans and references are all turned into a real, the single form handed to the
    // with machinery.
    RValue_FromReal(number, RValue_GetReal(target));
    bool found = false;
    if (With_Begin(&state, &current, &currentOther, number) > 0) {
        do {
            // In a do-while loop, continue jumps to the condition, so With_Next still runs and the
            // walk moves past a dead instance instead of staying on it.
            if (!IsInstance(current) || !reinterpret_cast<CInstance*>(current)->IsAlive()) continue;
            // One match settles the answer. If only the second of three instances has the
            // variable, the loop stops there with true, whereas the getter reads just the first
            // instance.
            if (ObjectHas(current, id)) found = true;
        } while (!found && With_Next(&state, &current));
    }
    // Runs even when With_Begin found nothing, so each begin is paired with an end.
    With_End(&state, &current, &currentOther);
    if (found) RValue_FromBool(result, 1);
}

void F_VariableInstanceGet(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    PaddedArgs<2> a(argc, args);
    Undefined(result);
    const int32_t id = FindId(NameArgument(a.args, 1));
    QPObjectBase* target = Variable_ResolveTarget(a.args[0], self, other);
    if (target == nullptr || id < 0) return;
    RValue value;
    RValue_InitUnset(value);
    Variable_GetFromObject(target, id, kNoIndex, &value, false, false);
    // A variable that does not exist leaves the value unset, and unset must not reach the script;
    // the result stays undefined.
    if (RValue_Kind(value) != VALUE_UNSET) RValue_Assign(result, value);
    RValue_Release(value);
}

void F_VariableInstanceSet(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    PaddedArgs<3> a(argc, args);
    Undefined(result);
    const char* name = NameArgument(a.args, 1);
    if (!CheckSettableName(name)) return;
    QPObjectBase* target = Variable_ResolveTarget(a.args[0], self, other);
    if (target == nullptr) return;
    // Comes after the name and target checks because it may register the name.
    const int32_t id = MakeId(name);
    if (id >= 0) Variable_SetOnObject(target, id, kNoIndex, &a.args[2]);
}

namespace {

// variable_struct_set_pre and _post: stores the value, answering it (pre) or the value held before (post).
void SetAndAnswer(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args, bool answerOld) {
    // The arguments are target, name and value. With a variable holding 3 and a new value of 5,
    // pre answers 5 and post answers 3. If the target or the id cannot be had, both answer
    // undefined.
    PaddedArgs<3> a(argc, args);
    Undefined(result);
    const char* name = NameArgument(a.args, 1);
    if (!CheckSettableName(name)) return;
    QPObjectBase* target = Variable_ResolveTarget(a.args[0], self, other);
    if (target == nullptr) return;
    const int32_t id = MakeId(name);
    if (id < 0) return;
    RValue& value = a.args[2];
    if (target != Global_Object() && id > BuiltinVar_FirstGlobal()) {
        // Not an instance built-in: written straight into the slot, under the write barrier.
        CurrentOwnerStack_Push(target);
        RValue* slot = target->WriteSlot(id);
        if (slot != nullptr) {
            // The old value must be copied out before the next line overwrites the slot.
            if (answerOld && RValue_Kind(*slot) != VALUE_UNSET) RValue_Assign(result, *slot);
            RValue_SetIndexed(*slot, value, target, kNoIndex);
        }
        // Outside the null check, so the push above is undone whether or not a slot was found.
        CurrentOwnerStack_Pop(1);
    } else {
        // The global object and instance built-ins go through the general getter and setter. The
        // old value is read first, since it is gone after the set.
        if (answerOld) {
            RValue old;
            RValue_InitUnset(old);
            Variable_GetFromObject(target, id, kNoIndex, &old, false, false);
            if (RValue_Kind(old) != VALUE_UNSET) RValue_Assign(result, old);
            RValue_Release(old);
        }
        Variable_SetOnObject(target, id, kNoIndex, &value);
    }
    if (!answerOld) RValue_Assign(result, value);
}

}  // namespace

void F_VariableStructSetPre(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    SetAndAnswer(result, self, other, argc, args, false);
}

void F_VariableStructSetPost(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    SetAndAnswer(result, self, other, argc, args, true);
}

void F_VariableInstanceGetNames(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    PaddedArgs<1> a(argc, args);
    RValue_Release(result);
    result.array = Array_New();
    result.kind = VALUE_ARRAY;
    result.flags = 0;
    QPObjectBase* target = Variable_ResolveTarget(a.args[0], self, other);
    // A missing target or one without a property map gives an empty array, not undefined.
    if (target == nullptr || target->propertyMap == nullptr) return;
    int32_t index = 0;
    // The length is set up front so that ElementAt has an element ready for each entry. Only the
    // object's own map is walked, so names found through the prototype are not listed.
    result.array->SetLength(target->propertyMap->Count());
    for (const PropertyMap::Entry& entry : *target->propertyMap)
        RValue_FromText(*result.array->ElementAt(index++), Variable_GetName(-1, entry.key));
}

void F_VariableInstanceNamesCount(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    PaddedArgs<1> a(argc, args);
    QPObjectBase* target = Variable_ResolveTarget(a.args[0], self, other);
    // The script can tell the cases apart: -1 means no such target, 0 a target with no variables
    // of its own.
    double count = -1;
    if (target != nullptr) count = target->propertyMap != nullptr ? target->propertyMap->Count() : 0;
    RValue_AssignReal(result, count);
}

void F_VariableStructRemove(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    PaddedArgs<2> a(argc, args);
    Undefined(result);
    const char* name = NameArgument(a.args, 1);
    const int32_t id = FindId(name);
    QPObjectBase* target = Variable_ResolveTarget(a.args[0], self, other);
    if (target == nullptr || id < 0 || target->propertyMap == nullptr) return;
    PropertyMap* map = target->propertyMap;
    PropertyMap::Entry* entry = map->Find(id);
    int32_t key = id;
    // An id below the slot base is a built-in's, yet the map may hold a variable of that name
    // under its ordinary id. The second lookup finds it, and the key is kept because removal needs
    // the id the entry is stored under.
    if (entry == nullptr && id < VARIABLE_SLOT_ID_BASE) {
        key = Variable_FindSlotId(name);
        entry = key >= 0 ? map->Find(key) : nullptr;
    }
    if (entry == nullptr) return;
    // The cell pointer is saved now because the entry is not usable after the removal.
    RValue* cell = entry->value;
    // The value is dropped and the cell made undefined before it is handed back, so the recycled
    // cell keeps no reference. The map forgets the key first, so no entry points at a cell that is
    // free for reuse.
    RValue_Release(*cell);
    RValue_InitUndefined(*cell);
    map->Remove(key);
    ObjectBase_GiveBackCell(target, cell);
}

// ---------------------------------------------------------------- static structs

void F_StaticGet(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<1> a(argc, args);
    Undefined(result);
    const RValue& argument = a.args[0];
    QPObjectBase* statics = nullptr;
    // A struct answers with its own prototype. A plain number is taken as a script index, and the
    // statics of that script are the answer.
    if (RValue_Kind(argument) == VALUE_OBJECT && argument.object != nullptr && !IsInstance(argument.object)) {
        statics = argument.object->prototype;
    } else {
        statics = Script_GetStaticStruct(Arg_GetInt32(a.args, 0));
    }
    if (statics != nullptr) RValue_FromObject(result, statics);
}

void F_StaticSet(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<2> a(argc, args);
    Undefined(result);
    QPObjectBase* object = Arg_GetStruct(a.args, 0);
    QPObjectBase* statics = Arg_GetStruct(a.args, 1);
    if (object == nullptr || statics == nullptr) return;
    // A link back to the struct itself would make every lookup along the chain run forever.
    int links = 0;
    // Walks from the new statics towards the end of their chain, looking for the struct. If A
    // links to B and B to C, then static_set(C, A) visits A, B and C and is refused; static_set(A,
    // A) is refused at the first step. The bound ends the walk when the chain already loops
    // without passing through the struct.
    for (QPObjectBase* p = statics; p != nullptr && links < kMaxStaticChain; p = p->prototype, ++links) {
        if (p == object) {
            Error_Raise("static_set: the static struct chain would loop back to the struct");
            return;
        }
    }
    object->prototype = statics;
    // Tells the collector about the new reference from the struct to its statics, which a plain
    // pointer store does not do.
    GC_WriteBarrier(object, statics);
}

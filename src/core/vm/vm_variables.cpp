// Variable, array and stack instructions of the interpreter.
#include <cstring>

#include "core/runtime/argument_coercion.h"
#include "core/runtime/builtin_registry.h"
#include "core/runtime/gc.h"
#include "core/runtime/language_builtins.h"
#include "core/runtime/object_base.h"
#include "core/runtime/object_model.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_string.h"
#include "core/runtime/scripts.h"
#include "core/runtime/variable_names.h"
#include "core/runtime/variable_state.h"
#include "core/runtime/variables.h"
#include "core/vm/vm_code.h"
#include "core/vm/vm_handlers.h"
#include "core/vm/vm_services.h"
#include "core/runtime/with_statement.h"

namespace {

inline VMSlotRef Slot(uint8_t* sp) { return VMSlotRef(sp); }
// Argument i of the running function, which lies on the stack like any value slot.
inline VMSlotRef Arg(VMExecState* state, int32_t i) { return VMSlotRef(reinterpret_cast<uint8_t*>(state->args + i)); }

// The element holder of the last `pushac` and its saved copy.
QPObjectBase* g_arrayRefHolder = nullptr;
QPObjectBase* g_savedArrayRefHolder = nullptr;

// Picks the string table by type: a dstring index goes to the evaluation strings, any other type
// to the data strings. The result is null when the host has not installed the hook, and VM_DoPush
// then pushes a null record.
const char* StringOf(VMExecState* state, int32_t type, int32_t index) {
    const VMHostHooks& hooks = VM_HostHooks();
    (void)state;
    if (type == VM_T_DSTRING) return hooks.evaluationString != nullptr ? hooks.evaluationString(index) : nullptr;
    return hooks.dataString != nullptr ? hooks.dataString(index) : nullptr;
}

// A global by id: a listed global (below 100000) is a dense slot of the global object, any other
// id a named slot of it.
bool GlobalGet(int32_t id, int32_t index, RValue* out) {
    if (id < 100000) return Globals_GetVariable(id, index, out, false, false);
    QPObjectBase* global = Global_Object();
    // Without a global object the access counts as failed, which the callers report like any other
    // failed read or store.
    return global != nullptr && Variable_GetFromObject(global, id, index, out, false, false);
}

bool GlobalSet(int32_t id, int32_t index, RValue& value) {
    if (id < 100000) return Globals_SetVariable(id, index, &value);
    QPObjectBase* global = Global_Object();
    return global != nullptr && Variable_SetOnObject(global, id, index, &value);
}

// A variable reference after decoding: scope already has the 100000 offset applied, and index is
// ARRAY_INDEX_NONE when the instruction carried none. arrayFlag is kept apart because ReadLocal
// turns the variable into an array when it is set.
struct Reference {
    int32_t id;
    int32_t scope;
    int32_t index;
    bool arrayFlag;
};

// Decodes the reference of a .v push or pop: pops the index and the scope as the bits ask.
bool DecodeReference(uint32_t word, uint32_t operand, uint8_t*& sp, VMExecState* state, Reference* ref) {
    // The low 27 bits are the id and the bits above steer the decoding. 0xA0000005 is id 5 with no
    // index and the scope in the instruction word, so nothing is popped; 0x00000005 is id 5 with
    // both index and scope on the stack.
    ref->id = static_cast<int32_t>(operand & 0x07FFFFFFu);
    ref->arrayFlag = (operand & 0x10000000u) != 0;
    ref->index = ARRAY_INDEX_NONE;
    // The index lies above the scope and so has to come off first. A set top bit means no index,
    // unless the array flag is set too: 0xB0000005 still pops one.
    if ((operand & 0x80000000u) == 0 || ref->arrayFlag) {
        if (!VM_CheckStack(state, sp, 4)) return false;
        ref->index = VM_Load<int32_t>(sp);
        sp += 4;
    }
    bool fromStack = false;
    if ((operand & 0x20000000u) != 0) {
        ref->scope = VMWord_Short(word);
    } else {
        // sp is the caller's own pointer, so a failure here leaves an index that was already
        // popped off the stack.
        if (!VM_CheckStack(state, sp, 4)) return false;
        ref->scope = VM_Load<int32_t>(sp);
        sp += 4;
        fromStack = true;
    }
    // The offset reaches scopes that the 16 bits of the word cannot hold: 3 becomes 100003. It is
    // applied before the stack-target test below, which therefore sees the final scope.
    if ((operand & 0x40000000u) != 0) ref->scope += 100000;
    // The stack-target scopes take values from below; one computed at run time was not followed by
    // the code's check, which saw a plain scope there.
    if (fromStack && (ref->scope == -9 || ref->scope == -10) &&
        (VM_CurrentWordFlags(state) & VM_WORD_STACK_TARGET) == 0) {
        VM_Error(state, "%s: scope %d taken from the stack at offset %d", state->identity->name, ref->scope, state->curInstr);
        return false;
    }
    return true;
}

bool ReadLocal(VMExecState* state, const Reference& ref, RValue* out) {
    QPObjectBase* locals = VM_LocalsObject(state);
    if (locals == nullptr) return false;
    RValue* slot = QPObjectBase::SlotById(locals, ref.id);
    if (slot == nullptr) return false;
    // A read with the array flag changes the variable: a local holding 5 is replaced by a new
    // array before the element is looked up. The slot is set to undefined between the release and
    // Array_New, so that it does not hold a released value while the array is made.
    if (ref.arrayFlag && RValue_Kind(*slot) != VALUE_ARRAY) {
        RValue_Release(*slot);
        RValue_InitUndefined(*slot);
        slot->array = Array_New();
        slot->kind = VALUE_ARRAY;
    }
    // The whole value is wanted, so it is copied with its count; with an index or the array flag
    // the read goes through the array access instead.
    if (ref.index == ARRAY_INDEX_NONE && !ref.arrayFlag) {
        RValue_CopyRefCountedVM(*out, *slot);
        return true;
    }
    return RValue_ArrayAccess(*out, *slot, locals, ref.index, ARRAY_ACCESS_READ, false);
}

// Resolves the target value of scope -9 to an object; null with the report made.
QPObjectBase* TargetObject(VMExecState* state, const RValue& target, const Reference& ref, bool* thrown) {
    *thrown = false;
    switch (RValue_Kind(target)) {
        case VALUE_OBJECT:
            // Returned as it stands, null included; PushVariable turns a null object into
            // undefined.
            return target.object;
        case VALUE_PTR:
            // A pointer value may hold any address (ptr() makes one from a number, pushac one to an
            // element): only a live collected object is used as one.
            if (GC_IsCollectedObject(target.ptr)) return target.object;
            if (!VM_BadRefsIgnored())
                Error_Raise("Variable %s.%s(%d, %d) cannot be resolved.", "<unknown>", VM_VariableName(ref.id), ref.id,
                            ref.index == ARRAY_INDEX_NONE ? -1 : ref.index);
            return nullptr;
        case VALUE_REAL:
        case VALUE_STRING:
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_BOOL:
        case VALUE_REF: {
            // A number names an instance or object id, so a target of 7.0 looks up id 7. The read
            // uses the first instance found, while a store through the same scope hands the id to
            // Variable_SetOnTargetId.
            const int32_t id = RValue_GetInt32(target);
            QPObjectBase* found = Instance_FirstOfTarget(id, state->self, state->other);
            if (found == nullptr && !VM_BadRefsIgnored()) Error_Raise("Unable to find instance for object index %d", id);
            return found;
        }
        case VALUE_UNSET:
        case VALUE_UNDEFINED: {
            // Under the tolerance flag nothing is reported; the caller sees null and pushes
            // undefined.
            if (VM_BadRefsIgnored()) return nullptr;
            char text[512];
            std::snprintf(text, sizeof text, "Variable %s.%s(%d, %d) cannot be resolved.", "<unknown>",
                          VM_VariableName(ref.id), ref.id, ref.index == ARRAY_INDEX_NONE ? -1 : ref.index);
            // The two kinds fail differently. An unset target throws a reference error and sets
            // *thrown, which makes PushVariable return at once, while an undefined one is raised
            // as an ordinary error text.
            if (RValue_Kind(target) == VALUE_UNSET) {
                JS_ThrowReferenceError(text);
                *thrown = true;
            } else {
                Error_RaiseText(text);
            }
            return nullptr;
        }
        default:
            return nullptr;
    }
}

// Reads a variable of any scope onto the stack. The reference is decoded first, which may pop an
// index and a scope, then the switch fills result, then unset values and failures are reported,
// and at the end the 16 bytes are written. Paths that report through VM_Error return before that
// write, so nothing is pushed for them.
uint8_t* PushVariable(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecState* state) {
    CurrentOwnerScope bracket(nullptr);
    Reference ref;
    if (!DecodeReference(word, VM_Load<uint32_t>(operand), sp, state, &ref)) return sp;
    RValue result;
    // Starting from unset lets the test after the switch catch a read that succeeded without
    // writing a value.
    RValue_InitUnset(result);
    result.flags = 0;
    bool ok = true;
    // Set by the scopes that take their target from the stack: the result then goes into a slot
    // they have emptied rather than into a new one.
    bool consumedTarget = false;
    // The record is shared by all variable accesses. Without the reset, a range failure of an
    // earlier instruction would be reported for this one.
    Variable_OutOfRangeRecord().flag = false;
    QPObjectBase* self = state->self;
    switch (ref.scope) {
        case -1:
        case -2:
            ok = Variable_GetFromObject(ref.scope == -1 ? self : state->other, ref.id, ref.index, &result, false, false);
            break;
        case -4:
            // This scope has no instance by definition; setting the flag here makes the report at
            // the end speak of a missing instance instead of a failed get.
            Variable_SetNoInstanceFlag(true);
            ok = false;
            break;
        case -5:
            ok = GlobalGet(ref.id, ref.index, &result);
            break;
        case -6:
            // The id decides among three places: a global, a variable of self, or a built-in for
            // ids from the argument base up to 9999. With no argument base registered the base is
            // the largest int, so the remaining ids go to self.
            if (Globals_IsGlobalId(ref.id) != 0) ok = GlobalGet(ref.id, ref.index, &result);
            else if (ref.id < VM_ArgumentBaseId() || ref.id > 9999)
                ok = Variable_GetFromObject(self, ref.id, ref.index, &result, false, false);
            else
                ok = BuiltinVar_Get(reinterpret_cast<CInstance*>(self), ref.id, ref.index, &result);
            break;
        case -7:
            ok = ReadLocal(state, ref, &result);
            break;
        case -8:
            // A local comes before a variable of self, but just for ids from 100000 and when
            // FindSlotById shows that the local exists. If reading it fails, self is tried as
            // well.
            ok = false;
            if (QPObjectBase* locals = ref.id >= 100000 ? VM_LocalsObject(state) : nullptr;
                locals != nullptr && QPObjectBase::FindSlotById(locals, ref.id) != nullptr)
                ok = ReadLocal(state, ref, &result);
            if (!ok) ok = Variable_GetFromObject(self, ref.id, ref.index, &result, false, false);
            break;
        case -9: {
            if (!VM_CheckStack(state, sp, 16)) return sp;
            // Copies the bits without taking a count, so for a moment the slot and target share
            // one reference. It is released once below and the slot is then set to undefined.
            RValue target = *Slot(sp);
            bool thrown = false;
            QPObjectBase* object = TargetObject(state, target, ref, &thrown);
            RValue_Release(target);
            RValue_InitUndefined(*Slot(sp));
            consumedTarget = true;
            // sp still points at the emptied target slot here, so a handler search finds undefined
            // and has nothing to release a second time.
            if (thrown || VM_RunStopped(state)) return sp;
            // Both branches end with undefined as the result and ok set. TargetObject has made any
            // report by now, and leaving ok false would add a second one.
            if (object == nullptr) {
                if (VM_BadRefsIgnored()) RValue_InitUndefined(result);
                ok = VM_BadRefsIgnored();
                if (!ok) {
                    RValue_InitUndefined(result);
                    ok = true;
                }
            } else {
                ok = Variable_GetFromObject(object, ref.id, ref.index, &result, false, false);
            }
            break;
        }
        case -10: {
            if (!VM_CheckStack(state, sp, 32)) return sp;
            // The key is on top and the container 16 bytes below it. Moving sp up by one slot
            // makes the result replace the container, so 32 bytes of operands become 16.
            RValue key = *Slot(sp);
            RValue container = *Slot(sp + 16);
            sp += 16;
            consumedTarget = true;
            if (RValue_Kind(container) == VALUE_ARRAY) {
                ok = RValue_ArrayAccess(result, container, self, RValue_GetInt32(key), ARRAY_ACCESS_READ, false);
            } else if (RValue_Kind(container) == VALUE_OBJECT && container.object != nullptr) {
                RValue name;
                RValue_InitUndefined(name);
                // Members of an object are looked up by name, so the key is turned into text
                // whatever its kind.
                const std::string text = RValue_ToText(key);
                RValue value;
                RValue_InitUndefined(value);
                JS_GetValue(container.object, value, text.c_str());
                result = value;
                // A member that does not exist reads as undefined; left unset it would be reported
                // below as a variable not set before reading.
                if (RValue_Kind(result) == VALUE_UNSET) RValue_InitUndefined(result);
                ok = true;
            } else {
                bool thrown = false;
                // Called just for the report it makes about a container that cannot be indexed.
                // The object it may return is dropped, and undefined is pushed if the run goes on.
                TargetObject(state, container, ref, &thrown);
                RValue_InitUndefined(result);
            }
            RValue_Release(key);
            RValue_Release(container);
            // Both slots emptied: a handler search started in the read finds nothing of them there.
            RValue_InitUndefined(*Slot(sp - 16));
            RValue_InitUndefined(*Slot(sp));
            if (VM_RunStopped(state) || Exception_Unwinding()) return sp;
            break;
        }
        case -13: {
            // The id packs two numbers: the low 8 bits are the argument and the next 8 the number
            // of function levels outward. 0x0203 is argument 3 two levels out, and levels 0 is the
            // running function itself.
            const int32_t slotNumber = ref.id & 0xFF;
            const int32_t levels = (ref.id >> 8) & 0xFF;
            if (levels == 0) {
                // Arguments of the running function are read from the stack; one that the caller
                // did not pass gives undefined instead of an error.
                if (slotNumber < state->argCount) RValue_CopyRefCountedVM(result, *Arg(state, slotNumber));
                else RValue_InitUndefined(result);
            } else {
                QPObjectBase* scope = VM_LocalsObject(state);
                // Follows the chain of enclosing locals one step per level and stops early when it
                // ends, which is reported below.
                for (int32_t i = 0; i < levels && scope != nullptr; ++i) scope = VM_EnclosingLocals(scope);
                if (scope == nullptr) {
                    VM_Error(state, "Unable to find any instance for argument scope '%d / %d'", slotNumber, levels);
                    return sp;
                }
                RValue* slot = QPObjectBase::SlotById(scope, slotNumber);
                // A missing slot leaves result unset, and the test after the switch then reports
                // it.
                if (slot != nullptr) RValue_CopyRefCountedVM(result, *slot);
            }
            break;
        }
        case -14:
            // Pushes the unset value itself. The test after the switch exempts this scope, since
            // the value would otherwise be refused as not set.
            break;
        case -15: {
            // Compared in 64 bits: with no argument base registered the base is
            // INT32_MAX and base + 1 would overflow.
            const int64_t m = VM_ArgumentBaseId();
            // Base + 1 is the argument list with the index choosing the argument, and from base +
            // 2 on the id itself chooses it. With a base of 100, id 101 with index 2 and id 104
            // without one (104 - 100 - 2) both read argument 2.
            if (ref.id == m + 1) {
                const int32_t i = ref.index == ARRAY_INDEX_NONE ? 0 : ref.index;
                if (i >= 0 && i < state->argCount) RValue_CopyRefCountedVM(result, *Arg(state, i));
                else RValue_InitUndefined(result);
            } else if (ref.id >= m + 2) {
                const int32_t i = static_cast<int32_t>(ref.id - m - 2);
                if (i >= 0 && i < state->argCount) RValue_CopyRefCountedVM(result, *Arg(state, i));
                else RValue_InitUndefined(result);
            } else {
                ok = false;
            }
            break;
        }
        case -16: {
            QPObjectBase* statics = VM_CurrentStaticStruct(state);
            ok = statics != nullptr && Variable_GetFromObject(statics, ref.id, ref.index, &result, false, false);
            break;
        }
        default:
            if (ref.scope == -3 || ref.scope >= 0) {
                // Scopes from 0 up, and -3, are resolved by the runtime. A missing instance is
                // reported at once, with the name taken for that scope.
                ok = Variable_GetFromTarget(ref.scope, ref.id, ref.index, &result, false, false);
                if (!ok && Variable_NoInstanceFlag()) {
                    VM_Error(state, "Unable to find any instance for object index '%d' name '%s'", ref.scope,
                             Variable_GetName(ref.scope, ref.id));
                    return sp;
                }
            } else {
                ok = false;
            }
            break;
    }
    // A successful read may still have found a variable that was never assigned. That is an error
    // unless the tolerance flag turns it into undefined.
    if (ok && RValue_Kind(result) == VALUE_UNSET && ref.scope != -14) {
        if (Variable_UnsetTolerance()) {
            RValue_InitUndefined(result);
        } else {
            VM_Error(state, "Variable %s.%s(%d, %d) not set before reading it.", VM_InstanceName(self),
                     VM_VariableName(ref.id), ref.id, ref.index == ARRAY_INDEX_NONE ? -1 : ref.index);
            return sp;
        }
    }
    if (!ok) {
        // The most specific cause goes first: a range failure with its index and length, then a
        // missing instance, then the general message.
        VariableOutOfRange& range = Variable_OutOfRangeRecord();
        if (range.flag)
            VM_Error(state, "Push :: Execution Error - Variable Index [%d] out of range [%d] - %d.%s(%d,%d)", range.index,
                     range.length, ref.scope, VM_VariableName(ref.id), ref.id, ref.index);
        else if (Variable_NoInstanceFlag())
            VM_Error(state, "Unable to find any instance for object index '%d' name '%s'", ref.scope, VM_VariableName(ref.id));
        else
            VM_Error(state, "Push :: Execution Error - Variable Get %d.%s(%d, %d)", ref.scope, VM_VariableName(ref.id),
                     ref.id, ref.index);
        return sp;
    }
    // For scopes -9 and -10 sp already points at an emptied slot that the result overwrites; the
    // others need 16 new bytes.
    if (!consumedTarget) sp -= 16;
    // Moves the bits, so the reference held by result now belongs to the stack slot and must not
    // be released here.
    std::memcpy(sp, &result, sizeof result);
    return sp;
}

// Stores value into the variable the reference names; false when the store failed.
bool StoreVariable(VMExecState* state, const Reference& ref, RValue& value, int32_t valueType, uint8_t*& sp,
                   bool* pushedBool) {
    *pushedBool = false;
    // True means that no further report is due, which includes the paths that have raised an error
    // themselves; VM_DoPop adds its own message for false. The value stays the caller's, which
    // releases it after the store, while sp is moved here for targets taken off and results
    // pushed.
    QPObjectBase* self = state->self;
    // A delete arrives with value undefined, so the scopes without a branch for it store undefined
    // into the variable.
    const bool isDelete = valueType == VM_T_DELETE;
    switch (ref.scope) {
        case -1:
        case -2:
            return Variable_SetOnObject(ref.scope == -1 ? self : state->other, ref.id, ref.index, &value);
        case -5:
            return GlobalSet(ref.id, ref.index, value);
        case -8:
            // Unlike the read of this scope, the store does not look at the locals: a global id
            // goes to the global, anything else to self.
            if (Globals_IsGlobalId(ref.id) != 0) return GlobalSet(ref.id, ref.index, value);
            return Variable_SetOnObject(self, ref.id, ref.index, &value);
        case -6:
            if (Globals_IsGlobalId(ref.id) != 0) return GlobalSet(ref.id, ref.index, value);
            // The same division as in the read: ids outside the range from the argument base to
            // 9999 belong to self, and the rest are built-ins.
            if (ref.id < VM_ArgumentBaseId() || ref.id > 9999) return Variable_SetOnObject(self, ref.id, ref.index, &value);
            {
                const BuiltinVariableEntry* entry = BuiltinVar_Entry(ref.id);
                // A built-in without a setter is read-only. The error is raised here with its
                // name, and true keeps VM_DoPop from reporting it again.
                if (entry == nullptr || entry->setter == nullptr) {
                    Error_Raise("unable to set built in variable %s\n", entry != nullptr ? entry->name : "");
                    return true;
                }
            }
            return BuiltinVar_Set(reinterpret_cast<CInstance*>(self), ref.id, ref.index, &value);
        case -7: {
            QPObjectBase* locals = VM_LocalsObject(state);
            if (isDelete) {
                RValue* slot = locals != nullptr ? QPObjectBase::SlotById(locals, ref.id) : nullptr;
                // Deleting a local leaves its value alone and pushes an int telling whether it is
                // undefined: 1 for a slot holding undefined, 0 for any other value or when there
                // is no locals object.
                const bool undefined = slot != nullptr && RValue_Kind(*slot) == VALUE_UNDEFINED;
                sp -= 4;
                VM_Store<int32_t>(sp, undefined ? 1 : 0);
                *pushedBool = true;
                return true;
            }
            if (locals == nullptr) return true;
            RValue* slot = QPObjectBase::SlotById(locals, ref.id);
            if (slot == nullptr) return false;
            // Makes the locals object the current owner for the length of the store and ends with
            // the block, on every way out.
            CurrentOwnerScope bracket(locals);
            RValue_SetIndexed(*slot, value, locals, ref.index);
            return true;
        }
        case -9: {
            if (!VM_CheckStack(state, sp, 16)) return true;
            // The target is the store's own from here on: its slot is emptied, so that an error raised
            // below finds nothing there to release a second time.
            RValue target = *Slot(sp);
            RValue_InitUndefined(*Slot(sp));
            sp += 16;
            // Releases the target when the case is left, whichever return is taken. It has to
            // outlive the store, because the store works on the object the target refers to.
            struct Release {
                RValue& v;
                ~Release() { RValue_Release(v); }
            } release{target};
            const uint32_t kind = RValue_Kind(target);
            if (isDelete && kind == VALUE_UNSET) {
                JS_ThrowReferenceError("Cannot find variable to delete");
                return true;
            }
            // A numeric target is an id and is resolved by the runtime, not cast to an object.
            if (kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL ||
                kind == VALUE_REF)
                return Variable_SetOnTargetId(RValue_GetInt32(target), ref.id, ref.index, &value);
            // A pointer value is used as an object just when the collector knows it as a live one,
            // the same rule as in TargetObject.
            if ((kind == VALUE_OBJECT || (kind == VALUE_PTR && GC_IsCollectedObject(target.ptr))) &&
                target.object != nullptr)
                return Variable_SetOnObject(target.object, ref.id, ref.index, &value);
            if (!VM_BadRefsIgnored())
                Error_Raise("Variable %s.%s(%d, %d) cannot be resolved.", "<unknown>", VM_VariableName(ref.id), ref.id,
                            ref.index == ARRAY_INDEX_NONE ? -1 : ref.index);
            return true;
        }
        case -10: {
            if (!VM_CheckStack(state, sp, 32)) return true;
            // The same layout as in the read, the key on top of the container. Both slots are
            // emptied and taken off at once, and the struct below releases the two values on every
            // return.
            RValue key = *Slot(sp);
            RValue container = *Slot(sp + 16);
            RValue_InitUndefined(*Slot(sp));
            RValue_InitUndefined(*Slot(sp + 16));
            sp += 32;
            struct Release {
                RValue& a;
                RValue& b;
                ~Release() {
                    RValue_Release(a);
                    RValue_Release(b);
                }
            } release{key, container};
            if (isDelete && RValue_Kind(container) == VALUE_UNSET) {
                JS_ThrowReferenceError("Cannot find variable to delete");
                return true;
            }
            if (RValue_Kind(container) == VALUE_ARRAY) {
                RValue_SetIndexed(container, value, self, RValue_GetInt32(key));
                return true;
            }
            if (RValue_Kind(container) == VALUE_OBJECT && container.object != nullptr) {
                const std::string name = RValue_ToText(key);
                CurrentOwnerScope bracket(container.object);
                RValue* slot = QPObjectBase::SlotByName(container.object, name.c_str());
                // An object that yields no slot for the name drops the value without a report.
                if (slot != nullptr) RValue_Assign(*slot, value);
                return true;
            }
            if (!VM_BadRefsIgnored())
                Error_Raise("Variable %s[%s](%d, %d) cannot be resolved.", "<unknown>", RValue_ToText(key).c_str(), ref.id,
                            ref.index);
            return true;
        }
        case -13: {
            if (isDelete) {
                sp -= 4;
                // Deleting an argument changes nothing and pushes 0 as its answer.
                VM_Store<int32_t>(sp, 0);
                *pushedBool = true;
                return true;
            }
            const int32_t slotNumber = ref.id & 0xFF;
            const int32_t levels = (ref.id >> 8) & 0xFF;
            if (levels == 0) {
                // Storing to an argument that was not passed fails, where reading one gives
                // undefined: there is no stack slot to write to beyond argCount.
                if (slotNumber >= state->argCount) return false;
                RValue_Assign(*Arg(state, slotNumber), value);
                return true;
            }
            QPObjectBase* scope = VM_LocalsObject(state);
            for (int32_t i = 0; i < levels && scope != nullptr; ++i) scope = VM_EnclosingLocals(scope);
            if (scope == nullptr) {
                VM_Error(state, "Unable to find any instance for argument scope '%d / %d'", slotNumber, levels);
                return true;
            }
            RValue_Assign(*QPObjectBase::SlotById(scope, slotNumber), value);
            return true;
        }
        case -15: {
            const int64_t m = VM_ArgumentBaseId();  // 64 bits: see the read path
            // Stays -1 for ids up to the base, and the range test below then refuses the store.
            int32_t i = -1;
            int32_t index = ARRAY_INDEX_NONE;
            // With a base of 100, id 101 with index 2 assigns argument 2 itself, while id 104 with
            // index 5 assigns element 5 of argument 2. That is why index is filled in just for the
            // second form.
            if (ref.id == m + 1) i = ref.index == ARRAY_INDEX_NONE ? 0 : ref.index;
            else if (ref.id >= m + 2) {
                i = static_cast<int32_t>(ref.id - m - 2);
                index = ref.index;
            }
            if (i < 0 || i >= state->argCount) return false;
            RValue_SetIndexed(*Arg(state, i), value, self, index);
            return true;
        }
        case -16: {
            QPObjectBase* statics = VM_CurrentStaticStruct(state);
            if (statics == nullptr) return false;
            CurrentOwnerScope bracket(statics);
            return Variable_SetOnObject(statics, ref.id, ref.index, &value);
        }
        default:
            // Negative scopes without a case above, such as -3, -4 and -14, can be read but not
            // stored to and end in the error below.
            if (ref.scope >= 0) return Variable_SetOnTargetId(ref.scope, ref.id, ref.index, &value);
            VM_Error(state, "Pop :: Execution Error - Variable references invalid object (%d).%s", ref.scope,
                     VM_VariableName(ref.id));
            return true;
    }
}

}  // namespace

// ---------------------------------------------------------------- shared helpers

ScriptString* VM_NewStringRecord(const char* text) {
    // The temporary value is not released, so its record and the reference to it pass to the
    // caller, which gives it back through VM_ReleaseStringRecord or leaves it in a stack slot.
    RValue value;
    RValue_FromText(value, text);
    return value.str;
}

void VM_ReleaseStringRecord(ScriptString* record) {
    if (record != nullptr) ScriptString_Release(record);
}

// Turns a typed stack slot into a full value and returns how many bytes it took, without moving sp
// itself. Ints, shorts and floats widen to reals, so an int slot of 7 gives 7.0 and returns 4,
// while longs and bools keep their kind. An unknown type gives undefined and 0.
int32_t VM_SlotToValue(int32_t type, uint8_t* sp, RValue& out) {
    switch (type) {
        case VM_T_DOUBLE:
            RValue_FromReal(out, VM_Load<double>(sp));
            return 8;
        case VM_T_FLOAT:
            RValue_FromReal(out, VM_Load<float>(sp));
            return 4;
        case VM_T_INT:
        case VM_T_SHORT:
            RValue_FromReal(out, VM_Load<int32_t>(sp));
            return 4;
        case VM_T_LONG:
            RValue_FromInt64(out, VM_Load<int64_t>(sp));
            return 8;
        case VM_T_BOOL:
            RValue_FromBool(out, VM_Load<int32_t>(sp) != 0 ? 1 : 0);
            return 4;
        case VM_T_VAR:
            std::memcpy(&out, sp, sizeof out);
            // The reference moves to out and the slot is emptied; left as it was, an error search
            // over the stack could release the same value twice.
            RValue_InitUndefined(*VMSlotRef(sp));
            return 16;
        case VM_T_STRING:
        case VM_T_DSTRING: {
            auto* record = VM_Load<ScriptString*>(sp);
            // Cleared for the same reason as the var slot above: the record now belongs to out.
            VM_Store<ScriptString*>(sp, nullptr);
            // VM_DoPush stores a null record when the host gave no text, and such a slot reads as
            // the empty string.
            if (record == nullptr) {
                RValue_FromText(out, "");
            } else {
                out.str = record;
                out.flags = 0;
                out.kind = VALUE_STRING;
            }
            return 8;
        }
        default:
            RValue_InitUndefined(out);
            return 0;
    }
}

void RValue_CopyRefCountedVM(RValue& destination, const RValue& source) {
    // The destination is overwritten without a release, so it must hold nothing counted. The
    // callers here pass fresh stack slots or temporaries.
    destination.bits = source.bits;
    destination.flags = source.flags;
    destination.kind = source.kind;
    const uint32_t kind = RValue_Kind(source);
    if (kind == VALUE_ARRAY && source.array != nullptr && ArrayOwner_Get() != nullptr) {
        RValue_CopyRefCounted(destination, source);
        return;
    }
    // The bits above are enough for numbers and other uncounted kinds; for counted ones this call
    // redoes the copy and takes the reference.
    if (ValueKind_IsCounted(source.kind)) RValue_CopyRefCounted(destination, source);
}

QPObjectBase* VM_CurrentStaticStruct(VMExecState* state) {
    const CCode* const code = state->identity->code;
    // A state without a code object has no statics. Callers treat null as a failed access or as
    // statics that are not set up.
    if (code == nullptr) return nullptr;
    return VM_CodeRecordStaticStruct(VM_CodeRecord(code->index));
}

int32_t VM_ArgumentBaseId() {
    static int32_t base = -1;
    // Looked up until it is found once, then kept. While the name is not registered the result is
    // the largest int, so ordinary ids compare as below the base.
    if (base < 0) base = BuiltinVar_FindByName("argument_relative");
    return base < 0 ? 0x7FFFFFFF : base;
}

const char* VM_VariableName(int32_t id) {
    const char* name = Variable_GetName(-1, id);
    // The result goes straight into %s of error messages, so it must not be null.
    return name != nullptr ? name : "<unknown>";
}

const char* VM_InstanceName(QPObjectBase* object) {
    return Object_DescribeForMessage(object, nullptr, -1);
}

// ---------------------------------------------------------------- push

VM_HANDLER(VM_DoPush) {
    // The stack grows downward, so each push lowers sp by the slot size of its type and writes
    // there. Constants come from the operand, except the short, which lies in the instruction word
    // and is widened to a 4-byte int.
    switch (VMWord_Type1(word)) {
        case VM_T_DOUBLE:
        case VM_T_LONG:
            sp -= 8;
            std::memcpy(sp, operand, 8);
            return sp;
        case VM_T_FLOAT:
        case VM_T_INT:
        case VM_T_BOOL:
            sp -= 4;
            std::memcpy(sp, operand, 4);
            return sp;
        case VM_T_SHORT:
            sp -= 4;
            VM_Store<int32_t>(sp, VMWord_Short(word));
            return sp;
        case VM_T_STRING:
        case VM_T_DSTRING: {
            const char* text = StringOf(state, VMWord_Type1(word), VM_Load<int32_t>(operand));
            sp -= 8;
            // A string slot is 8 bytes holding a record of its own, so later instructions can
            // release it without regard to the host's text.
            VM_Store<ScriptString*>(sp, text != nullptr ? VM_NewStringRecord(text) : nullptr);
            return sp;
        }
        case VM_T_VAR:
            return PushVariable(word, sp, operand, state);
        default:
            VM_Error(state, "Push :: Execution Error - Instruction malformed");
            return sp;
    }
}

namespace {
// The general push of a fast form, in tail position: the fast path then keeps nothing for after a
// call (no register saved on its way).
[[gnu::noinline]] VM_STEP_HANDLER(PushVariableStep) {
    const uint32_t word = VM_StepWord(operand);
    // The fast path keeps the position in registers alone. It is written to the state before the
    // general push, which names it in errors and tests the flags of the current word.
    VM_SetPositions(state, word, pc);
    uint8_t* out = PushVariable(word, sp, operand, state);
    // Continues at the position in the state, not at the pc passed in, because the push can end in
    // an error or a handler that changes it.
    return {out, state->pc};
}
}  // namespace

// The fast forms run in the loop's form (an instruction of 8 bytes: the word and the reference),
// and in the first form for the groups' fallbacks.
template <bool kThread>
VM_STEP_HANDLER(VM_StepPushLocalFast) {
    const RValue* slot = VM_FastLocal(state, operand);
    // Plain kinds are moved as 16 bytes with no count to take. Anything else goes to the general
    // push with sp untouched, so the instruction starts over there as if nothing had been tried.
    if (__builtin_expect(VM_PlainKind(slot->kind), 1)) {
        sp -= 16;
        VM_MoveValue(sp, slot);
        VM_NEXT(sp, pc + 8);
    }
    VM_TAIL_CALL return PushVariableStep(sp, operand, state, pc, table);
}
// The template is defined in this file, so the loop's form has to be instantiated here for other
// files to link to it.
template VMStep VM_StepPushLocalFast<true>(uint8_t*, const uint8_t*, VMExecState*, intptr_t, const void*);
VM_HANDLER(VM_DoPushLocalFast) {
    (void)word;  // read from the code before the operand
    // Outside the loop the position comes from curInstr and just the new sp is returned; the
    // caller goes by the pc in the state.
    return VM_StepPushLocalFast<false>(sp, operand, state, state->curInstr, state->handlers).sp;
}

VM_HANDLER(VM_DoPushLocalElement) {
    // topFrame is the upper end of the frame, so this asks whether the 4-byte index lies within
    // it. If not, the general push makes the check again and reports it.
    if (__builtin_expect(sp + 4 <= state->topFrame, 1)) {
        if (const RValue* element = VM_DirectElement(VM_FastLocal(state, operand), VM_Load<int32_t>(sp), false)) {
            // The 4-byte index goes and the 16-byte element comes, so sp drops by 12: with the
            // index at offset 100 the element fills 88 to 103.
            sp -= 12;
            VM_MoveValue(sp, element);
            return sp;
        }
    }
    return PushVariable(word, sp, operand, state);
}

template <bool kThread>
VM_STEP_HANDLER(VM_StepPushArgumentFast) {
    const int32_t number = static_cast<int32_t>(VM_Load<uint32_t>(operand) & 0xFFu);
    // An argument that was not passed has no stack slot to copy from, so the general push decides
    // what to give for it.
    if (__builtin_expect(number < state->argCount, 1)) {
        const auto* at = reinterpret_cast<const uint8_t*>(state->args + number);
        if (VM_PlainAt(at)) {
            sp -= 16;
            VM_MoveValue(sp, at);
            VM_NEXT(sp, pc + 8);
        }
    }
    VM_TAIL_CALL return PushVariableStep(sp, operand, state, pc, table);
}
template VMStep VM_StepPushArgumentFast<true>(uint8_t*, const uint8_t*, VMExecState*, intptr_t, const void*);
VM_HANDLER(VM_DoPushArgumentFast) {
    (void)word;  // read from the code before the operand
    return VM_StepPushArgumentFast<false>(sp, operand, state, state->curInstr, state->handlers).sp;
}

VM_HANDLER(VM_DoPushI) {
    (void)operand;
    (void)state;
    sp -= 4;
    VM_Store<int32_t>(sp, VMWord_Short(word));
    return sp;
}

VM_HANDLER(VM_DoPushLocal) {
    // The mask drops the steering bits of the reference. This instruction has its scope fixed and
    // pops neither index nor scope.
    const int32_t id = static_cast<int32_t>(VM_Load<uint32_t>(operand) & 0x07FFFFFFu);
    QPObjectBase* const locals = VM_LocalsObject(state);
    RValue* slot = locals != nullptr ? QPObjectBase::SlotById(locals, id) : nullptr;
    // A missing locals object, a missing slot and an unset value are treated alike: an error, or
    // undefined under the tolerance flag.
    if (slot == nullptr || RValue_Kind(*slot) == VALUE_UNSET) {
        if (!Variable_UnsetTolerance()) {
            VM_Error(state, "local variable %s(%d) not set before reading it.", VM_VariableName(id), id);
            return sp;
        }
        sp -= 16;
        RValue_InitUndefined(*Slot(sp));
        return sp;
    }
    (void)word;
    sp -= 16;
    RValue_CopyRefCountedVM(*Slot(sp), *slot);
    return sp;
}

VM_HANDLER(VM_DoPushGlobal) {
    (void)word;
    const int32_t id = static_cast<int32_t>(VM_Load<uint32_t>(operand) & 0x07FFFFFFu);
    RValue value;
    RValue_InitUnset(value);
    value.flags = 0;
    // The result is not tested: a failed read leaves value unset as it was set up, and the test
    // below covers both cases.
    GlobalGet(id, ARRAY_INDEX_NONE, &value);
    if (RValue_Kind(value) == VALUE_UNSET && !Variable_UnsetTolerance()) {
        VM_Error(state, "global variable name '%s' index (%d) not set before reading it.", VM_VariableName(id), id);
        return sp;
    }
    if (RValue_Kind(value) == VALUE_UNSET) RValue_InitUndefined(value);
    sp -= 16;
    std::memcpy(sp, &value, sizeof value);
    return sp;
}

VM_HANDLER(VM_DoPushBuiltin) {
    (void)word;
    const int32_t index = static_cast<int32_t>(VM_Load<uint32_t>(operand) & 0x07FFFFFFu);
    if (index < 0 || index >= BuiltinVar_Count()) {
        VM_Error(state, "DoPushBuiltin :: variable index is out of range %d max is %d", index, BuiltinVar_Count());
        return sp;
    }
    RValue value;
    // Starting from undefined means that a getter that writes nothing still leaves a proper value
    // to push.
    RValue_InitUndefined(value);
    BuiltinVar_Get(nullptr, index, ARRAY_INDEX_NONE, &value);
    sp -= 16;
    std::memcpy(sp, &value, sizeof value);
    return sp;
}

// ---------------------------------------------------------------- pop

namespace {

// Takes the value of a pop by its type into a full value; the bytes consumed (-1: refused).
int32_t TakeValue(VMExecState* state, int32_t type, uint8_t* at, RValue& value, bool intAsInt64) {
    // The types listed first are checked against the frame and converted by VM_SlotToValue, which
    // also empties the slot. Types without a case here are refused with an error and -1, and
    // VM_DoPop then stops without storing.
    switch (type) {
        case VM_T_DOUBLE:
        case VM_T_INT:
        case VM_T_BOOL:
        case VM_T_STRING:
        case VM_T_VAR:
            if (!VM_CheckStack(state, at, VM_SlotSize(type))) return -1;
            return VM_SlotToValue(type, at, value);
        case VM_T_LONG:
            if (!VM_CheckStack(state, at, 8)) return -1;
            // The form of the pop decides the kind: a long of 5 stays an int64 for a pop of type
            // var and becomes the real 5.0 for one of type int.
            if (intAsInt64) RValue_FromInt64(value, VM_Load<int64_t>(at));
            else RValue_FromReal(value, static_cast<double>(VM_Load<int64_t>(at)));
            return 8;
        default:
            VM_Error(state, "Pop :: Execution Engine");
            return -1;
    }
}

}  // namespace

VM_HANDLER(VM_DoPop) {
    // There are two instructions in one: with a short as first type the pop rearranges the stack
    // and stores nothing, otherwise it stores a value into a variable. For a store, type1 fixes
    // the order of value and reference on the stack and type2 is the type of the value.
    const int32_t type1 = VMWord_Type1(word);
    const int32_t type2 = VMWord_Type2(word);
    if (type1 == VM_T_SHORT) {
        // The swap form.
        const int32_t e = VM_SlotSize(type2);
        // Exchanges the top item of e bytes with the d bytes below it, then moves sp. With type2
        // var and a low byte of 4, e and d are both 16 and the two top values change places; the
        // second byte, also in units of 4 bytes, gives the final move.
        const int32_t d = static_cast<int8_t>(word & 0xFF) * 4;
        const int32_t move = static_cast<int8_t>((word >> 8) & 0xFF) * 4;
        // The count is a signed byte, so values from 0x80 up come out negative. They must be
        // refused before the copies below, where the cast to size_t would make them huge.
        if (d < 0 || !VM_CheckStack(state, sp, e + d)) {
            if (d < 0) VM_Error(state, "Pop :: Execution Error - Instruction malformed");
            return sp;
        }
        uint8_t saved[16];
        std::memcpy(saved, sp, static_cast<size_t>(e));
        std::memmove(sp, sp + e, static_cast<size_t>(d));
        std::memcpy(sp + d, saved, static_cast<size_t>(e));
        return sp + move;
    }
    if (type1 != VM_T_INT && type1 != VM_T_VAR) {
        VM_Error(state, "Pop :: Execution Error - Instruction malformed");
        return sp;
    }
    // The value taken off the stack is the pop's own (its slot emptied, see VM_SlotToValue) and goes
    // when the pop ends, also by an error: every slot the instruction began with then holds what it
    // held or nothing, as the handler search expects.
    RValue value;
    // Undefined is also what a delete stores, since that form takes no value from the stack.
    RValue_InitUndefined(value);
    struct ReleaseValue {
        RValue& v;
        ~ReleaseValue() { RValue_Release(v); }
    } releaseValue{value};
    Reference ref;
    const uint32_t refBits = VM_Load<uint32_t>(operand);
    // The bytes of a value that lies below the target the store takes off the top.
    int32_t valueBelowTarget = 0;
    if (type1 == VM_T_INT) {
        // With type int the value lies on top of the index and scope, so it has to be taken before
        // the reference can be decoded.
        const int32_t bytes = TakeValue(state, type2, sp, value, false);
        if (bytes < 0) return sp;
        sp += bytes;
        if (!DecodeReference(word, refBits, sp, state, &ref)) return sp;
    } else {
        if (!DecodeReference(word, refBits, sp, state, &ref)) return sp;
        // With type var the index and scope are on top, then the target of scope -9 or the key and
        // container of -10, and the value lies under them. The scope must therefore be known
        // before the value can be found.
        const int32_t targetBytes = ref.scope == -9 ? 16 : ref.scope == -10 ? 32 : 0;
        if (type2 == VM_T_DELETE || type2 == VM_T_NONE) {
            if (type2 == VM_T_NONE) RValue_InitUnset(value);
        } else {
            // For scope -9 with a double, the target fills the 16 bytes at sp and the value is
            // read at sp + 16. StoreVariable takes the 16 off and the 8 of the value follow after
            // the store.
            const int32_t bytes = TakeValue(state, type2, sp + targetBytes, value, true);
            if (bytes < 0) return sp;
            if (targetBytes > 0) valueBelowTarget = bytes;
            else sp += bytes;
        }
    }
    if ((refBits & 0x10000000u) != 0) value.flags &= ~2u;
    Variable_OutOfRangeRecord().flag = false;
    bool pushedBool = false;
    const bool ok = StoreVariable(state, ref, value, type2, sp, &pushedBool);
    // Must come after the store, which has taken the target off by then, and before the returns
    // below, so that the value's bytes are gone on every path.
    sp += valueBelowTarget;
    // An error raised in the store has been reported or thrown already, and a second report would
    // cover it.
    if (VM_RunStopped(state) || Exception_Unwinding()) return sp;
    // The range flag is tested even when the store returned true, because the paths through
    // RValue_SetIndexed return true whatever became of the index.
    if (!ok || Variable_OutOfRangeRecord().flag) {
        VariableOutOfRange& range = Variable_OutOfRangeRecord();
        if (range.flag)
            VM_Error(state, "Pop :: Execution Error - Variable Index [%d] out of range [%d] - %d.%s(%d,%d)", range.index,
                     range.length, ref.scope, VM_VariableName(ref.id), ref.id, ref.index);
        else
            VM_Error(state, "Pop :: Execution Error - Variable set failed %s - read only variable?", VM_VariableName(ref.id));
    }
    return sp;
}

namespace {
uint8_t* PopLocalGeneral(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecState* state);

// The general store, out of the fast forms' way: inlined, it made the fast path save and restore
// six registers and a stack frame on every store.
[[gnu::noinline]] VM_STEP_HANDLER(PopLocalGeneralStep) {
    // The word sits in the code before the operand. It is read again here, and the position is
    // written to the state, since the fast forms have done neither.
    const uint32_t word = VM_StepWord(operand);
    VM_SetPositions(state, word, pc);
    uint8_t* out = PopLocalGeneral(word, sp, operand, state);
    return {out, state->pc};
}
}  // namespace

namespace {
// A plain value into a plain element of a local array (the index below it): the 16 bytes. Apart
// from the store into a local, whose fast path then needs no register saved for the array's calls.
template <bool kThread>
[[gnu::noinline]] VM_STEP_HANDLER(PopLocalElementStep) {
    // The 4-byte index is on top and the 16-byte value under it, 20 bytes that must lie within the
    // frame. If one of the tests fails, nothing has been changed and the general store begins from
    // the same sp.
    if (sp + 20 <= state->topFrame && VM_PlainAt(sp + 4)) {
        if (RValue* element = VM_DirectElement(VM_FastLocal(state, operand), VM_Load<int32_t>(sp), true)) {
            VM_MoveValue(element, sp + 4);
            VM_NEXT_KEPT(sp + 20, pc + 8);
        }
    }
    VM_TAIL_CALL return PopLocalGeneralStep(sp, operand, state, pc, table);
}
}  // namespace

// A plain value into a plain or unset local: the 16 bytes.
template <bool kThread>
VM_STEP_HANDLER(VM_StepPopLocalPlain) {
    // Relies on the 16 bytes at sp lying within the frame, where the element form tests its 20
    // bytes first.
    RValue* slot = VM_FastLocal(state, operand);
    VM_AssumeInFrame(state, sp, 16);
    // Both sides matter: the old value is overwritten without a release and the new one is moved
    // without taking a count, so neither may be a counted kind.
    if (__builtin_expect(VM_FastStoreTarget(slot->kind) && VM_PlainAt(sp), 1)) {
        VM_MoveValue(slot, sp);
        VM_NEXT_KEPT(sp + 16, pc + 8);
    }
    VM_TAIL_CALL return PopLocalGeneralStep(sp, operand, state, pc, table);
}
template VMStep VM_StepPopLocalPlain<true>(uint8_t*, const uint8_t*, VMExecState*, intptr_t, const void*);

template <bool kThread>
VM_STEP_HANDLER(VM_StepPopLocalFast) {
    // Chooses by the no-index bit and the array flag. 0xA0000005 masks to 0x80000000 and is a
    // plain store, 0x20000005 masks to 0 and stores an element, and 0xB0000005 has the array flag
    // and takes the general way.
    const uint32_t refBits = VM_Load<uint32_t>(operand);
    if ((refBits & 0x90000000u) == 0x80000000u) VM_TAIL_CALL return VM_StepPopLocalPlain<kThread>(sp, operand, state, pc, table);
    if ((refBits & 0x90000000u) == 0) VM_TAIL_CALL return PopLocalElementStep<kThread>(sp, operand, state, pc, table);
    VM_TAIL_CALL return PopLocalGeneralStep(sp, operand, state, pc, table);
}
template VMStep VM_StepPopLocalFast<true>(uint8_t*, const uint8_t*, VMExecState*, intptr_t, const void*);

namespace {

// The general store of a local (the scope from the word).
uint8_t* PopLocalGeneral(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecState* state) {
    const uint32_t refBits = VM_Load<uint32_t>(operand);
    Variable_OutOfRangeRecord().flag = false;
    Reference ref;
    if (!DecodeReference(word, refBits, sp, state, &ref)) return sp;
    if (!VM_CheckStack(state, sp, 16)) return sp;
    // The slot keeps its bits during the store and shares its one reference with held; the release
    // further down covers both.
    RValue held = VM_Load<RValue>(sp);
    RValue* value = &held;
    QPObjectBase* locals = VM_LocalsObject(state);
    // Without a locals object or a slot the value is dropped, but it is still released and taken
    // off the stack below.
    if (locals != nullptr) {
        RValue* slot = QPObjectBase::SlotById(locals, ref.id);
        if (slot != nullptr) {
            CurrentOwnerScope bracket(locals);
            RValue_SetIndexed(*slot, *value, locals, ref.index);
        }
    }
    RValue_Release(*value);
    RValue_InitUndefined(*Slot(sp));  // released: an error below finds nothing there
    sp += 16;
    if (Variable_OutOfRangeRecord().flag) {
        VariableOutOfRange& range = Variable_OutOfRangeRecord();
        // Just the flag is cleared. The index and length remain in the record for the message, and
        // the next access does not find an old failure.
        Variable_OutOfRangeRecord().flag = false;
        VM_Error(state, "Pop :: Execution Error - Variable Index [%d] out of range [%d] - %d.%s(%d,%d)", range.index,
                 range.length, -7, VM_VariableName(ref.id), ref.id, ref.index);
    }
    return sp;
}

}  // namespace

// ---------------------------------------------------------------- dup

VM_HANDLER(VM_DoDup) {
    (void)operand;
    const int32_t type = VMWord_Type1(word);
    // Brings the short back to 16 unsigned bits, so that its top bit can select the swap form.
    const int32_t s = VMWord_Short(word) & 0xFFFF;
    if ((s & 0x8000) != 0) {
        // The low 11 bits count the items on top and the next 4 the items under them, and the two
        // blocks change places. 0x8801 gives d = 1 and e = 1, which swaps the two top items.
        const int32_t d = s & 0x7FF;
        const int32_t e = (s >> 11) & 0xF;
        int32_t item = 0;
        if (type == VM_T_INT) item = 4;
        else if (type == VM_T_VAR) item = 16;
        else {
            Error_Raise("Argument type %d currently unhandled by DoDup swap mode", type);
            return sp;
        }
        if (!VM_CheckStack(state, sp, (d + e) * item)) return sp;
        // The extra byte keeps the size above zero when d is 0.
        uint8_t* temp = static_cast<uint8_t*>(__builtin_alloca(static_cast<size_t>(d * item) + 1));
        std::memcpy(temp, sp, static_cast<size_t>(d * item));
        std::memmove(sp, sp + d * item, static_cast<size_t>(e * item));
        std::memcpy(sp + e * item, temp, static_cast<size_t>(d * item));
        return sp;
    }
    // The count is stored less one: 0 duplicates the top item, 1 the top two, which keep their
    // order in the copy.
    const int32_t n = (s & 0x7FFF) + 1;
    const int32_t item = VM_SlotSize(type);
    if (item == 0 || type == VM_T_SHORT) return sp;
    if (!VM_CheckStack(state, sp, n * item)) return sp;
    // The call returns the sp to go on with, so the source address must be taken after it and not
    // before.
    sp = VM_EnsureRoom(sp, state, n * item);
    if (state->aborted) return sp;
    uint8_t* source = sp;
    sp -= n * item;
    // For numbers these raw bytes are the finished copy. Var and string slots are written again
    // below, because a second slot with the same bits would be released twice for one count.
    std::memcpy(sp, source, static_cast<size_t>(n * item));
    for (int32_t i = 0; i < n; ++i) {
        uint8_t* at = sp + i * item;
        if (type == VM_T_VAR) {
            RValue copy;
            RValue_CopyRefCountedVM(copy, *Slot(source + i * item));
            std::memcpy(at, &copy, sizeof copy);
        } else if (type == VM_T_STRING || type == VM_T_DSTRING) {
            auto* record = VM_Load<ScriptString*>(source + i * item);
            // The copy gets a record of its own made from the text, so the two slots can be
            // released independently.
            VM_Store<ScriptString*>(at, record != nullptr ? VM_NewStringRecord(record->text) : nullptr);
        }
    }
    return sp;
}

// ---------------------------------------------------------------- popz and break

namespace {

uint8_t* Popz(uint32_t word, uint8_t* sp, VMExecState* state) {
    const int32_t type = VMWord_Type1(word);
    // Types from 7 up take no bytes here, so the instruction does nothing for them.
    const int32_t bytes = type >= 7 ? 0 : VM_SlotSize(type);
    if (bytes == 0) return sp;
    if (!VM_CheckStack(state, sp, bytes)) return sp;
    if (type == VM_T_VAR) {
        RValue value = VM_Load<RValue>(sp);
        if (RValue_Kind(value) == VALUE_UNSET) {
            // The slot is taken off before the error is thrown, so that the unset value is gone
            // when a handler takes over.
            sp += 16;
            JS_ThrowReferenceError("DoPopNull : Could not find variable");
            return sp;
        }
        RValue_Release(value);
    } else if (type == VM_T_STRING) {
        VM_ReleaseStringRecord(VM_Load<ScriptString*>(sp));
    }
    return sp + bytes;
}

// The array a value or an element reference designates. Only a slot that the code's check saw
// come from pushac is followed as a reference: a pointer value of any other origin is no array.
RValue* ArrayTarget(RValue* slot, VMExecState* state) {
    // Callers compare the result with the slot they passed. If it differs, the slot held a mere
    // pointer into another variable's array and there is nothing to release.
    if ((VM_CurrentWordFlags(state) & VM_WORD_ELEMENT_REF) != 0 && RValue_Kind(*slot) == VALUE_PTR &&
        slot->ptr != nullptr)
        return static_cast<RValue*>(slot->ptr);
    return slot;
}

}  // namespace

VM_HANDLER(VM_DoPopzBreak) {
    (void)operand;
    // Words with 0xFF in the top byte are the break group, whose low 16 bits hold a signed
    // operation number; lower words are a popz.
    if (word < 0xFF000000u) return Popz(word, sp, state);
    const int32_t op = VMWord_Short(word);
    switch (op) {
        case 0:
            return VM_DoBreakpoint(word, sp, state);
        case -1: {
            if (!VM_CheckStack(state, sp, 4)) return sp;
            const int32_t index = VM_Load<int32_t>(sp);
            // Looks at the index without taking it off: 0 to 31999 pass, and the next instruction
            // finds the value where it was.
            if (index < 0) VM_Error(state, "Array index must be positive");
            else if (index > 31999) VM_Error(state, "Array index must be < %d", 32000);
            return sp;
        }
        case -2: {
            if (!VM_CheckStack(state, sp, 20)) return sp;
            // Takes the index and the array, or a reference to one, and leaves the element: 20
            // bytes become 16, the result lying where the array was.
            const int32_t index = VM_Load<int32_t>(sp);
            sp += 4;
            RValue held = VM_Load<RValue>(sp);
            RValue* slot = &held;
            RValue* array = ArrayTarget(slot, state);
            RValue result;
            RValue_InitUndefined(result);
            Variable_OutOfRangeRecord().flag = false;
            const bool ok = RValue_ArrayAccess(result, *array, state->self, index, ARRAY_ACCESS_READ, false);
            // The array is given up after the element has been read from it, and just when the
            // slot itself held it.
            if (array == slot) RValue_Release(*slot);
            // Written before the error below is raised, so that the slot holds the result instead
            // of the array that was just released.
            std::memcpy(sp, &result, sizeof result);
            if (!ok && Variable_OutOfRangeRecord().flag)
                Error_Raise("Variable Index [%d] out of range [%d]", Variable_OutOfRangeRecord().index,
                            Variable_OutOfRangeRecord().length);
            return sp;
        }
        case -3: {
            if (!VM_CheckStack(state, sp, 36)) return sp;
            // The operands are the 4-byte index, the reference of 16 bytes and the value of 16
            // bytes under it, 36 in all, which go at the end even if the store failed.
            const int32_t index = VM_Load<int32_t>(sp);
            RValue heldReference = VM_Load<RValue>(sp + 4);
            RValue heldValue = VM_Load<RValue>(sp + 20);
            RValue* reference = &heldReference;
            RValue* value = &heldValue;
            if (RValue_Kind(*reference) != VALUE_PTR || reference->ptr == nullptr) {
                Error_Raise("Array setup incorrect");
            } else {
                CurrentOwnerStack_Push(g_arrayRefHolder);
                Variable_OutOfRangeRecord().flag = false;
                RValue_SetIndexed(*static_cast<RValue*>(reference->ptr), *value, state->self, index);
                // The owner is popped before a range error is raised, which keeps the owner stack
                // balanced if the error does not come back here.
                CurrentOwnerStack_Pop(1);
                if (Variable_OutOfRangeRecord().flag)
                    Error_Raise("Variable Index [%d] out of range [%d]", Variable_OutOfRangeRecord().index,
                                Variable_OutOfRangeRecord().length);
            }
            g_arrayRefHolder = nullptr;
            RValue_Release(*value);
            return sp + 36;
        }
        case -4: {
            if (!VM_CheckStack(state, sp, 20)) return sp;
            // Goes one dimension down: the index and the array on the stack are replaced by a
            // pointer to the element, which a later break instruction follows as its array.
            const int32_t index = VM_Load<int32_t>(sp);
            sp += 4;
            VMSlotRef held(sp);
            RValue* slot = held.get();
            RValue* array = ArrayTarget(slot, state);
            // A variable that holds nothing yet has no array to grow, so it is reported like an
            // index out of range, with length 0.
            if (index < 0 || RValue_Kind(*array) == VALUE_UNDEFINED || RValue_Kind(*array) == VALUE_UNSET) {
                Error_Raise("Variable Index [%d] out of range [%d]", index, 0);
                return sp;
            }
            if (RValue_Kind(*array) != VALUE_ARRAY || array->array == nullptr) {
                Error_Raise("variable is not an array");
                return sp;
            }
            RefDynamicArrayOfRValue* holder = array->array;
            // Storing past the end grows the array to fit: index 5 in an array of length 3 sets
            // the length to 6.
            if (index >= holder->Length() && !holder->SetLength(index + 1)) {
                Error_Raise("Variable Index [%d] out of range [%d]", index, holder->Length());
                return sp;
            }
            RValue* element = holder->ElementAt(index);
            // The element has to be an array itself for the next index. Any other value in it is
            // released and replaced by a new array, so a 5 stored there is lost.
            if (RValue_Kind(*element) != VALUE_ARRAY) {
                RValue_Release(*element);
                element->array = Array_New();
                element->flags = 0;
                element->kind = VALUE_ARRAY;
            }
            g_arrayRefHolder = nullptr;
            if (array == slot) {
                // The slot keeps nothing of its own: the array lives on in the variable it came from.
                RValue_Release(*slot);
            }
            RValue_FromPointer(*slot, element);
            return sp;
        }
        case -5: {
            if (!VM_CheckStack(state, sp, 4)) return sp;
            // The token is only an identity (compared with and stored as arrays' owners, never
            // followed), so a number from the code may stand for it.
            const int32_t token = VM_Load<int32_t>(sp);
            ArrayOwner_Set(reinterpret_cast<QPObjectBase*>(static_cast<intptr_t>(token)));
            return sp + 4;
        }
        case -6: {
            QPObjectBase* statics = VM_CurrentStaticStruct(state);
            // Slot 99999 of the statics is a marker. Its presence is what counts, not its value,
            // so the search uses FindSlotById; operation -7 below sets it.
            const bool ok = statics != nullptr && QPObjectBase::FindSlotById(statics, 99999) != nullptr;
            sp -= 4;
            VM_Store<int32_t>(sp, ok ? 1 : 0);
            return sp;
        }
        case -7: {
            QPObjectBase* statics = VM_CurrentStaticStruct(state);
            // Creates or sets the marker that operation -6 looks for, after which that one pushes
            // 1.
            if (statics != nullptr) RValue_AssignReal(*QPObjectBase::SlotById(statics, 99999), 1.0);
            return sp;
        }
        case -8:
            // There is room for one saved holder: this operation copies it, and -9 puts it back
            // and clears the copy.
            g_savedArrayRefHolder = g_arrayRefHolder;
            return sp;
        case -9:
            g_arrayRefHolder = g_savedArrayRefHolder;
            g_savedArrayRefHolder = nullptr;
            return sp;
        case -10: {
            if (!VM_CheckStack(state, sp, 16)) return sp;
            const RValue value = VM_Load<RValue>(sp);
            // True for undefined and for a pointer value that is null. The value is not taken off;
            // the int goes on top of it, so that the code can still use the value after testing.
            const bool nullish = RValue_Kind(value) == VALUE_PTR ? value.ptr == nullptr
                                                                 : RValue_Kind(value) == VALUE_UNDEFINED;
            sp -= 4;
            VM_Store<int32_t>(sp, nullish ? 1 : 0);
            return sp;
        }
        default:
            // The number is cut back to 16 bits for the message, so -11 is shown as 0000fff5
            // without its sign bits.
            VM_Error(state, "Unhandled break instruction %08x", static_cast<uint32_t>(static_cast<uint16_t>(op)));
            return sp;
    }
}

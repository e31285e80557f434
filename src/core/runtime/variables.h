// Variable access by id: reading and writing a variable of an instance, a struct, a target (an
// instance id, an object index, every instance of the room) or the global object, the failure
// reports of those paths, and the saved-game form of the global variables.
//
// A bool result is true when the variable was read or written. The array index ARRAY_INDEX_NONE
// (0x80000000) means no index. Reads fill the process-wide records of core/runtime/variable_state.h (the
// current holder, the no-instance flag, the out-of-range record), valid until the next access.
// Main thread only.
#pragma once

#include <cstdint>

#include "core/runtime/rvalue.h"

class QPObjectBase;

// What writes into managed instances need from a rollback session (networking): whether one runs,
// whether it forbids writes right now and why ("" when it does not). The runner installs the record
// at start-up; without it no session runs.
struct VariableRollbackServices {
    bool (*sessionActive)() = nullptr;
    bool (*writesForbidden)() = nullptr;
    const char* (*readOnlyReason)() = nullptr;
};
void Variable_SetRollbackServices(const VariableRollbackServices& services);

// ---- objects ----

// out becomes unset; an instance's built-in variable (id below the instance-variable mark) is read by
// its getter; otherwise the own slot (dense, then the property map), else the first object of the
// prototype chain that has it. Without one: false, or with create a new empty array in a new slot.
// The object's own slot of a variable when a whole-value read (no index) may copy it as it stands:
// present on the object itself (dense or in the property map) and holding neither an array nor an
// accessor; null otherwise (built-ins, inherited or missing variables, arrays, accessors), where
// Variable_GetFromObject is the read. Copying the slot gives what Variable_GetFromObject would, without
// its holder bookkeeping, which only arrays and accessors use.
//
// `hint`, when given, is where the caller last found this id in a property map (any number at first,
// kept by the caller per name): the entry there is taken when it holds the id, without a search, and a
// search stores where it found the entry. Objects of one kind that set their variables in one order
// lay their maps out alike, so one hint per name serves all of them.
const RValue* Variable_PlainOwnSlot(QPObjectBase* object, int32_t id, int32_t* hint = nullptr);
// Stores a number or a flag (a real or a boolean) into the object's own slot of a variable when the
// slot holds a value with nothing to release or reach (a number, a flag, undefined): true when stored,
// with the same result as Variable_SetOnObject. False, storing nothing, for everything else (built-ins,
// missing or inherited variables, arrays, accessors, strings, references, writes a rollback session
// checks), where Variable_SetOnObject is the store.
// `hint` as for Variable_PlainOwnSlot.
bool Variable_StorePlainOwn(QPObjectBase* object, int32_t id, const RValue& value, int32_t* hint = nullptr);
// Variable_StorePlainOwn, and also the first store into an object that lacks the variable of a whole
// value with nothing to count or reach (a number, a flag or a reference): the slot is made in the
// object's own map as Variable_SetOnObject makes it. False, storing and making nothing, where that
// write does more (built-ins, dense objects, an accessor on the prototype, counted values, stores over
// anything but a number, flag or undefined, writes a rollback session checks), or for a reference over
// an existing slot; Variable_SetOnObject is the store then.
bool Variable_StorePlainOwnOrNew(QPObjectBase* object, int32_t id, const RValue& value, int32_t* hint = nullptr);
// Whether a rollback session runs: its rules then check every write into an instance.
bool Variable_RollbackSessionActive();
bool Variable_GetFromObject(QPObjectBase* object, int32_t id, int32_t arrayIndex, RValue* out, bool create,
                            bool extra);
// Writes through an instance's built-in setter, an accessor on the first prototype, or the own slot
// (made when missing). Rollback sessions forbid writes to managed instances and stores of references
// to unmanaged instances into them: reported, nothing written, false.
bool Variable_SetOnObject(QPObjectBase* object, int32_t id, int32_t arrayIndex, RValue* value);

// ---- targets: -3 every instance of the room, 0..99999 an object index, 100000+ an instance id ----

// Reads from the first alive instance of the target; false with the no-instance flag when none.
bool Variable_GetFromTarget(int32_t target, int32_t id, int32_t arrayIndex, RValue* out, bool create,
                            bool extra);
bool Variable_GetFromObjectIndex(int32_t objectIndex, int32_t id, int32_t arrayIndex, RValue* out,
                                 bool create, bool extra);
// As Variable_GetFromTarget, with -5 the global object and -4 undefined; a failed read raises one
// report. A target with no alive instance fails (out undefined) rather than passing for a read.
bool Variable_GetFromAnyTargetOrReport(int32_t target, int32_t id, int32_t arrayIndex, RValue* out,
                                       bool create, bool extra);
bool Variable_GetFromTargetOrReport(int32_t target, int32_t id, int32_t arrayIndex, RValue* out);
// Numbers (real, int32, int64, bool, ref) are target ids, object values are read directly.
void Variable_GetFromTargetValue(const RValue& target, int32_t id, int32_t arrayIndex, RValue* out);
bool Variable_GetFromTargetValueOrReport(const RValue& target, int32_t id, int32_t arrayIndex, RValue* out);

// Writes on every alive instance of the target; a missing target is reported. The last write's result.
bool Variable_SetOnTargetId(int32_t target, int32_t id, int32_t arrayIndex, RValue* value);
// Writes straight into the slots (no built-in setters, rollback rules or accessors); missing targets
// are skipped silently.
bool Variable_SetOnTargetIdDirect(int32_t target, int32_t id, int32_t arrayIndex, RValue* value);
bool Variable_SetOnTargetValue(const RValue& target, int32_t id, int32_t arrayIndex, RValue* value);
bool Variable_SetOnTargetValueDirect(const RValue& target, int32_t id, int32_t arrayIndex, RValue* value);

// ---- globals: slots of the global object's dense slot array ----

// False when the global object has no such slot. With createArray a slot that holds no array
// becomes a new empty array first.
bool Globals_GetVariable(int32_t slot, int32_t arrayIndex, RValue* out, bool createArray, bool extra);
// Assigns, keeping the slot's property flags (7 for a slot that was unset); false without the slot.
bool Globals_SetVariable(int32_t slot, int32_t arrayIndex, RValue* value);
// The global flag byte of id - 100000; 0 outside the array.
uint8_t Globals_IsGlobalId(int32_t id);
// 10000 flag bytes, all zero.
void Globals_InitFlagBytes();
void Globals_FreeFlagBytes();
int32_t Globals_FlagByteCount();
// s32 number of globals, each value in the value byte form, s32 number of flag bytes, each as s32.
void Globals_SaveToBuffer(ValueBuffer& buffer);
// Reads what Globals_SaveToBuffer wrote. A different number of globals raises "Save game format has
// changed"; malformed data is refused. On failure nothing changes and the answer is false.
bool Globals_LoadFromBuffer(ValueBuffer& buffer);

// ---- messages ----

// The name of the target for error texts: an instance's object name, "accessor", "function", a
// class text (without "cvx_Script_"; "struct" for "___struct___..."), else "<unknown_object>" with
// the no-instance flag set.
const char* Object_DescribeForMessage(QPObjectBase* self, QPObjectBase* other, int32_t target);

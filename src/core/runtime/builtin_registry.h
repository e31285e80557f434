// The built-in registries: every native built-in function and every built-in variable, reached by
// name when code is loaded and by index at run time.
//
// Functions live in one growable table (500 entries more whenever it fills); an entry's index is its
// registration position and never changes, and compiled code calls built-ins by that index. Built-in
// variables live in a fixed table of 500 entries whose index is the variable id (below 10000). The
// first m variables (the instance-variable mark) are per-instance; the rest are game-wide.
//
// Both tables are filled once at start-up on the main thread and read-only afterwards, except for
// Function_Replace. Nothing here is locked.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/runtime/rvalue.h"
#include "core/runtime/script_ref.h"  // BuiltinFn

class CInstance;

// ---------------------------------------------------------------- functions

constexpr int32_t BUILTIN_NAME_BYTES = 64;  // zero-terminated, so at most 63 characters
constexpr int32_t BUILTIN_TABLE_GROWTH = 500;
constexpr int32_t BUILTIN_ARGS_ANY = -1;

// Function id ranges answered by Builtin_FindId.
constexpr int32_t FUNCTION_ID_SCRIPT_BASE = 100000;     // + script index
constexpr int32_t FUNCTION_ID_EXTENSION_BASE = 500000;  // + extension function id

struct BuiltinFunctionEntry {
    char name[BUILTIN_NAME_BYTES];
    BuiltinFn function;
    int32_t argumentCount;  // -1: any number
    int32_t reserved;       // always -1
};
static_assert(sizeof(BuiltinFunctionEntry) == 80, "a function entry is 80 bytes");

// Appends an entry (duplicates too: lookups find the first). The flag is not stored. A name of 64
// characters or more is cut to the first 63.
void Builtin_Register(const char* name, BuiltinFn function, int32_t argumentCount, int32_t flag);
// out = script id (100000 + index), else extension id (500000 + id), else the first built-in of that
// exact name; false with out = -1 when no table knows the name (null and "" included).
bool Builtin_FindId(const char* name, int32_t* out);
// Fills the outputs for 0 <= index < count (any output may be null); leaves them alone otherwise.
void Builtin_GetInfo(int32_t index, BuiltinFunctionEntry** entry, BuiltinFn* function,
                     int32_t* argumentCount);
// Frees the function table; count and capacity become 0.
void Builtin_FreeAll();
// The first entry with exactly that name gets the new native function; no entry, no change.
void Function_Replace(const char* name, BuiltinFn function);
// Methods, numbers naming a registered built-in and numbers naming an existing script.
bool RValue_IsCallable(const RValue& value);

// Shared natives for entries of a registration list whose behaviour lives elsewhere.
// Builtin_NotBuilt raises "<name>: not built yet" with the name of the built-in being called; every
// list binds the names of parts that are not built yet to it, so a game that reaches one learns which.
void Builtin_NotBuilt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Builtin_ReturnZero reads no argument and answers the real 0.
void Builtin_ReturnZero(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Builtin_Empty does nothing: the result keeps the undefined value every call starts with.
void Builtin_Empty(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// The table as run-time calls see it.
int32_t Builtin_Count();
int32_t Builtin_Capacity();
// The entry at a valid index (0 <= index < Builtin_Count()); no check.
BuiltinFunctionEntry& Builtin_EntryAt(int32_t index);

// ---------------------------------------------------------------- variables

constexpr int32_t BUILTIN_VARIABLE_MAX = 500;
constexpr int32_t BUILTIN_VARIABLE_ID_LIMIT = 9999;  // ids above this are never built-in variables

using BuiltinVarGetter = bool (*)(CInstance* self, int32_t arrayIndex, RValue* out);
using BuiltinVarSetter = bool (*)(CInstance* self, int32_t arrayIndex, RValue* value);

struct BuiltinVariableEntry {
    char* name;  // a copy owned by the entry
    BuiltinVarGetter getter;
    BuiltinVarSetter setter;  // may be null
    bool canSet;              // the setter is present
};
static_assert(sizeof(BuiltinVariableEntry) == 32, "a variable entry is 32 bytes");

// The lists BuiltinVars_Init registers, in this order: the per-instance variables (starting with "x",
// "y", "xprevious", ...), then the game-wide variables (starting with "argument_relative",
// "argument", "argument0", ...), the platform-services list and the multiplayer list. Each registers
// its names, getters and setters with BuiltinVar_Register. They live with the subsystems whose values
// they read; the runner, which knows them all, installs them at start-up. An unset list registers
// nothing.
struct BuiltinVariableLists {
    void (*instance)() = nullptr;
    void (*global)() = nullptr;
    void (*platformServices)() = nullptr;
    void (*multiplayer)() = nullptr;
};
void BuiltinVars_SetLists(const BuiltinVariableLists& lists);

// Makes the name map, clears the table, registers the per-instance variables, takes the
// instance-variable mark, then registers the game-wide variables.
void BuiltinVars_Init();
// Appends a variable; with 500 already registered shows "INTERNAL ERROR: Adding too many variables"
// and registers nothing. The flag is not stored.
void BuiltinVar_Register(const char* name, BuiltinVarGetter getter, BuiltinVarSetter setter, int32_t flag);
// Index or -1.
int32_t BuiltinVar_FindByName(const char* name);
// The name of 0 <= index < count, else "<unknown built-in variable>".
const char* BuiltinVar_GetName(int32_t index);
// Frees the names, clears the 500 entries and sets the count to 0 (the name map stays); also frees
// the global variables' flag bytes.
void BuiltinVar_FreeAll();

// out becomes unset, then the getter decides; ids above 9999 (and ids not registered) give false.
bool BuiltinVar_Get(CInstance* self, int32_t id, int32_t arrayIndex, RValue* out);
// The setter decides; ids above 9999, unregistered ids and variables without a setter give false.
bool BuiltinVar_Set(CInstance* self, int32_t id, int32_t arrayIndex, RValue* value);

int32_t BuiltinVar_Count();
const BuiltinVariableEntry* BuiltinVar_Entry(int32_t index);  // null outside 0..count-1
// Ids below the mark are per-instance variables.
int32_t BuiltinVar_InstanceMark();
// The mark becomes the count of variables registered so far (BuiltinVars_Init's step between the
// per-instance and the game-wide lists).
void BuiltinVar_TakeInstanceMark();

// ---------------------------------------------------------------- plain structs

// Turns the object held by the value into a plain struct: extensible, class text "Object", the
// ordinary hooks and the shared "[[Object]]" prototype (made and rooted on first use).
void JS_MakePlainObject(RValue* value);
// Forgets the shared "[[Object]]" prototype (shutdown and tests; the collector frees it once unrooted).
void JS_ResetPlainObjectPrototype();

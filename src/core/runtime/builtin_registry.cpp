/*
 * Maps names to indexes and indexes to native code, for functions in a heap table that grows and
 * for variables in a fixed array with a hash map over its names. In both tables the index is the
 * registration position, so the order of registration decides the ids. Functions are searched
 * linearly, variables through the map, whose keys point into the entries. BuiltinVars_SetLists has
 * to run before BuiltinVars_Init, which calls the installed lists; these add their variables
 * through BuiltinVar_Register. The last part keeps one prototype object that all plain structs
 * share.
 */
#include "core/runtime/builtin_registry.h"
#include "core/runtime/builtin_direct.h"

#include <cstring>
#include <new>

#include "core/base/console.h"
#include "core/runtime/extension_hooks.h"
#include "core/runtime/gc.h"
#include "core/base/memory_manager.h"
#include "core/runtime/object_base.h"
#include "core/runtime/object_model.h"
#include "core/base/real_convert.h"
#include "core/base/robin_hood_map.h"
#include "core/runtime/scripts.h"
#include "core/runtime/script_error.h"
#include "core/runtime/argument_coercion.h"
#include "core/runtime/variables.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// With 8-byte pointers the 64 name bytes put the function at 64 and the two int32 fields at 72 and
// 76; the build stops if a field moves.
static_assert(offsetof(BuiltinFunctionEntry, function) == 64 &&
              offsetof(BuiltinFunctionEntry, argumentCount) == 72 &&
              offsetof(BuiltinFunctionEntry, reserved) == 76);
static_assert(offsetof(BuiltinVariableEntry, getter) == 8 && offsetof(BuiltinVariableEntry, setter) == 16 &&
              offsetof(BuiltinVariableEntry, canSet) == 24);
#pragma GCC diagnostic pop

namespace builtin_detail {
// Not in the unnamed namespace, because the inline readers in builtin_direct.h use the table and
// its count directly. Growth can move the table, so keep an index rather than an entry's address.
BuiltinFunctionEntry* g_functions = nullptr;
int32_t g_functionCount = 0;
}  // namespace builtin_detail

namespace {

// ---------------------------------------------------------------- functions

using builtin_detail::g_functionCount;
using builtin_detail::g_functions;
int32_t g_functionCapacity = 0;

// ---------------------------------------------------------------- variables

BuiltinVariableEntry g_variables[BUILTIN_VARIABLE_MAX];
int32_t g_variableCount = 0;
// Variable ids below this are per-instance, the others game-wide.
int32_t g_instanceMark = 0;
NameIdMap* g_variableNames = nullptr;  // keys are the entries' own name copies

constexpr int32_t kVariableNameMapCapacity = 128;

// The first call builds the map; later calls empty and reuse the same object. BuiltinVars_Init
// relies on the emptying, since it frees the names that serve as keys straight afterwards.
void MakeVariableNameMap() {
    if (g_variableNames == nullptr) {
        void* memory = QP_ALLOC(sizeof(NameIdMap), true);
        g_variableNames = new (memory) NameIdMap(kVariableNameMapCapacity);
    } else {
        g_variableNames->Clear();
        g_variableNames->Rebuild(kVariableNameMapCapacity);
    }
}

// The copy includes the terminating zero and belongs to the caller, who frees it with QP_FREE;
// null when the allocation fails.
char* CopyText(const char* text) {
    size_t length = std::strlen(text);
    auto* copy = static_cast<char*>(QP_ALLOC(length + 1, false));
    if (copy != nullptr) std::memcpy(copy, text, length + 1);
    return copy;
}

// ---------------------------------------------------------------- plain structs

QPObjectBase* g_objectPrototype = nullptr;

QPObjectBase* ObjectPrototype() {
    if (g_objectPrototype == nullptr) {
        QPObjectBase* proto =
            QPObjectBase::Allocate(STRUCT_DEFAULT_SLOT_COUNT, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
        proto->objectFlags |= OBJECT_FLAG_EXTENSIBLE;
        proto->prototype = nullptr;
        proto->classText = "[[Object]]";
        // The ordinary get-own hook only.
        ObjectModel_ApplyHooks(proto);
        // These two stay below ObjectModel_ApplyHooks, so that the hooks it applies cannot replace
        // the nulls.
        proto->deleteProperty = nullptr;
        proto->defineProperty = nullptr;
        CScriptRef* toString = JS_NewNativeFunction(&F_JS_Object_toString, 0, false);
        QPObjectBase::SetNamedObject(proto, "toString", toString, PROPERTY_CONFIGURABLE | PROPERTY_WRITABLE);
        // The static pointer alone does not keep the object alive for the collector; the root
        // does, until JS_ResetPlainObjectPrototype removes it.
        GC_AddRoot(proto);
        g_objectPrototype = proto;
    }
    return g_objectPrototype;
}

}  // namespace

// ---------------------------------------------------------------- functions

void Builtin_Register(const char* name, BuiltinFn function, int32_t argumentCount, int32_t) {
    // Capacity starts at 0, so the first registration allocates 500 entries and the 501st grows
    // the table to 1000.
    if (g_functionCount >= g_functionCapacity) {
        int32_t capacity = g_functionCapacity + BUILTIN_TABLE_GROWTH;
        // The memory manager zero-fills the bytes past the old size, so new entries start empty.
        auto* grown = static_cast<BuiltinFunctionEntry*>(
            QP_REALLOC(g_functions, sizeof(BuiltinFunctionEntry) * static_cast<size_t>(capacity)));
        // The old table, count and capacity are untouched here, so the functions registered
        // earlier go on working.
        if (grown == nullptr) {
            Console_ErrorPrint("Builtin_Register: out of memory, \"%s\" not registered\n",
                               name != nullptr ? name : "");
            return;
        }
        g_functions = grown;
        g_functionCapacity = capacity;
    }
    BuiltinFunctionEntry& entry = g_functions[g_functionCount];
    // Clearing the whole field also supplies the terminator for the bytes copied below. A null
    // name leaves an empty one, which Builtin_FindId never matches.
    std::memset(entry.name, 0, sizeof entry.name);
    if (name != nullptr) {
        // A name that does not fit keeps its first 63 characters.
        size_t length = std::strlen(name);
        if (length > sizeof entry.name - 1) length = sizeof entry.name - 1;
        std::memcpy(entry.name, name, length);
    }
    entry.function = function;
    entry.argumentCount = argumentCount;
    entry.reserved = -1;
    ++g_functionCount;
}

// The result becomes undefined before the error is raised, so the caller holds a valid value if
// Error_Raise returns.
void Builtin_NotBuilt(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue_Release(result);
    RValue_InitUndefined(result);
    const char* name = Builtin_CurrentName();
    Error_Raise("%s: not built yet", name != nullptr && name[0] != '\0' ? name : "<unknown>");
}

void Builtin_ReturnZero(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue_Release(result);
    RValue_FromReal(result, 0.0);
}

void Builtin_Empty(RValue&, CInstance*, CInstance*, int, RValue*) {}

// Scripts win over extension functions, and these over built-ins, so a script hides a built-in of
// the same name. Script 7 gives 100007, extension function 3 gives 500003, and a built-in gives
// its bare index.
bool Builtin_FindId(const char* name, int32_t* out) {
    int32_t ignored = -1;
    if (out == nullptr) out = &ignored;
    *out = -1;
    if (name == nullptr || name[0] == '\0') return false;
    int32_t script = Script_FindByName(name);
    if (script >= 0) {
        *out = FUNCTION_ID_SCRIPT_BASE + script;
        return true;
    }
    int32_t extension = ExtensionHooks_FindFunction(name);
    if (extension >= 0) {
        *out = FUNCTION_ID_EXTENSION_BASE + extension;
        return true;
    }
    // Scanning upwards makes the earliest of several equal names win; the later ones can still be
    // called by index.
    for (int32_t i = 0; i < g_functionCount; ++i) {
        if (std::strcmp(g_functions[i].name, name) == 0) {
            *out = i;
            return true;
        }
    }
    return false;
}

// The entry pointer leads into the growable table and is good only until Builtin_Register enlarges
// it or Builtin_FreeAll releases it.
void Builtin_GetInfo(int32_t index, BuiltinFunctionEntry** entry, BuiltinFn* function,
                     int32_t* argumentCount) {
    if (index < 0 || index >= g_functionCount) return;
    BuiltinFunctionEntry& found = g_functions[index];
    if (entry != nullptr) *entry = &found;
    if (function != nullptr) *function = found.function;
    if (argumentCount != nullptr) *argumentCount = found.argumentCount;
}

void Builtin_FreeAll() {
    QP_FREE(g_functions);
    g_functions = nullptr;
    g_functionCount = 0;
    g_functionCapacity = 0;
}

// Index and argument count stay as registered. Calls through Builtin_FunctionAt see the new
// routine at once, because it reads the table each time.
void Function_Replace(const char* name, BuiltinFn function) {
    if (name == nullptr) return;
    for (int32_t i = 0; i < g_functionCount; ++i) {
        if (std::strcmp(g_functions[i].name, name) == 0) {
            g_functions[i].function = function;
            return;
        }
    }
}

// Numbers are judged by the id ranges of Builtin_FindId: 12 is callable when more than 12
// built-ins exist, 100007 when script 7 exists. Extension ids, from 500000 up, are not callable
// here.
bool RValue_IsCallable(const RValue& value) {
    int64_t number;
    switch (RValue_Kind(value)) {
        case VALUE_OBJECT:
            return value.object != nullptr && value.object->objectKind == OBJECT_KIND_METHOD;
        // A Boolean keeps its value in the real field, so true is tested as built-in index 1.
        case VALUE_REAL:
        case VALUE_BOOL:
            number = Real_ToInt64Trunc(value.real);
            break;
        case VALUE_INT32:
            number = value.i32;
            break;
        case VALUE_INT64:
            number = value.i64;
            break;
        default:
            return false;
    }
    // The ranges are compared in 64 bits; only a script offset of 0 to 399999 is narrowed to
    // int32, so large values cannot wrap into a valid id.
    if (number >= 0 && number < g_functionCount) return true;
    if (number >= FUNCTION_ID_SCRIPT_BASE && number < FUNCTION_ID_EXTENSION_BASE)
        return Script_Exists(static_cast<int32_t>(number - FUNCTION_ID_SCRIPT_BASE));
    return false;
}

int32_t Builtin_Count() {
    return g_functionCount;
}
int32_t Builtin_Capacity() {
    return g_functionCapacity;
}
BuiltinFunctionEntry& Builtin_EntryAt(int32_t index) {
    return g_functions[index];
}

// ---------------------------------------------------------------- variables

namespace {
// Neither BuiltinVars_Init nor BuiltinVar_FreeAll clears the lists, so the table can be filled
// again without installing them anew.
BuiltinVariableLists g_variableLists;
}  // namespace

void BuiltinVars_Init() {
    MakeVariableNameMap();
    for (BuiltinVariableEntry& entry : g_variables) {
        QP_FREE(entry.name);
        entry = BuiltinVariableEntry{};
    }
    g_variableCount = 0;
    g_instanceMark = 0;
    if (g_variableLists.instance != nullptr) g_variableLists.instance();
    // Must stay between the two lists: if the instance list registers 100 variables, the mark is
    // 100 and ids 0 to 99 are per-instance.
    BuiltinVar_TakeInstanceMark();
    if (g_variableLists.global != nullptr) g_variableLists.global();
    if (g_variableLists.platformServices != nullptr) g_variableLists.platformServices();
    if (g_variableLists.multiplayer != nullptr) g_variableLists.multiplayer();
}

void BuiltinVars_SetLists(const BuiltinVariableLists& lists) {
    g_variableLists = lists;
}

void BuiltinVar_Register(const char* name, BuiltinVarGetter getter, BuiltinVarSetter setter, int32_t) {
    if (g_variableCount >= BUILTIN_VARIABLE_MAX) {
        // Shown as a message box by the runner once it has one; the error console keeps the line.
        Console_ErrorPrint("INTERNAL ERROR: Adding too many variables\n");
        return;
    }
    if (name == nullptr) return;
    char* copy = CopyText(name);
    // Leaving before the count moves means a failed copy uses up no id.
    if (copy == nullptr) return;
    BuiltinVariableEntry& entry = g_variables[g_variableCount];
    QP_FREE(entry.name);
    entry.name = copy;
    entry.getter = getter;
    entry.setter = setter;
    entry.canSet = setter != nullptr;
    if (g_variableNames == nullptr) MakeVariableNameMap();
    // The key is the entry's own copy, not the caller's text, so it lives as long as the entry
    // does.
    g_variableNames->Insert(entry.name, g_variableCount);
    ++g_variableCount;
}

// Also gives -1 before the map has been made.
int32_t BuiltinVar_FindByName(const char* name) {
    if (name == nullptr || g_variableNames == nullptr) return -1;
    return g_variableNames->Get(name, -1);
}

const char* BuiltinVar_GetName(int32_t index) {
    if (index < 0 || index >= g_variableCount || g_variables[index].name == nullptr)
        return "<unknown built-in variable>";
    return g_variables[index].name;
}

void BuiltinVar_FreeAll() {
    // The name map's keys are the entries' names: empty it before they go, so that no later lookup
    // meets a freed name or an index past the count.
    if (g_variableNames != nullptr) g_variableNames->Clear();
    for (BuiltinVariableEntry& entry : g_variables) {
        QP_FREE(entry.name);
        entry = BuiltinVariableEntry{};
    }
    g_variableCount = 0;
    g_instanceMark = 0;
    Globals_FreeFlagBytes();
}

bool BuiltinVar_Get(CInstance* self, int32_t id, int32_t arrayIndex, RValue* out) {
    if (out == nullptr) return false;
    // The count never passes 500, so its test is the one that keeps the id inside the array. On
    // failure the output is still made unset, so the caller reads no stale value.
    if (id < 0 || id > BUILTIN_VARIABLE_ID_LIMIT || id >= g_variableCount) {
        RValue_InitUnset(*out);
        return false;
    }
    return BuiltinVar_GetWith(g_variables[id], self, arrayIndex, out);
}

bool BuiltinVar_Set(CInstance* self, int32_t id, int32_t arrayIndex, RValue* value) {
    if (id < 0 || id > BUILTIN_VARIABLE_ID_LIMIT || id >= g_variableCount || value == nullptr) return false;
    return BuiltinVar_SetWith(g_variables[id], self, arrayIndex, value);
}

int32_t BuiltinVar_Count() {
    return g_variableCount;
}

// The array never moves, so the pointer stays usable, but BuiltinVars_Init and BuiltinVar_FreeAll
// clear what it points to.
const BuiltinVariableEntry* BuiltinVar_Entry(int32_t index) {
    return index >= 0 && index < g_variableCount ? &g_variables[index] : nullptr;
}

int32_t BuiltinVar_InstanceMark() {
    return g_instanceMark;
}
void BuiltinVar_TakeInstanceMark() {
    g_instanceMark = g_variableCount;
}

// ---------------------------------------------------------------- plain structs

void JS_MakePlainObject(RValue* value) {
    if (value == nullptr || RValue_Kind(*value) != VALUE_OBJECT || value->object == nullptr) return;
    QPObjectBase* object = value->object;
    object->objectFlags |= OBJECT_FLAG_EXTENSIBLE;
    object->classText = "Object";
    ObjectModel_ApplyHooks(object);
    object->prototype = ObjectPrototype();
    // Tells the collector about the reference just stored, so it has to follow the assignment.
    GC_WriteBarrier(object, object->prototype);
}

// Structs made earlier keep their pointer to the old prototype; the next JS_MakePlainObject builds
// and roots a new one.
void JS_ResetPlainObjectPrototype() {
    if (g_objectPrototype != nullptr) GC_RemoveRoot(g_objectPrototype);
    g_objectPrototype = nullptr;
}

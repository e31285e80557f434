#include "runner/runtime_calls.h"

#include <algorithm>

#include "core/builtin_registry.h"
#include "core/extension_main.h"
#include "core/gc.h"
#include "core/object_base.h"
#include "core/object_container.h"
#include "core/script_method.h"
#include "core/scripts.h"
#include "core/variable_names.h"
#include "core/variable_state.h"

void Runtime_FillCompiledCodeInfo(CompiledCodeDescriptor* info) {
    *info = CompiledCodeDescriptor{};
    CompiledCode_FillInfo(info);
}
void Runtime_SetCompiledMode() {
    Code_SetCompiledMode(true);
}
void Runtime_BindCompiledNames(const CompiledCodeDescriptor& info) {
    CompiledCode_Bind(info);
}

bool Runtime_BuiltinFindId(const char* name, int32_t* id) {
    return Builtin_FindId(name, id);
}
void Runtime_BuiltinFreeAll() {
    Builtin_FreeAll();
}
void Runtime_BuiltinVarsInit() {
    BuiltinVars_Init();
}
void Runtime_BuiltinVarFreeAll() {
    BuiltinVar_FreeAll();
}

void Runtime_VariableInitNameTables(int32_t globalCount, int32_t instanceCount, uint32_t) {
    Variable_InitNameTables(globalCount, instanceCount);
}
int32_t Runtime_VariableSlotIdOnLoad(const char* name, int32_t kind) {
    return Variable_SlotIdForNameOnLoad(name, kind);
}
int32_t Runtime_VariableGlobalIdForName(const char* name) {
    return Variable_GlobalIdForName(name);
}
void Runtime_VariableAppendName(const char* name) {
    Variable_AppendListedName(name);
}
void Runtime_VariableSetOldFormat(bool oldFormat) {
    Variable_SetOldFormat(oldFormat);
}
// Variable work: the global variables' flag bytes.
void Runtime_VariableGlobalInit() {}

void Runtime_ScriptInit() {
    Script_Init();
}
bool Runtime_ScriptLoad(const GameDataImage& image, const DataChunk& chunk, std::string* error) {
    return Script_Load(image, chunk, error);
}
bool Runtime_ScriptPrepare(const uint32_t* globalScripts, uint32_t count) {
    return Script_Prepare(globalScripts, count);
}
void Runtime_ScriptFree() {
    Script_Free();
}

void Runtime_SetLoadGeneration(bool loading) {
    GC_SetAllocationGeneration(loading ? 4 : 0);
}
// The global object (made while loading, so in the oldest generation) holds the global container
// under "ObjectContainer": everything added as a root stays reachable through it.
void Runtime_CreateGlobalObject(int32_t slots) {
    if (Global_Object() != nullptr) return;
    QPObjectBase* global = QPObjectBase::Allocate(std::max(slots, 0), VALUE_UNSET, OBJECT_KIND_STRUCT, true);
    Global_SetObject(global);
    ObjectContainer_CreateGlobal(global);
    if (GC_Multithreaded()) GC_StartThread();
}
// The roots go first, then the method runtime forgets its caches of the game being freed.
void Runtime_ReleaseRoots() {
    GC_ReleaseRoots();
    Method_FreeGameState();
}
void Runtime_CollectAll() {
    GC_CollectAll();
}
void Runtime_ResetGenerations() {
    GC_ResetGenerations();
}
void Runtime_StopCollectorThread() {
    GC_StopThread();
}
void Runtime_ObjectPoolFreeAll() {}
// Struct and method runtime work.
void Runtime_InstallStructErrorCallback() {}

bool Runtime_ExtensionLoadPackages(const GameDataImage& image, const DataChunk& chunk, std::string* error) {
    if (!Extension_LoadPackages(image.Data(), image.Size(), chunk.payloadOffset, chunk.size, error)) {
        *error = DataChunk_Describe(chunk) + ": " + *error;
        return false;
    }
    Extension_InitNative();
    return true;
}
void Runtime_ExtensionFreeAll() {
    Extension_FreeAll();
}
// Interpreter work.
void Runtime_CodeFixup(const uint8_t*, uint32_t, const uint8_t*) {}
// Debugger work.
void Runtime_ResetBreakpoints() {}

#include "runner/runtime_calls.h"

#include "core/gc.h"
#include "core/variable_names.h"

// Compiled-code interface work: the generated module fills the descriptor.
void Runtime_FillCompiledCodeInfo(CompiledCodeInfo* info) { *info = CompiledCodeInfo{}; }

// Built-in registry work.
bool Runtime_BuiltinFindId(const char*, int32_t* id) {
    *id = -1;
    return false;
}
void Runtime_BuiltinFreeAll() {}
void Runtime_BuiltinVarsInit() {}
void Runtime_BuiltinVarFreeAll() {}

// Variable work (the listed globals, the old-format global list and the flag bytes).
void Runtime_VariableInitNameTables(int32_t globalCount, int32_t instanceCount, uint32_t) {
    Variable_InitNameTables(globalCount, instanceCount);
}
int32_t Runtime_VariableSlotIdOnLoad(const char* name, int32_t) { return Variable_SlotIdForName(name); }
int32_t Runtime_VariableGlobalIdForName(const char* name) { return Variable_SlotIdForName(name); }
void Runtime_VariableAppendName(const char*) {}
void Runtime_VariableInitGlobalList(int32_t) {}
void Runtime_VariableSetScriptName(int32_t, const char*, int32_t) {}
void Runtime_VariableGlobalInit() {}

// Script table work.
void Runtime_ScriptInit() {}
bool Runtime_ScriptLoad(const uint8_t*, uint32_t, const uint8_t*) { return true; }
bool Runtime_ScriptPrepare(const uint32_t*, uint32_t) { return true; }
void Runtime_ScriptFree() {}

// Collector work.
void Runtime_SetLoadGeneration(bool loading) { GC_SetAllocationGeneration(loading ? 4 : 0); }
void Runtime_CreateGlobalObject(int32_t) {}
void Runtime_ReleaseRoots() {}
void Runtime_CollectAll() {}
void Runtime_ResetGenerations() {}
void Runtime_ObjectPoolFreeAll() {}
void Runtime_InstallStructErrorCallback() {}

// Extension work.
void Runtime_ExtensionLoadPackages(const uint8_t*, uint32_t, const uint8_t*) {}
// Interpreter work.
void Runtime_CodeFixup(const uint8_t*, uint32_t, const uint8_t*) {}
// Debugger work.
void Runtime_ResetBreakpoints() {}

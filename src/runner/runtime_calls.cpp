#include "runner/runtime_calls.h"

#include <chrono>
#include <thread>

#include "core/base/console.h"
#include "runner/debugger.h"
#include "runner/window.h"

#include <algorithm>
#include <thread>

#include "core/runtime/builtin_registry.h"
#include "core/base/console.h"
#include "extension/extension_main.h"
#include "core/runtime/gc.h"
#include "core/base/memory_manager.h"
#include "core/runtime/object_base.h"
#include "core/runtime/object_container.h"
#include "core/runtime/script_method.h"
#include "core/runtime/scripts.h"
#include "core/runtime/script_error.h"
#include "core/runtime/variable_names.h"
#include "core/runtime/variable_state.h"
#include "core/runtime/variables.h"
#include "core/vm/vm.h"
#include "core/vm/vm_code.h"
#include "platform/os/os_process.h"
#include "rooms/room.h"
#include "runner/runner_main.h"

void Runtime_FillCompiledCodeInfo(CompiledCodeDescriptor* info) {
    *info = CompiledCodeDescriptor{};
    CompiledCode_FillInfo(info);
}
// Compiled mode is on unless the data file's code is bytecode (Code_Load switches it off then).
void Runtime_SetCompiledMode() {
    Code_SetCompiledMode(!VM_BytecodeGame());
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
void Runtime_VariableGlobalInit() {
    Globals_InitFlagBytes();
}

void Runtime_ScriptInit() {
    Script_Init();
}
bool Runtime_ScriptLoad(const GameDataImage& image, const DataChunk& chunk, std::string* error) {
    return Script_Load(image, chunk, error);
}
bool Runtime_ScriptPrepare(const uint32_t* globalScripts, uint32_t count) {
    // -debuggerwait: the breakpoints exist before the first script body runs.
    const DebuggerState& debugger = Debug_State();
    if (debugger.waitForDebugger && debugger.serverExists) {
        OutputConsole().Output("Waiting for debugger to connect...\n");
        while ((Debug_State().waitForDebugger || !Debug_State().breakpointsReceived) && Debug_State().serverExists &&
               !Window_QuitPosted() && Platform_TerminationSignal() == 0) {
            Debug_NetworkTick();
            Win32_ProcessMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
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
    VM_FreeGameState();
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
void Runtime_ObjectPoolFreeAll() {
    ObjectPool_FreeAll();
}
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

namespace {

// The script error of an exhausted heap. Only the main thread runs scripts: a request of another
// thread is logged and gets its null. A request that fails while the error itself is being raised
// (the heap is truly exhausted) gets its null too, rather than raising again without end.
void RaiseOutOfMemory(const char* text) {
    static bool raising = false;
    if (raising || std::this_thread::get_id() != Runner_State().mainThread) {
        ErrorConsole().Output("%s", text);
        return;
    }
    raising = true;
    struct Reset {
        ~Reset() { raising = false; }
    } reset;
    Error_RaiseText(text);
}

bool RoomIsCurrent() {
    return Room_Current() != nullptr;
}

}  // namespace

void Runtime_InstallHooks() {
    MemoryManager_SetOutOfMemoryHandler(&RaiseOutOfMemory);
    GC_SetRoomCurrentQuery(&RoomIsCurrent);
}

void Runtime_RemoveHooks() {
    MemoryManager_SetOutOfMemoryHandler(nullptr);
    GC_SetRoomCurrentQuery(nullptr);
}

// The chunk walk's CODE step: a bytecode game's entries were read by Code_Load. Their function
// references are patched later in the walk (FUNC), so each buffer is checked and its tables built
// when its code first runs.
void Runtime_CodeFixup(const uint8_t*, uint32_t, const uint8_t*) {}
// The interpreter step of start-up: the breakpoint table starts empty.
void Runtime_ResetBreakpoints() {
    VMDebug_ClearBreakpoints();
}

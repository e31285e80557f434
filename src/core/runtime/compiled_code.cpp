#include "core/runtime/compiled_code.h"
#include "core/runtime/compiled_run_state.h"

#include <cstring>

#include "core/runtime/argument_coercion.h"
#include "core/runtime/builtin_registry.h"
#include "core/runtime/gc.h"
#include "core/runtime/instance.h"
#include "core/base/memory_manager.h"
#include "core/runtime/neighbour_services.h"
#include "core/runtime/object_model_services.h"
#include "core/runtime/profiler_markers.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_string.h"
#include "core/runtime/scripts.h"
#include "core/runtime/variable_names.h"
#include "core/runtime/variable_state.h"
#include "core/runtime/interpreter_hooks.h"

// The trace head and the execution switch live where compiled_run_state.h's inline reads find them.
namespace code_detail {
CodeTraceFrame* g_traceHead = nullptr;
bool g_ownExecutionSwitch = true;
bool* g_executionSwitch = &g_ownExecutionSwitch;
}  // namespace code_detail

namespace {

using code_detail::g_executionSwitch;
using code_detail::g_ownExecutionSwitch;
using code_detail::g_traceHead;

CompiledModuleFillFn g_module = nullptr;
CodeTableEntry* g_codeTable = nullptr;
int32_t g_codeCount = 0;

bool g_compiledMode = false;

// The global code array and the global list of code objects.
CCode** g_codes = nullptr;
int32_t g_codeArrayCount = 0;
int32_t g_codeArrayCapacity = 0;
CCode* g_codeList = nullptr;
int32_t g_codeListCount = 0;

std::string g_lastErrorText;

bool StartsWith(const char* text, const char* prefix, size_t n) {
    return text != nullptr && std::strncmp(text, prefix, n) == 0;
}

CInstance* AsInstance(QPObjectBase* object) {
    return object != nullptr && object->objectKind == OBJECT_KIND_INSTANCE ? static_cast<CInstance*>(object) : nullptr;
}

}  // namespace

// ---- the trace chain ----

CodeTraceFrame* CodeTrace_Head() { return g_traceHead; }
CodeTraceFrame** CodeTrace_HeadAddress() { return &g_traceHead; }

int32_t CodeTrace_Depth() {
    int32_t depth = 0;
    for (CodeTraceFrame* frame = g_traceHead; frame != nullptr; frame = frame->previous) ++depth;
    return depth;
}

// ---- the code table ----

CodeTableEntry CodeTable_ScriptEntry(const char* name, CompiledScriptFn function, CodeNameRecord* idRecord) {
    CodeTableEntry entry{};
    entry.name = name;
    entry.script = function;
    entry.idRecord = idRecord;
    return entry;
}

CodeTableEntry CodeTable_EventEntry(const char* name, CompiledEventFn function) {
    CodeTableEntry entry{};
    entry.name = name;
    entry.event = function;
    entry.idRecord = nullptr;
    return entry;
}

bool CodeTable_IsScriptName(const char* name) {
    return StartsWith(name, "cvx_Script", 10) || StartsWith(name, "cvx_GlobalScript", 16);
}

void CompiledCode_SetModule(CompiledModuleFillFn fill) { g_module = fill; }

int CompiledCode_FillInfo(CompiledCodeDescriptor* descriptor) {
    *descriptor = CompiledCodeDescriptor{};
    if (g_module != nullptr) g_module(descriptor);
    descriptor->traceHead = &g_traceHead;
    g_codeTable = descriptor->codeTable;
    g_codeCount = descriptor->codeTable != nullptr && descriptor->codeCount > 0 ? descriptor->codeCount : 0;
    return 0;
}

CodeTableEntry* CodeTable_Entries() { return g_codeTable; }
int32_t CodeTable_Count() { return g_codeCount; }

CodeTableEntry* CodeTable_Entry(int32_t index) {
    if (index < 0 || index >= g_codeCount) return nullptr;
    return &g_codeTable[index];
}

void CodeTable_Reset() {
    g_codeTable = nullptr;
    g_codeCount = 0;
}

int32_t CodeTable_FindFunctionId(const char* name) {
    // The registry tries script names, then extension functions, then built-ins.
    int32_t id = -1;
    Builtin_FindId(name, &id);
    return id;
}

// Every variable record is bound by its name, those that name scripts (generated with an id of 100000
// or more) included. Compiled code reads a variable's id only from its record, so the number matters
// only as a key of the name tables, and binding by name keeps those tables consistent: the name maps
// to the id and the id's name (Variable_GetName) is the script's, which is all a look-up of the script
// through its variable needs. Keeping the generated id instead would write the script's name into the
// slot-name entry of that index, which may already belong to another variable (two names, one slot).
void CompiledCode_Bind(const CompiledCodeDescriptor& descriptor) {
    if (descriptor.instanceVariableCount >= 1) Instance_SetSlotCount(descriptor.instanceVariableCount);
    if (descriptor.variables != nullptr) {
        for (CodeNameRecord** record = descriptor.variables; *record != nullptr; ++record)
            (*record)->id = Variable_SlotIdForName((*record)->name);
    }
    if (descriptor.functions != nullptr) {
        for (CodeNameRecord** record = descriptor.functions; *record != nullptr; ++record)
            (*record)->id = CodeTable_FindFunctionId((*record)->name);
    }
    if (descriptor.codeTable != nullptr) {
        for (int32_t i = 0; i < descriptor.codeCount; ++i) {
            CodeTableEntry& entry = descriptor.codeTable[i];
            if (entry.idRecord == nullptr) continue;
            int32_t id = CodeTable_FindFunctionId(entry.name);
            if (id > 0) entry.idRecord->id = id;
        }
    }
}

// ---- code objects ----

CCode::CCode(int32_t indexIn, int32_t kindIn) {
    RValue_InitUnset(constant);
    constant.flags = 0;
    index = static_cast<int32_t>(static_cast<uint32_t>(indexIn) & 0x7FFFFFFFu);
    if (g_compiledMode) {
        entry = CodeTable_Entry(index);
        source = "";
        sourceCopy = source;
        name = entry != nullptr ? entry->name : nullptr;
        isScript = CodeTable_IsScriptName(name) ? 1 : 0;
    } else {
        // Bytecode mode: for an index below the game data's code count the interpreter builds the
        // buffers and counts; otherwise the code has no name.
        VM_BuildCodeBuffers(this, index);
    }
    kind = kindIn + 1;
    if ((static_cast<uint32_t>(indexIn) & 0x80000000u) == 0) {
        next = g_codeList;
        g_codeList = this;
        ++g_codeListCount;
    } else {
        notListed = 1;
    }
}

CCode::~CCode() {
    if (notListed == 0) {
        for (CCode** at = &g_codeList; *at != nullptr; at = &(*at)->next) {
            if (*at == this) {
                *at = next;
                --g_codeListCount;
                break;
            }
        }
    }
    RValue_Release(constant);
    VM_DeleteBuffer(bytecode);
    VM_DeleteBuffer(bytecode2);
}

int32_t Code_Add(int32_t index, int32_t kind) {
    if (g_codeArrayCount >= g_codeArrayCapacity) {
        int32_t capacity = g_codeArrayCapacity == 0 ? g_codeCount : (g_codeArrayCapacity * 3 + 1) / 2;
        if (capacity <= g_codeArrayCount) capacity = g_codeArrayCount + 1;
        g_codes = static_cast<CCode**>(QP_REALLOC(g_codes, sizeof(CCode*) * static_cast<size_t>(capacity)));
        g_codeArrayCapacity = capacity;
    }
    CCode* code = nullptr;
    if ((g_compiledMode || VM_BytecodeEnabled()) && index != -1) code = new CCode(index, kind);
    const int32_t position = g_codeArrayCount++;
    g_codes[position] = code;
    return position;
}

CCode* Code_Get(int32_t position) {
    if (position < 0 || position >= g_codeArrayCount) return nullptr;
    return g_codes[position];
}

int32_t Code_Count() { return g_codeArrayCount; }

void Code_FreeAll() {
    // Newest first: each is then the head of the global list, so unlinking is immediate.
    for (int32_t i = g_codeArrayCount - 1; i >= 0; --i) delete g_codes[i];
    QP_FREE(g_codes);
    g_codes = nullptr;
    g_codeArrayCount = 0;
    g_codeArrayCapacity = 0;
}

CCode* Code_ListHead() { return g_codeList; }
int32_t Code_ListCount() { return g_codeListCount; }

void Code_SetCompiledMode(bool compiled) { g_compiledMode = compiled; }
bool Code_CompiledMode() { return g_compiledMode; }
// The switch is the command line's (-oldexec clears it), handed over by the runner at start-up.
void Code_SetExecutionSwitch(bool* flag) { g_executionSwitch = flag != nullptr ? flag : &g_ownExecutionSwitch; }
void Code_SetExecutionEnabled(bool enabled) { *g_executionSwitch = enabled; }
bool Code_ExecutionEnabled() { return *g_executionSwitch; }

bool Code_Execute(QPObjectBase* self, QPObjectBase* other, CCode* code, RValue& result, int32_t) {
    if (!Code_ExecutionEnabled()) return true;
    Error_State().quietErrorFlag = false;
    if (code->kind == 1 || code->kind == 2) {
        if (code->entry != nullptr) {
            // Script or event was told from the entry's name when the code was made.
            if (code->isScript != 0) {
                if (code->entry->script != nullptr) code->entry->script(self, other, result, 0, nullptr);
            } else if (code->entry->event != nullptr) {
                code->entry->event(AsInstance(self), AsInstance(other));
            }
        } else if (VM_BufferHasInstructions(code->bytecode)) {
            const bool profiling = ProfilerMarker_Active();
            if (profiling) ProfilerMarker_Push(1, code->index);
            const bool ran = VM_RunCode(AsInstance(self), AsInstance(other), code, result);
            if (profiling) ProfilerMarker_Pop();
            if (!ran) return false;
        }
    } else if (code->kind == CODE_KIND_CONSTANT) {
        RValue_Assign(result, code->constant);
    }
    return true;
}

bool Code_ExecuteOrReport(QPObjectBase* self, QPObjectBase* other, CCode* code, RValue& result, int32_t argc) {
    if (Code_Execute(self, other, code, result, argc)) return true;
    Error_RaiseText(g_lastErrorText.c_str());
    Error_State().quietErrorFlag = false;
    return false;
}

bool Code_ExecuteWithErrorText(QPObjectBase* self, QPObjectBase* other, CCode* code, RValue& result, int32_t argc) {
    if (Code_Execute(self, other, code, result, argc)) return true;
    RValue_AssignText(result, "ERROR");
    return false;
}

const char* Code_LastErrorText() { return g_lastErrorText.c_str(); }
void Code_SetLastErrorText(const char* text) { g_lastErrorText = text != nullptr ? text : ""; }

// ---- function objects ----

QPObjectBase* Method_NewFunctionObject() {
    QPObjectBase* objectPrototype = ObjectModel_ObjectPrototype();
    QPObjectBase* object = QPObjectBase::Allocate(STRUCT_DEFAULT_SLOT_COUNT, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    object->objectFlags |= OBJECT_FLAG_EXTENSIBLE;
    object->prototype = objectPrototype;
    if (objectPrototype != nullptr) GC_WriteBarrier(object, objectPrototype);
    object->classText = "[[Method]]";
    GiveGetOwnPropertyHook(object);
    GC_AddRoot(object);
    return object;
}

QPObjectBase* CCode::GetFunctionObject(CCode* code) {
    if (code->functionObject == nullptr) code->functionObject = Method_NewFunctionObject();
    return code->functionObject;
}

void Method_FunctionText(RValue& result, QPObjectBase* method) {
    const char* name = nullptr;
    if (method != nullptr && method->objectKind == OBJECT_KIND_METHOD) name = static_cast<CScriptRef*>(method)->name;
    std::string text = "function";
    if (name != nullptr && name[0] != '\0') {
        text += " ";
        text += name;
    }
    RValue_AssignText(result, text.c_str());
}

// ---- calls ----

RValue& Builtin_CallByIndex(CInstance* self, CInstance* other, RValue& result, int32_t argc, int32_t index,
                            RValue** args) {
    // The built-in borrows the arguments (no references taken) as one array of values. Callers
    // usually keep their arguments side by side already (the game's calls build them in one array):
    // those are lent as they stand; scattered ones are bit-copied together on the stack.
    RValue* values = argc > 0 ? args[0] : nullptr;
    for (int32_t i = 1; i < argc && values != nullptr; ++i)
        if (args[i] != values + i) values = nullptr;
    if (values == nullptr) {
        values = static_cast<RValue*>(__builtin_alloca(sizeof(RValue) * static_cast<size_t>(argc > 0 ? argc : 1)));
        for (int32_t i = 0; i < argc; ++i) std::memcpy(static_cast<void*>(&values[i]), args[i], sizeof(RValue));
    }
    // Most results come back as plain numbers: the release call only when there is something to drop.
    if (RValue_NeedsRelease(result)) RValue_Release(result);
    RValue_InitUndefined(result);
    BuiltinFunctionEntry* entry = nullptr;
    BuiltinFn function = nullptr;
    Builtin_GetInfo(index, &entry, &function, nullptr);
    if (entry == nullptr || function == nullptr) return result;
    const char* name = entry->name;
    struct RestoreName {
        const char* saved;
        ~RestoreName() { Builtin_SetCurrentName(saved); }
    } restore{Builtin_SetCurrentName(name)};
    function(result, self, other, argc, values);
    return result;
}

RValue& Extension_CallFunction(CInstance* self, CInstance* other, RValue& result, int32_t argc, int32_t id,
                               RValue** args) {
    const int32_t count = argc > 0 ? argc : 0;
    auto* copies = static_cast<RValue*>(__builtin_alloca(sizeof(RValue) * static_cast<size_t>(count > 0 ? count : 1)));
    for (int32_t i = 0; i < count; ++i) {
        RValue_InitUndefined(copies[i]);
        RValue_InitCopy(copies[i], *args[i]);
    }
    struct ReleaseCopies {
        RValue* values;
        int32_t count;
        ~ReleaseCopies() {
            for (int32_t i = 0; i < count; ++i) {
                RValue_Release(values[i]);
                RValue_InitUndefined(values[i]);
            }
        }
    } release{copies, count};
    Neighbour_CallExtension(self, other, id - EXTENSION_FUNCTION_ID_BASE, result, argc, copies);
    return result;
}

// ---- profiler ----

void Profiler_PopIfEnabled() {
    if (ProfilerMarker_Active()) ProfilerMarker_Pop();
}

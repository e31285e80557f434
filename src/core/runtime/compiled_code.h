// The contract between the game's compiled code and the runtime.
//
// The game's logic is native code generated ahead of time: one function per object event and one
// per script, listed in a code table. The generated module hands the runtime its tables through a
// descriptor; the runtime binds the names in those tables to ids (scripts, then extension functions,
// then built-ins), wraps code entries in CCode objects that the engine runs, and keeps the
// stack-trace chain that every generated function links into.
//
// A generated function brackets its body with a CompiledFrameScope: it saves the array-owner token,
// pushes a CodeTraceFrame with the function's name, sets the token to self, and on exit - also when
// a script exception unwinds through it - pops the frame and restores the token.
#pragma once

#include <cstdint>

#include "core/runtime/argument_coercion.h"
#include "core/runtime/object_base.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_ref.h"

class CInstance;
struct VMBuffer;

// ---- the stack-trace chain ----

struct CodeTraceFrame;

namespace code_detail {
// The process-wide head, read inline by every push and pop (defined in compiled_code.cpp).
extern CodeTraceFrame* g_traceHead;
}  // namespace code_detail

struct CodeTraceFrame {
    CodeTraceFrame* previous;
    const char* name;  // e.g. "cvx_Object_obj_end_point_ver_Step_0"
    int32_t line;      // the source line being executed

    // Fills the frame (previous := the current head) and makes it the head.
    static void Push(CodeTraceFrame* frame, const char* name, int32_t line) {
        frame->previous = code_detail::g_traceHead;
        frame->name = name;
        frame->line = line;
        code_detail::g_traceHead = frame;
    }
    // head := the frame's previous.
    static void Pop(CodeTraceFrame* frame) { code_detail::g_traceHead = frame->previous; }
};

// The innermost frame, or null when no compiled code runs.
CodeTraceFrame* CodeTrace_Head();
// The address of the process-wide head (handed to the generated module).
CodeTraceFrame** CodeTrace_HeadAddress();
int32_t CodeTrace_Depth();

// The bracket of every generated function: see the top of this file.
class CompiledFrameScope {
public:
    CompiledFrameScope(const char* name, QPObjectBase* self) : m_savedOwner(ArrayOwner_Save()) {
        CodeTraceFrame::Push(&m_frame, name, 0);
        ArrayOwner_Set(self);
    }
    ~CompiledFrameScope() {
        CodeTraceFrame::Pop(&m_frame);
        ArrayOwner_Restore(m_savedOwner);
    }
    CompiledFrameScope(const CompiledFrameScope&) = delete;
    CompiledFrameScope& operator=(const CompiledFrameScope&) = delete;

    // Stored before each statement.
    void Line(int32_t line) { m_frame.line = line; }
    CodeTraceFrame& Frame() { return m_frame; }

private:
    QPObjectBase* m_savedOwner;
    CodeTraceFrame m_frame;
};

// ---- the descriptor the generated module fills ----

using CompiledEventFn = void (*)(CInstance* self, CInstance* other);

// A variable record or a function record: the generated code reads a variable, or calls a
// function, through the id stored here at load.
struct CodeNameRecord {
    const char* name;
    int32_t id;
};

// One code-table entry: "cvx_Object_<object>_<event>_<number>", "cvx_Script_<name>" or
// "cvx_GlobalScript_<file>"; its function; the function record of the script's own id, or null.
struct CodeTableEntry {
    const char* name;
    union {
        CompiledScriptFn script;  // scripts and methods
        CompiledEventFn event;    // object events
    };
    CodeNameRecord* idRecord;
};
// The entry of a script or method, and of an event.
CodeTableEntry CodeTable_ScriptEntry(const char* name, CompiledScriptFn function, CodeNameRecord* idRecord);
CodeTableEntry CodeTable_EventEntry(const char* name, CompiledEventFn function);
// True for names beginning with "cvx_Script" or "cvx_GlobalScript": called with a result value.
bool CodeTable_IsScriptName(const char* name);

struct CompiledCodeDescriptor {
    const void* embeddedData = nullptr;  // an embedded game data image, or null
    int32_t embeddedDataSize = 0;        // read only with an embedded image
    int32_t globalVariableCount = 0;
    int32_t instanceVariableCount = 0;
    int32_t codeCount = 0;
    CodeNameRecord** variables = nullptr;  // null-terminated
    CodeNameRecord** functions = nullptr;  // null-terminated
    CodeTableEntry* codeTable = nullptr;   // codeCount entries
    CodeTraceFrame** traceHead = nullptr;  // the process-wide chain head
};

// The generated module's fill routine; returns 0.
using CompiledModuleFillFn = int (*)(CompiledCodeDescriptor* descriptor);
// Installs the module that CompiledCode_FillInfo asks (the game's main; tests install their own).
void CompiledCode_SetModule(CompiledModuleFillFn fill);
// Fills the descriptor from the installed module (an empty module without one), sets the trace head
// address and makes its code table the runtime's code table. Returns 0.
int CompiledCode_FillInfo(CompiledCodeDescriptor* descriptor);
// The code table in use (from the last FillInfo) and its size.
CodeTableEntry* CodeTable_Entries();
int32_t CodeTable_Count();
// The entry at an index, or null outside the table.
CodeTableEntry* CodeTable_Entry(int32_t index);
// Forgets the code table (shutdown and tests).
void CodeTable_Reset();

// The id of a callable name (Builtin_FindId): a script (100000 + index), else an extension function
// (500000 + id), else a built-in's index; -1 when nothing has the name.
int32_t CodeTable_FindFunctionId(const char* name);
// Binds the descriptor's names: each variable record's id from the variable name table, each
// function record's id from CodeTable_FindFunctionId, and each code-table entry with a function
// record gets the id of its own name when that id is positive. An instance variable count of 1 or
// more becomes the slot count of new instances.
void CompiledCode_Bind(const CompiledCodeDescriptor& descriptor);

// ---- code objects ----

constexpr int32_t CODE_KIND_CONSTANT = 3;

struct CCode {
    CCode(int32_t index, int32_t kind);
    virtual ~CCode();
    CCode(const CCode&) = delete;
    CCode& operator=(const CCode&) = delete;

    // The "[[Method]]" object that represents the code as a callable value, made on first use.
    static QPObjectBase* GetFunctionObject(CCode* code);

    // Fields, in this order.
    CCode* next = nullptr;  // the global list of code objects
    int32_t kind = 0;       // 1 or 2 run code, 3 yields the constant value
    int32_t one = 1;
    const char* source = "";
    RValue constant;  // kind 3
    VMBuffer* bytecode = nullptr;
    VMBuffer* bytecode2 = nullptr;
    const char* sourceCopy = "";
    const char* name = nullptr;
    int32_t index = 0;                   // the code entry index
    CodeTableEntry* entry = nullptr;     // compiled mode
    int32_t notListed = 0;               // set: the destructor leaves the global list alone
    int32_t isScript = 0;
    int16_t argumentCount = 0;
    int16_t localCount = 0;
    int32_t bytecodeCount = 0;
    QPObjectBase* functionObject = nullptr;
};

// Appends a code object for a code entry to the global code array; returns its position.
int32_t Code_Add(int32_t index, int32_t kind);
// The code object at a position, null past the end (or where none was made).
CCode* Code_Get(int32_t position);
int32_t Code_Count();
// Deletes every code object of the global array and empties it (shutdown and tests).
void Code_FreeAll();
// The head and length of the global list of code objects.
CCode* Code_ListHead();
int32_t Code_ListCount();

// Process switches: compiled mode (the data file's code is compiled) and code execution (on at
// start; -oldexec turns it off).
void Code_SetCompiledMode(bool compiled);
bool Code_CompiledMode();
void Code_SetExecutionEnabled(bool enabled);
bool Code_ExecutionEnabled();
// Where the execution switch lives: the runner hands over its setting at start-up (null: a switch of
// the code's own, on at start).
void Code_SetExecutionSwitch(bool* flag);

// Runs the code: a script entry as a script with a result and no arguments, an event entry with self
// and other, bytecode in the interpreter, a constant into the result. True on success.
bool Code_Execute(QPObjectBase* self, QPObjectBase* other, CCode* code, RValue& result, int32_t argc);
// Runs the code; on failure raises the stored error text and clears the quiet error flag.
bool Code_ExecuteOrReport(QPObjectBase* self, QPObjectBase* other, CCode* code, RValue& result, int32_t argc);
// Runs the code; on failure the result becomes the string "ERROR".
bool Code_ExecuteWithErrorText(QPObjectBase* self, QPObjectBase* other, CCode* code, RValue& result, int32_t argc);
// The error text a failed run left (the interpreter's), or "".
const char* Code_LastErrorText();
void Code_SetLastErrorText(const char* text);

// ---- function objects ----

// A new function-style object: class text "[[Method]]", the Object prototype, a collector root.
QPObjectBase* Method_NewFunctionObject();
// result := a new string "function", followed by " " and the method's name when it has one.
void Method_FunctionText(RValue& result, QPObjectBase* method);

// ---- calls from compiled code ----

// Calls built-in index with borrowed arguments; the current built-in name (Builtin_CurrentName) is
// the entry's meanwhile.
RValue& Builtin_CallByIndex(CInstance* self, CInstance* other, RValue& result, int32_t argc, int32_t index,
                            RValue** args);
// Calls extension function id (500000 and up) with counted copies of the arguments.
RValue& Extension_CallFunction(CInstance* self, CInstance* other, RValue& result, int32_t argc, int32_t id,
                               RValue** args);

// ---- variables ----

inline RValue* Variable_SlotForRead(QPObjectBase* object, int32_t id) { return object->ReadSlot(id); }
inline RValue* Variable_SlotForWrite(QPObjectBase* object, int32_t id) { return object->WriteSlot(id); }

// ---- values ----

// The payload of a real, else RValue_GetReal; RValue_GetBool.
inline double RValue_AsReal(const RValue& value) {
    return RValue_Kind(value) == VALUE_REAL ? value.real : RValue_GetReal(value);
}
inline bool RValue_AsBool(const RValue& value) { return RValue_GetBool(value); }

// Reads through a target, with the failure reports: Variable_GetFromTargetOrReport (core/runtime/variables.h).

// ---- profiler ----

// Closes the innermost profiler marker when profiling is on.
void Profiler_PopIfEnabled();

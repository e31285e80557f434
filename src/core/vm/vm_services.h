// What the rest of the runtime needs from the bytecode interpreter.
//
// The interpreter is not built yet; these are its entry points, placed where its code will go.
// Until it arrives no bytecode is prepared or run, and no interpreter state exists.
#pragma once

#include <cstdint>

#include "core/vm/vm_switches.h"

class CInstance;
struct CCode;
struct RValue;
struct VMBuffer;

// Interpreter work: whether bytecode is prepared for code objects (the bytecode switch). Off until
// the interpreter exists.
bool VM_BytecodeEnabled();
// Interpreter work: builds a code object's bytecode buffers and counts from the game data.
void VM_BuildCodeBuffers(CCode* code, int32_t index);
// Interpreter work: whether a buffer holds instructions; runs a code object's bytecode (true on success).
bool VM_BufferHasInstructions(const VMBuffer* buffer);
bool VM_RunCode(CInstance* self, CInstance* other, CCode* code, RValue& result);
// Interpreter work: frees a bytecode buffer.
void VM_DeleteBuffer(VMBuffer* buffer);
// Interpreter work: the name of the code the interpreter runs, or null when it runs none.
const char* VM_CurrentCodeName();

// ---- the running state ----

class QPObjectBase;

// Interpreter work: the self of the innermost interpreted run, or null when none runs.
QPObjectBase* VM_CurrentSelf();
// Interpreter work: the static struct of the running interpreted function, or null.
QPObjectBase* VM_CurrentStatics();

// ---- method calls with bytecode bodies ----
struct CScript;

// Interpreter work: the flags word of a bytecode script's code (bit 0: the call makes an arguments
// object; bit 1: the code keeps its locals object after the call) and the code's index. 0 and -1
// until the interpreter exists.
int32_t VM_ScriptCodeFlags(const CScript* script);
int32_t VM_ScriptCodeIndex(const CScript* script);
// Interpreter work: a new locals object (class "Locals") whose enclosing scope is the given object
// (or none). Null until the interpreter exists.
QPObjectBase* VM_NewLocals(QPObjectBase* scope);
// Interpreter work: runs a bytecode script's body with self, other, the result, the locals object,
// the arguments and the arguments object (or null). Does nothing until the interpreter exists.
void VM_CallScript(CScript* script, QPObjectBase* self, QPObjectBase* other, RValue& result, QPObjectBase* locals,
                   int32_t argc, RValue* args, QPObjectBase* argumentsObject);
// Interpreter work: the static-struct field of the bytecode code record with that script index,
// or null when there is no such record. Null until the interpreter exists.
QPObjectBase** VM_CodeRecordStatics(int32_t index);

// ---- try records and the search for an exception handler ----

// Interpreter work: pushes a try record (catch and finally positions, -1 when absent) onto the
// current call frame; false when no interpreter frame is current.
bool VM_PushTryRecord(int32_t catchPosition, int32_t finallyPosition);
// Interpreter work: restores self and other from the innermost try record of the current frame and
// frees it; a frame without records is not changed.
void VM_PopTryRecord();
// Interpreter work: walks the interpreter states from the current one outward, leaving frames
// without try records, and resumes at the innermost catch (else finally) position found; the
// state that resumes becomes *handlingState. False, with every state as it was, when no state has
// a handler (always, until the interpreter exists).
bool VM_ResumeAtHandler(void** handlingState);

// ---- switches of the interpreter and the variable reads ----

// The interpreter's trace flag (-vmtrace; debug_event "VMTraceOn" and "VMTraceOff").
inline bool& Interpreter_TraceFlag() { return vm_detail::g_callSwitches.trace; }
// While set, reads of unset variables give undefined instead of raising (debug_event
// "VMBadRefsIgnore" sets it, "VMBadRefsCrash" clears it).
bool& Variable_UnsetTolerance();

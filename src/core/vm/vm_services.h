// What the rest of the runtime needs from the bytecode interpreter: its entry points for code
// objects, method calls, try records and its switches. Outside a bytecode game no bytecode is
// prepared or run, and no interpreter state exists.
#pragma once

#include <cstdint>

#include "core/vm/vm_switches.h"

class CInstance;
struct CCode;
struct RValue;
struct VMBuffer;

// Whether bytecode is prepared for code objects: on in a bytecode game.
bool VM_BytecodeEnabled();
// Builds a code object's bytecode buffers and counts from its code record.
void VM_BuildCodeBuffers(CCode* code, int32_t index);
// Whether a buffer holds instructions; runs a code object's bytecode (true on success).
bool VM_BufferHasInstructions(const VMBuffer* buffer);
bool VM_RunCode(CInstance* self, CInstance* other, CCode* code, RValue& result);
// Frees a bytecode buffer.
void VM_DeleteBuffer(VMBuffer* buffer);
// The name of the code the interpreter runs, or null when it runs none.
const char* VM_CurrentCodeName();

// ---- the running state ----

class QPObjectBase;

// The self of the innermost interpreted run, or null when none runs.
QPObjectBase* VM_CurrentSelf();
// The static struct of the running interpreted function, or null.
QPObjectBase* VM_CurrentStatics();

// ---- method calls with bytecode bodies ----
struct CScript;

// The flags word of a bytecode script's code (bit 0: the call makes an arguments object; bit 1: the
// code keeps its locals object after the call) and the code's index; 0 and -1 for a script without
// a code record.
int32_t VM_ScriptCodeFlags(const CScript* script);
int32_t VM_ScriptCodeIndex(const CScript* script);
// A new locals object (class "Locals") whose enclosing scope is the given object (or none).
QPObjectBase* VM_NewLocals(QPObjectBase* scope);
// Runs a bytecode script's body with self, other, the result, the locals object and the arguments.
// The arguments object (or null) is not passed on: VM_Execute takes none.
void VM_CallScript(CScript* script, QPObjectBase* self, QPObjectBase* other, RValue& result, QPObjectBase* locals,
                   int32_t argc, RValue* args, QPObjectBase* argumentsObject);
// The static-struct field of the bytecode code record with that script index, or null when there
// is no such record.
QPObjectBase** VM_CodeRecordStatics(int32_t index);

// ---- try records and the search for an exception handler ----

// Pushes a try record (catch and finally positions, -1 when absent) onto the
// current call frame; false when no interpreter frame is current.
bool VM_PushTryRecord(int32_t catchPosition, int32_t finallyPosition);
// Restores self and other from the innermost try record of the current frame and
// frees it; a frame without records is not changed.
void VM_PopTryRecord();
// Walks the interpreter states from the current one outward, leaving frames
// without try records, and resumes at the innermost catch (else finally) position found; the
// state that resumes becomes *handlingState. False, with every state as it was, when no state has
// a handler.
bool VM_ResumeAtHandler(void** handlingState);

// ---- switches of the interpreter and the variable reads ----

// The interpreter's trace flag (-vmtrace; debug_event "VMTraceOn" and "VMTraceOff").
inline bool& Interpreter_TraceFlag() { return vm_detail::g_callSwitches.trace; }
// While set, reads of unset variables give undefined instead of raising (debug_event
// "VMBadRefsIgnore" sets it, "VMBadRefsCrash" clears it).
bool& Variable_UnsetTolerance();

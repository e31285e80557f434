// The bytecode interpreter's side of the runtime's interpreter hooks (core/runtime/interpreter_hooks.h,
// included here for the calls themselves) and its switches.
#pragma once

#include <cstdint>

#include "core/runtime/interpreter_hooks.h"
#include "core/vm/vm_switches.h"

// Installs the interpreter's entries into the runtime's hook record; VM_SetCodeRecords calls it.
void VM_InstallInterpreterHooks();

// ---- try records and the search for an exception handler (the hooks' entries) ----

// Pushes a try record (catch and finally positions, -1 when absent) onto the current call frame;
// false when no interpreter frame is current.
bool VM_PushTryRecord(int32_t catchPosition, int32_t finallyPosition);
// Restores self and other from the innermost try record of the current frame and frees it; a frame
// without records is not changed.
void VM_PopTryRecord();
// Walks the interpreter states from the current one outward, leaving frames without try records,
// and resumes at the innermost catch (else finally) position found; the state that resumes becomes
// *handlingState. False, with every state as it was, when no state has a handler.
bool VM_ResumeAtHandler(void** handlingState);

// ---- switches of the interpreter and the variable reads ----

// The interpreter's trace flag (-vmtrace; debug_event "VMTraceOn" and "VMTraceOff").
inline bool& Interpreter_TraceFlag() { return vm_detail::g_callSwitches.trace; }
// While set, reads of unset variables give undefined instead of raising (debug_event
// "VMBadRefsIgnore" sets it, "VMBadRefsCrash" clears it).
bool& Variable_UnsetTolerance();

// What the runtime needs from the bytecode interpreter above it: its entry points for code objects,
// method calls, try records and the running code. The interpreter installs the record when a game's
// bytecode records are kept (VM_SetCodeRecords), and it stays installed. Unset, every call answers as
// a game without bytecode: no bytecode is prepared or run, and no interpreter state exists.
#pragma once

#include <cstdint>

class CInstance;
class QPObjectBase;
struct CCode;
struct CScript;
struct RValue;
struct VMBuffer;

struct InterpreterHooks {
    bool (*bytecodeEnabled)() = nullptr;
    void (*buildCodeBuffers)(CCode* code, int32_t index) = nullptr;
    bool (*bufferHasInstructions)(const VMBuffer* buffer) = nullptr;
    bool (*runCode)(CInstance* self, CInstance* other, CCode* code, RValue& result) = nullptr;
    void (*deleteBuffer)(VMBuffer* buffer) = nullptr;
    const char* (*currentCodeName)() = nullptr;
    QPObjectBase* (*currentSelf)() = nullptr;
    QPObjectBase* (*currentStatics)() = nullptr;
    int32_t (*scriptCodeFlags)(const CScript* script) = nullptr;
    int32_t (*scriptCodeIndex)(const CScript* script) = nullptr;
    QPObjectBase* (*newLocals)(QPObjectBase* scope) = nullptr;
    void (*callScript)(CScript* script, QPObjectBase* self, QPObjectBase* other, RValue& result,
                       QPObjectBase* locals, int32_t argc, RValue* args, QPObjectBase* argumentsObject) = nullptr;
    QPObjectBase** (*codeRecordStatics)(int32_t index) = nullptr;
    bool (*pushTryRecord)(int32_t catchPosition, int32_t finallyPosition) = nullptr;
    void (*popTryRecord)() = nullptr;
    bool (*resumeAtHandler)(void** handlingState) = nullptr;
    void (*forgetCallTargets)() = nullptr;
};

void Interpreter_SetHooks(const InterpreterHooks& hooks);

// ---- code objects ----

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

// The self of the innermost interpreted run, or null when none runs.
QPObjectBase* VM_CurrentSelf();
// The static struct of the running interpreted function, or null.
QPObjectBase* VM_CurrentStatics();

// ---- method calls with bytecode bodies ----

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
// Script calls of bytecode resolved to scripts resolve again (the script table is being freed).
void Interpreter_ForgetCallTargets();

// ---- try records and the search for an exception handler ----

// Pushes a try record (catch and finally positions, -1 when absent) onto the
// current call frame; false when no interpreter frame is current.
bool Interpreter_PushTryRecord(int32_t catchPosition, int32_t finallyPosition);
// Restores self and other from the innermost try record of the current frame and
// frees it; a frame without records is not changed.
void Interpreter_PopTryRecord();
// Walks the interpreter states from the current one outward, leaving frames
// without try records, and resumes at the innermost catch (else finally) position found; the
// state that resumes becomes *handlingState. False, with every state as it was, when no state has
// a handler.
bool Interpreter_ResumeAtHandler(void** handlingState);

#include "core/vm/vm_services.h"

bool VM_BytecodeEnabled() {
    // Interpreter work: the bytecode switch.
    return false;
}

void VM_BuildCodeBuffers(CCode*, int32_t) {
    // Interpreter work: prepare the code entry's bytecode from the game data.
}

bool VM_BufferHasInstructions(const VMBuffer*) {
    // Interpreter work: no buffer is ever made before it exists.
    return false;
}

bool VM_RunCode(CInstance*, CInstance*, CCode*, RValue&) {
    // Interpreter work: run the buffer; never reached while no buffer holds instructions.
    return true;
}

void VM_DeleteBuffer(VMBuffer*) {
    // Interpreter work: free the buffer.
}

const char* VM_CurrentCodeName() {
    // Interpreter work: the current code record's name; no interpreter state exists yet.
    return nullptr;
}

int32_t VM_ScriptCodeFlags(const CScript*) {
    // Interpreter work: the code record's flags.
    return 0;
}

int32_t VM_ScriptCodeIndex(const CScript*) {
    // Interpreter work: the code record's index.
    return -1;
}

QPObjectBase* VM_NewLocals(QPObjectBase*) {
    // Interpreter work: a "Locals" object with its enclosing scope.
    return nullptr;
}

void VM_CallScript(CScript*, QPObjectBase*, QPObjectBase*, RValue&, QPObjectBase*, int32_t, RValue*, QPObjectBase*) {
    // Interpreter work: run the body.
}

QPObjectBase** VM_CodeRecordStatics(int32_t) {
    // Interpreter work: the bytecode code record of that index.
    return nullptr;
}

bool VM_PushTryRecord(int32_t, int32_t) {
    // Interpreter work: the try-record list of the current call frame.
    return false;
}

void VM_PopTryRecord() {
    // Interpreter work: unlink and free the innermost try record.
}

bool VM_ResumeAtHandler(void**) {
    // Interpreter work: the handler search over the chain of interpreter states.
    return false;
}

// Interpreter work: the running state of the innermost interpreted run.
QPObjectBase* VM_CurrentSelf() { return nullptr; }
QPObjectBase* VM_CurrentStatics() { return nullptr; }

bool& Interpreter_TraceFlag() {
    static bool flag = false;
    return flag;
}

bool& Variable_UnsetTolerance() {
    static bool flag = false;
    return flag;
}
